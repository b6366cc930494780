// A stand-in for the window's command channel, for page tests that need
// exact answers and a record of every call. It is installed before the page
// scripts run, so the page never loads its sample back end. Each command is
// answered from a table that the test may change while the page runs:
// {ok: value} resolves, {fail: text} rejects with that text, and either with
// hold: true stays open until the test calls letGo(command) or release(command).
// Like the Core, a successful answer_ask drops that ask from the dashboard served.
// Like the dispatcher, it refuses a command it does not know and a call missing
// an argument its command needs, with the program's texts; it refuses, too, an
// argument its command does not take. Each refusal is also a console error, so
// that a test that demands a clean page fails on it.
// Also lets a test hide and show the document and, if asked, counts the
// chart's draws in window.__chartCalls.
// Below the fake: one builder per record the page is handed, the markup probe
// and the clean-page check the page tests share.
import assert from "node:assert/strict";
import { COMMAND_ARGUMENTS, FAILURE_TEXT_OF, record } from "./contract.mjs";

// What the fake shell knows of the dispatcher: the argument keys of its
// commands, and its failure texts with {command} and {key} to fill in.
const DISPATCHER = {
  commandArguments: COMMAND_ARGUMENTS,
  unknownCommand: FAILURE_TEXT_OF.unknown_command_text("{command}"),
  missingArgument: FAILURE_TEXT_OF.missing_argument_text("{command}", "{key}"),
};

function install(table, options, dispatcher) {
  const calls = [];
  const settled = {};
  const held = [];
  const copy = (value) => (value === undefined ? null : JSON.parse(JSON.stringify(value)));

  function answer(cmd, args) {
    const entry = fake.table[cmd];
    if (!entry) return Promise.reject(`no answer for ${cmd}`);
    if ("fail" in entry) return Promise.reject(entry.fail);
    const board = fake.table.dashboard && fake.table.dashboard.ok;
    if (cmd === "answer_ask" && board && board.asks) board.asks = board.asks.filter((a) => a.id !== args.id);
    return Promise.resolve(copy(entry.ok));
  }

  const text = (template, command, key) => template.replace("{command}", command).replace("{key}", key);

  // The dispatcher's refusal of this call, or null when it takes it.
  function refusal(cmd, args) {
    if (!Object.prototype.hasOwnProperty.call(dispatcher.commandArguments, cmd)) return text(dispatcher.unknownCommand, cmd);
    const { keys, optional } = dispatcher.commandArguments[cmd];
    const given = args !== null && typeof args === "object" ? args : {};
    const missing = keys.find((key) => !(key in given) && !optional.includes(key));
    if (missing) return text(dispatcher.missingArgument, cmd, missing);
    const unknown = Object.keys(given).find((key) => !keys.includes(key));
    if (unknown) return `fake shell: ${cmd} takes no argument ${unknown}`;
    return null;
  }

  function invoke(cmd, args) {
    calls.push({ cmd, args: copy(args), at: Date.now() });
    const refused = refusal(cmd, args);
    if (refused) {
      console.error(`fake shell refused ${cmd}: ${refused}`);
      return Promise.reject(refused);
    }
    const entry = fake.table[cmd];
    const due = entry && entry.hold ? new Promise((go) => held.push({ cmd, go })) : Promise.resolve();
    const done = () => {
      settled[cmd] = (settled[cmd] || 0) + 1;
    };
    const reply = due.then(() => answer(cmd, args));
    reply.then(done, done);
    return reply;
  }

  const fake = {
    table,
    calls,
    settled,
    // While paused the page believes it is hidden, so its loop polls no more.
    paused: false,
    letGo(cmd) {
      for (let i = held.length - 1; i >= 0; i--) {
        if (held[i].cmd === cmd) held.splice(i, 1)[0].go();
      }
    },
    // Holds no more calls of cmd and lets the held ones go.
    release(cmd) {
      if (fake.table[cmd]) delete fake.table[cmd].hold;
      fake.letGo(cmd);
    },
    count(cmd) {
      return calls.filter((c) => c.cmd === cmd).length;
    },
    // Hides or shows the document as the window does, with its event.
    setHidden(value) {
      fake.paused = value;
      document.dispatchEvent(new Event("visibilitychange"));
    },
    // One dashboard poll now, and its render: the page polls at once when it
    // becomes visible while its loop runs.
    async poll() {
      const paused = fake.paused;
      fake.paused = false;
      const before = settled.dashboard || 0;
      for (let i = 0; i < 100 && (settled.dashboard || 0) === before; i++) {
        document.dispatchEvent(new Event("visibilitychange"));
        await new Promise((r) => setTimeout(r, 20));
      }
      fake.paused = paused;
      await new Promise((r) => setTimeout(r, 0));
    },
  };
  Object.defineProperty(document, "hidden", { configurable: true, get: () => fake.paused });
  Object.defineProperty(document, "visibilityState", {
    configurable: true,
    get: () => (fake.paused ? "hidden" : "visible"),
  });
  window.__fake = fake;
  window.__OSTREL__ = { core: { invoke } };

  if (options.countChart) {
    // Counts what the page asks the chart to draw; the chart itself draws.
    window.__chartCalls = [];
    const ZELK = window.ZELK || (window.ZELK = {});
    let chart;
    Object.defineProperty(ZELK, "chart", {
      configurable: true,
      get: () => chart,
      set(real) {
        chart = {
          render(args) {
            window.__chartCalls.push({ decisions: args.decisions.length, rangeMin: args.rangeMin });
            return real.render(args);
          },
        };
      },
    });
  }
}

