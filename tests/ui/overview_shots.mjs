// Saves screenshots of the overview and its protection states on the test
// shell, for a look by eye: node tests/ui/overview_shots.mjs [out-dir]
// (default build/ui-shots/overview). Light and dark, Spanish and English, at
// the window's size, in the 900 to 1099 px band and wide.
import { mkdir } from "node:fs/promises";
import { join, resolve } from "node:path";
import { setUp } from "./harness.mjs";
import { openBooted, liveTable, liveDashboard as dashboard, decision, eventSummary, listedHost as host, pendingAsk } from "./fake-shell.mjs";

const outDir = resolve(process.argv[2] || "build/ui-shots/overview");
const T0 = Date.UTC(2026, 5, 1, 10, 0, 0);
const NOW = T0;

const SIZES = {
  window: { width: 420, height: 760 },
  tablet: { width: 800, height: 900 },
  band: { width: 1000, height: 820 },
  wide: { width: 1280, height: 820 },
};

function sample() {
  const tools = ["Bash", "Write", "Read", "Edit", "WebFetch"];
  const rules = ["secrets.read", "history.delete", "force.push", null, "net.exfil"];
  const verdicts = ["allow", "allow", "allow", "deny", "ask", "allow", "deny"];
  const events = [];
  for (let i = 0; i < 160; i++) {
    const verdict = verdicts[i % verdicts.length];
    events.push(decision(i + 1, NOW - 3600000 + i * 22000, verdict, {
      tool: tools[i % tools.length],
      rule: verdict === "allow" ? null : rules[i % rules.length],
      severity: verdict === "deny" ? "high" : verdict === "ask" ? "medium" : "low",
      host: i % 3 ? "192.168.88.31" : "192.168.88.40",
    }));
  }
  events.push(eventSummary({ seq: 200, timestamp_ms: NOW - 200000, kind: "containment", host: "192.168.88.40", reason: "exfiltration" }));
  return dashboard({
    events,
    hosts: [
      host("192.168.88.31", { hostname: "dev-laptop" }),
      host("192.168.88.40", { hostname: "build-box", contained: true }),
      host("192.168.88.52", { hostname: "new-pc", approved: false, connected: false }),
    ],
    asks: [
      pendingAsk("a1", { host: "192.168.88.31", reason: "git push --force origin main", created_at_ms: NOW - 22000 }),
      pendingAsk("a2", { tool: "WebFetch", host: "192.168.88.99", reason: "POST to an unknown host", created_at_ms: NOW - 61000 }),
    ],
    heads_total: 12,
  });
}

const SCENES = {
  overview: liveTable(sample()),
  identity: liveTable(dashboard({ identity_matches: false, heads_invalid: 2, heads_total: 40 })),
  offline: { ...liveTable(), dashboard: { ok: dashboard(), fail: "the paired Core is not on this network" } },
};

// A toast over the hero and over the lead figure, and the figures under forced colours.
async function extraShots(page, name) {
  for (const id of ["hero", "k-blocked"]) {
    await page.evaluate((id) => {
      const box = document.getElementById(id).getBoundingClientRect();
      const toasts = document.getElementById("toasts").getBoundingClientRect();
      window.scrollBy(0, box.top + box.height / 2 - (toasts.bottom - 20));
      window.ZELK.kit.toast("You allowed “Bash”.", "info", 600000);
      window.ZELK.kit.toast("Alert: exfiltration", "alert", 600000);
    }, id);
    await page.screenshot({ path: join(outDir, `toast-${id}-${name}.png`) });
  }
  await page.emulateMedia({ forcedColors: "active" });
  await page.evaluate(() => window.scrollTo(0, document.querySelector(".kpis").getBoundingClientRect().top + window.scrollY - 120));
  await page.screenshot({ path: join(outDir, `forced-${name}.png`) });
  await page.emulateMedia({ forcedColors: "none" });
}

const env = await setUp();
await mkdir(outDir, { recursive: true });
try {
  for (const [scene, table] of Object.entries(SCENES)) {
    for (const lang of ["es", "en"]) {
      for (const scheme of ["light", "dark"]) {
        for (const [size, viewport] of Object.entries(SIZES)) {
          if (scene !== "overview" && (size === "band" || size === "tablet")) continue;
          const opened = await openBooted(env, table, {
            storage: { "zelk.lang": lang, "zelk.theme": scheme },
            colorScheme: scheme,
            viewport,
            clock: T0,
          });
          const { page } = opened;
          await page.waitForFunction(() => document.getElementById("state-title").textContent !== "");
          await page.evaluate((scheme) => {
            document.documentElement.dataset.theme = scheme;
            return document.fonts.ready;
          }, scheme);
          const file = join(outDir, `${scene}-${size}-${scheme}-${lang}.png`);
          await page.screenshot({ path: file, fullPage: size !== "window" });
          if (scene === "overview" && lang === "en") await extraShots(page, `${size}-${scheme}`);
          const problems = await opened.problems();
          if (problems.length) console.log(file, problems);
          await opened.close();
        }
      }
    }
  }
} finally {
  await env.tearDown();
}
console.log(`screenshots in ${outDir}`);
