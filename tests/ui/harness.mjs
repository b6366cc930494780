// Test harness for the page: a static server of ui/ on 127.0.0.1 that answers
// like the app's window (same fallbacks, same content security policy with
// per-document nonces), and headless chromium driven by playwright-core.
// Every page opened through openPage records console errors, page errors,
// policy violations and failed requests, so a test can demand that none occur.
import { createServer } from "node:http";
import { existsSync, readFileSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { randomBytes } from "node:crypto";
import { dirname, extname, join, normalize, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { after, before } from "node:test";

export const UI_DIR = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "ui");
const SHELL_DIR = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "src", "shell");

const CHROMIUM = process.env.OSTREL_CHROMIUM || "/usr/bin/chromium";
const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

// The body of the C++ table `name` in the shell's source file `file`: the text
// between its opening brace and the closing "};".
function shellTable(file, name) {
  const source = readFileSync(join(SHELL_DIR, file), "utf8");
  const start = source.indexOf(`${name}[] = {`);
  const end = source.indexOf("};", start);
  if (start < 0 || end < 0) throw new Error(`no table ${name} in src/shell/${file}`);
  return source.slice(start, end);
}

const literals = (text) => [...text.matchAll(/"([^"\\]*)"/g)].map((m) => m[1]);

// The window's types by extension, as the shell's asset table has them.
const TYPES = Object.fromEntries(
  [...shellTable("asset_set.cpp", "kExtensions").matchAll(/\{\s*"([^"]+)",\s*"([^"]+)"\s*\}/g)].map(
    (m) => [m[1], m[2]],
  ),
);

// The window's base policy, as the shell has it.
const BASE_POLICY = literals(shellTable("content_policy.cpp", "kBasePolicy"));

// The window's policy for one document: the web view adds a script and a style
// nonce to every document it serves, which switches off 'unsafe-inline' for styles.
export function contentPolicy(scriptNonce, styleNonce) {
  return BASE_POLICY.map((directive) => {
    const name = directive.split(" ")[0];
    if (name === "script-src") return `${directive} 'nonce-${scriptNonce}'`;
    if (name === "style-src") return `${directive} 'nonce-${styleNonce}'`;
    return directive;
  }).join("; ");
}

async function readAsset(path) {
  const file = normalize(join(UI_DIR, path));
  if (!file.startsWith(UI_DIR + sep)) return null;
  try {
    return { file, body: await readFile(file) };
  } catch {
    return null;
  }
}

// Same look-up as the window: the path, then path.html, path/index.html, and
// finally the document itself.
async function lookUp(rawPath) {
  let path = decodeURIComponent(rawPath.split("?")[0].split("#")[0]);
  if (path.endsWith("/")) path = path.slice(0, -1);
  if (path.startsWith("/")) path = path.slice(1);
  if (path === "") path = "index.html";
  for (const candidate of [path, `${path}.html`, `${path}/index.html`, "index.html"]) {
    const found = await readAsset(candidate);
    if (found) return found;
  }
  return null;
}