// Options: countChart (record the chart's draws in window.__chartCalls).
export function shellScript(table, options = {}) {
  return `(${install})(${JSON.stringify(table)}, ${JSON.stringify(options)}, ${JSON.stringify(DISPATCHER)});`;
}

export const CORE_FP = "5c1f-2a90-d3b4-e817";
export const DEVICE_FP = "a1b2-c3d4-e5f6-0718";

// The records the commands hand the page, one builder each with every key of
// its record (checked against the native tables by record()); `fields`
// replace any of them.

export function appInfo(core = { id: "5c".repeat(32), fingerprint: CORE_FP, name: "Lab Core" }, fields = {}) {
  return record("AppInfo", { version: "0.1.2", core: core && record("PairedCore", core), device_fingerprint: DEVICE_FP, ...fields });
}

// The Core's status as the dashboard passes it on.
export function status(fields = {}) {
  return record("CoreStatus", {
    paired: true,
    name: "Lab Core",
    firewall: "dry-run",
    thresholds: { ask_from: "medium", deny_from: "high" },
    events: 0,
    last_signed_seq: null,
    head: "ab".repeat(32),
    ...fields,
  });
}

export function dashboard(fields = {}) {
  return record("Dashboard", {
    reachable: true,
    error: null,
    paired_here: true,
    identity_matches: true,
    status: status(),
    events: [],
    hosts: [],
    asks: [],
    heads_total: 0,
    heads_invalid: 0,
    heads: [],
    heads_whole: true,
    unread: {},
    ...fields,
  });
}

// A paired app whose Core answers with the given dashboard.
export function pairedTable(board = dashboard(), extra = {}) {
  return { app_info: { ok: appInfo() }, dashboard: { ok: board }, ...extra };
}

// Opens the page on the fake and waits until the first poll is rendered.
export async function openOnFake(env, table, options = {}) {
  const opened = await env.open({ ...options, init: shellScript(table) });
  await opened.page.waitForFunction(() => (window.__fake.settled.dashboard || 0) > 0);
  await opened.page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  return opened;
}

export function callsOf(page, cmd) {
  return page.evaluate((name) => window.__fake.calls.filter((c) => c.cmd === name).map((c) => c.args), cmd);
}

export function setAnswer(page, cmd, entry) {
  return page.evaluate(([name, value]) => {
    window.__fake.table[name] = value;
  }, [cmd, entry]);
}

export const INFO = appInfo(
  { id: "9f".repeat(32), fingerprint: "9f3c-21aa-04be-77d0", name: "Taller" },
  { version: "1.4.0", device_fingerprint: "ab12-cd34-ef56-7890" },
);

// A machine as the dashboard lists it.
export function listedHost(address, extra = {}) {
  const n = address.split(".").pop();
  return hostRecord(address, `pc-${n}`, { id: n.padStart(2, "0").repeat(32).slice(0, 64), ...extra });
}

// A live, paired, verified dashboard; overrides replace whole fields.
export function liveDashboard(overrides = {}) {
  // The Core holds the events it hands, unless told more.
  const held = Array.isArray(overrides.events) ? overrides.events.length : 3;
  return dashboard({
    status: { paired: true, name: "Taller", firewall: "dry_run", events: held, last_signed_seq: 2 },
    hosts: [listedHost("10.0.0.5"), listedHost("10.0.0.6", { connected: false })],
    heads_total: 4,
    ...overrides,
  });
}

// A decision of session s1 on 10.0.0.5 at the time `at`.
export function decision(seq, at, decision, extra = {}) {
  return eventSummary({ seq, timestamp_ms: at, kind: "decision", session: "s1", tool: "Bash", decision, host: "10.0.0.5", ...extra });
}

// The Core of INFO serving that dashboard (null unless given), and taking answers.
export function liveTable(board = null) {
  return { app_info: { ok: INFO }, dashboard: { ok: board }, answer_ask: { ok: null } };
}

// Opens the page on the fake, counting the chart's draws unless told not to,
// and waits until boot has shown it.
export async function openBooted(env, table, { countChart = true, ...options } = {}) {
  const opened = await env.open({ ...options, init: shellScript(table, { countChart }) });
  await opened.page.waitForFunction(() => !document.body.classList.contains("booting"));
  return opened;
}

// The page on a test shell whose `dashboard` answers d, once its first poll is drawn.
export async function openLive(env, d, options = {}) {
  const opened = await openBooted(env, liveTable(d), options);
  await opened.page.waitForFunction(() => window.__fake.count("dashboard") >= 1 && document.getElementById("state-title").textContent !== "");
  return opened;
}

// A poll now (through Retry, so the page's clock stays where it stands) brings d.
// Shows a view as its nav item does. A view behind the overview is drawn when shown.
export async function showView(page, view) {
  await page.evaluate((v) => document.querySelector(`.nav-item[data-view="${v}"]`).click(), view);
}

export async function pollByRetry(page, d) {
  await page.evaluate((d) => {
    window.__fake.table.dashboard.ok = d;
    document.getElementById("banner-retry").click();
    // A message is a task of its own, after the poll's promise chain.
    return new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve();
      channel.port2.postMessage(0);
    });
  }, d);
}

// Serves the page script with its polling switches and state record handed
// to the test as window.__spine, then loads the page again. Test use only:
// the page itself publishes nothing.
export async function exposeSpine(page) {
  const { readFile } = await import("node:fs/promises");
  const { join } = await import("node:path");
  const { UI_DIR } = await import("./harness.mjs");
  const source = await readFile(join(UI_DIR, "app.js"), "utf8");
  const tail = "\n  boot();\n})();";
  if (!source.includes(tail)) throw new Error("app.js no longer ends with its boot call");
  const exposed = source.replace(tail, "\n  window.__spine = { S: S, startRefresh: startRefresh, stopRefresh: stopRefresh };" + tail);
  await page.route("**/app.js", (route) => route.fulfill({ contentType: "text/javascript", body: exposed }));
  await page.reload({ waitUntil: "load" });
  await page.waitForFunction(() => window.__spine && !document.body.classList.contains("booting"));
}

// Sample records for the events and record views.
export const MINUTE = 60000;

// A host record as the Core lists it.
export function hostRecord(address, hostname, extra = {}) {
  return record("HostInfo", {
    id: "cd".repeat(32),
    fingerprint: "0000-1111-2222-3333",
    address,
    hostname,
    os: "linux",
    connected: true,
    last_seen_ms: Date.now(),
    hwid: "",
    mac: null,
    nics: [],
    contained: false,
    approved: true,
    conflict: null,
    ...extra,
  });
}

// Machine n of a test fleet: pc-n at 10.0.0.n, with an id and a fingerprint of its own.
export function machine(n, extra = {}) {
  return hostRecord(`10.0.0.${n}`, `pc-${n}`, { id: String(n).repeat(64).slice(0, 64), fingerprint: `${n}${n}${n}${n}-0000-0000-0000`, ...extra });
}

// One network adapter of a machine.
export function nic(name, mac, virtual) {
  return record("Nic", { name, mac, virtual });
}

// An event summary as the Core sends it; every field but seq, timestamp_ms and
// kind null unless given.
export function eventSummary(fields) {
  return record("EventSummary", {
    session: null,
    tool: null,
    decision: null,
    rule: null,
    severity: null,
    reason: null,
    host: null,
    ...fields,
  });
}

// An event summary of `kind`, `minutesAgo` minutes before now.
export function event(seq, minutesAgo, kind, fields = {}) {
  return eventSummary({ seq, timestamp_ms: Date.now() - minutesAgo * MINUTE, kind, ...fields });
}