export async function startServer() {
  const server = createServer(async (req, res) => {
    const found = await lookUp(req.url || "/");
    if (!found) {
      res.writeHead(404, { "Content-Type": "text/plain" });
      res.end(`asset not found: ${req.url}`);
      return;
    }
    const type = TYPES[extname(found.file)] || "text/html";
    const headers = { "Content-Type": type, "Cache-Control": "no-store" };
    if (type === "text/html") {
      headers["Content-Security-Policy"] = contentPolicy(
        randomBytes(16).toString("base64"),
        randomBytes(16).toString("base64"),
      );
    }
    res.writeHead(200, headers);
    res.end(found.body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

export function launchBrowser() {
  // launch() gives every browser a fresh temporary profile.
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
}

// Runs before any page script, in every document of the page: freezes the
// shared object prototype as the app's web view does, and keeps a list of
// policy violations.
function watchScript() {
  Object.freeze(Object.prototype);
  window.__violations = [];
  document.addEventListener("securitypolicyviolation", (event) => {
    window.__violations.push(`${event.violatedDirective}: ${event.blockedURI || event.sample || "inline"}`);
  });
}

// Opens the page in a fresh context (own storage). Options: viewport,
// colorScheme, reducedMotion, scale (device pixels per CSS pixel), storage
// (local-storage entries set before load), language (navigator.language),
// init (an extra script run before load), path, query (the address's query
// string, without "?"), without (page scripts that are answered empty, as
// ["app.js"]), clock (a paused fake clock at this time, in ms since 1970, that
// the test moves with page.clock).
export async function openPage(browser, server, options = {}) {
  const context = await browser.newContext({
    viewport: options.viewport || { width: 420, height: 760 },
    colorScheme: options.colorScheme || "light",
    reducedMotion: options.reducedMotion || "no-preference",
    deviceScaleFactor: options.scale || 1,
    timezoneId: "UTC",
  });
  const page = await context.newPage();
  const problems = [];
  page.on("console", (msg) => {
    if (msg.type() === "error") problems.push(`console: ${msg.text()}`);
  });
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("requestfailed", (req) => problems.push(`request failed: ${req.url()} ${req.failure()?.errorText}`));
  page.on("response", (res) => {
    if (res.status() >= 400) problems.push(`HTTP ${res.status()}: ${res.url()}`);
  });

  await page.addInitScript(watchScript);
  if (options.storage) {
    await page.addInitScript((entries) => {
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, options.storage);
  }
  if (options.language !== undefined) {
    await page.addInitScript((language) => {
      Object.defineProperty(Navigator.prototype, "language", { get: () => language, configurable: true });
    }, options.language);
  }
  if (options.init) await page.addInitScript(options.init);
  for (const name of options.without || []) {
    await page.route(`${server.url}${name}`, (route) =>
      route.fulfill({ status: 200, contentType: "text/javascript", body: "" }),
    );
  }
  if (options.clock !== undefined) {
    await page.clock.install({ time: options.clock - 60000 });
    await page.clock.pauseAt(options.clock);
  }

  const query = options.query ? `?${options.query}` : "";
  await page.goto(server.url + (options.path || "index.html") + query, { waitUntil: "load" });
  await page.evaluate(() => document.fonts.ready);

  const violations = () => page.evaluate(() => window.__violations.slice());
  // Console errors, page errors, failed requests and policy violations so far.
  const allProblems = async () => problems.concat((await violations()).map((v) => `policy: ${v}`));
  return { page, context, problems: allProblems, close: () => context.close() };
}

// The fonts the style sheet loads come from npm and are copied into ui/fonts/ by a
// setup step; without them every test would fail on a missing font request.
function checkFonts() {
  const css = readFileSync(join(UI_DIR, "style.css"), "utf8");
  const missing = [...css.matchAll(/url\("(fonts\/[^"]+)"\)/g)]
    .map((m) => m[1])
    .filter((name) => !existsSync(join(UI_DIR, name)));
  if (missing.length > 0) {
    throw new Error(
      `the page's fonts are missing (ui/${missing.join(", ui/")}): ` +
        "run `npm ci` and then `node scripts/copy-fonts.mjs` (bash scripts/setup.sh does both)",
    );
  }
}

// One server and one browser for a whole test file.
export async function setUp() {
  checkFonts();
  const server = await startServer();
  const browser = await launchBrowser();
  return {
    server,
    browser,
    open: (options) => openPage(browser, server, options),
    tearDown: async () => {
      await browser.close();
      await server.close();
    },
  };
}

// The environment of setUp for the test file that calls this at its top: filled
// in before its first test, torn down after its last.
export function useEnv() {
  const env = {};
  before(async () => {
    Object.assign(env, await setUp());
  });
  after(async () => {
    await env.tearDown();
  });
  return env;
}