export function headView(seq, valid = true, fields = {}) {
  return record("HeadView", { seq, timestamp_ms: Date.now() - (100 - seq) * 1000, head: seq.toString(16).padStart(64, "0"), valid, ...fields });
}

// An ask of session s1 on 10.0.0.5, made now.
export function pendingAsk(id, fields = {}) {
  return record("PendingAsk", { id, session: "s1", tool: "Bash", reason: "rm -rf /", host: "10.0.0.5", created_at_ms: Date.now(), ...fields });
}

// A Core found on the network, not yet paired.
export function discovered(fields = {}) {
  return record("Discovered", {
    id: "a1".repeat(32),
    fingerprint: CORE_FP,
    name: "Lab Core",
    state: "unpaired",
    address: "192.168.88.20:7443",
    ...fields,
  });
}

export function pairResult(fingerprint, code = "042917") {
  return record("PairResult", { confirmation_code: code, fingerprint });
}

// The sealed record as open_record gives it, and one of its entries.
// A record whose chain reaches the head, unless `verified` is false; the head covers
// every event, or the first `covered`.
export function recordView(events, verified = true, covered = events.length) {
  return record("RecordView", { verified, head_valid: true, covered: verified ? covered : 0, events });
}

export function recordEvent(seq, timestamp_ms, kind, content = null) {
  return record("RecordEventView", { seq, timestamp_ms, kind, content });
}

// A reachable dashboard whose head counts and last signed seq follow its heads.
export function signedDashboard(fields = {}) {
  const heads = fields.heads || [];
  return dashboard({
    status: status({ last_signed_seq: heads.length ? heads[heads.length - 1].seq : null }),
    heads_total: heads.length,
    heads_invalid: heads.filter((h) => !h.valid).length,
    ...fields,
  });
}

// Opens the page at the given view, in English unless told otherwise, on a
// Core with that dashboard whose open_record answers `record` (an entry of the
// fake's table), and waits for the first dashboard to be drawn.
export function openView(env, view, board, record, options = {}) {
  const table = { app_info: { ok: appInfo() }, dashboard: { ok: board } };
  if (record) table.open_record = record;
  return openOnFake(env, table, {
    path: `index.html#/${view}`,
    storage: { "zelk.lang": options.lang || "en" },
    viewport: options.viewport,
    colorScheme: options.colorScheme,
    scale: options.scale,
  });
}

// Serves a new dashboard and has the page poll for it and draw it.
export async function poll(page, next) {
  await setAnswer(page, "dashboard", { ok: next });
  await page.evaluate(() => window.__fake.poll());
}

// Waits until every dashboard call so far has been answered and drawn.
export async function settled(page) {
  await page.waitForFunction(() => (window.__fake.settled.dashboard || 0) === window.__fake.count("dashboard"));
  await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
}

// Asserts that the page opened has had no console error, page error, failed
// request or policy violation; `problems` is the one openPage returned.
export async function assertClean(problems, message) {
  assert.deepEqual(await problems(), [], message);
}

// Markup in data from the Core or the owner: an image whose error handler
// would run, and bold text. No longer than a Core's name may be.
export const MARKUP = `<img src=x onerror="window.__pwned=1"><b>x</b>`;

// Asserts that MARKUP, wherever the page showed it, built no element (an image
// of src x, a bold x) and ran nothing.
export async function assertShownAsText(page, message) {
  const seen = await page.evaluate(() => ({
    elements: [...document.querySelectorAll('img[src="x"], b')].filter((n) => n.tagName === "IMG" || n.textContent === "x").map((n) => n.outerHTML),
    ran: window.__pwned !== undefined,
  }));
  assert.deepEqual(seen, { elements: [], ran: false }, message);
}

// Every toast shown since the last call, as [kind, text], kept even after it
// has left (a toast lives only seconds on a busy machine); the first call
// starts the record.
export function toasts(page) {
  return page.evaluate(() => {
    if (!window.__toastLog) {
      window.__toastLog = [];
      new MutationObserver((records) => records.forEach((r) => r.addedNodes.forEach((n) => {
        window.__toastLog.push([["error", "alert"].find((k) => n.classList.contains(k)) || "info", n.textContent]);
      }))).observe(document.getElementById("toasts"), { childList: true });
    }
    return window.__toastLog.splice(0);
  });
}
