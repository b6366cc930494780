// Benchmark, not a test: the page's CPU time per poll in headless chromium, on
// a dashboard of 1,000 events, 50 machines and 60 heads, for a steady board
// and for one that gains an event per poll, beside a bare page of the same
// size (the same document without scripts), with motion as the page has it
// (the live dot pulses) and with reduced motion. node tests/ui/poll_bench.mjs [polls]
// CPU time is the renderer main thread's task time (CDP Performance metrics)
// over the polls' real time; the real window's figure comes from its own
// at-rest benchmark.
import { setUp } from "./harness.mjs";
import { openBooted, liveTable, liveDashboard as dashboard, decision, headView, listedHost as host } from "./fake-shell.mjs";

const POLLS = Number(process.argv[2] || 8);
const REFRESH_MS = 3000;
const VERDICTS = ["allow", "allow", "deny", "ask"];
const TOOLS = ["Bash", "Write", "Read", "Edit", "WebFetch"];
const NOW = Date.now();

function event(i) {
  return decision(i + 1, NOW - 3600000 + i * 3500, VERDICTS[i % 4], {
    tool: TOOLS[i % 5],
    rule: i % 4 ? `rule.${i % 9}` : null,
    severity: ["low", "medium", "high", "critical"][i % 4],
    host: `10.0.0.${i % 50}`,
  });
}

function large(events = 1000) {
  const hosts = Array.from({ length: 50 }, (_, i) =>
    host(`10.0.0.${i}`, { id: i.toString(16).padStart(64, "0"), fingerprint: "ab12-cd34-ef56-7890", os: "Linux", hwid: `hw-${i}`, nics: [], last_seen_ms: NOW }),
  );
  const heads = Array.from({ length: 60 }, (_, i) => headView((i + 1) * 16, true, { timestamp_ms: NOW - (60 - i) * 60000, head: "e".repeat(64) }));
  return dashboard({ events: Array.from({ length: events }, (_, i) => event(i)), hosts, heads, heads_total: 60 });
}

const PARTS = ["TaskDuration", "ScriptDuration", "RecalcStyleDuration", "LayoutDuration"];

async function taskSeconds(cdp) {
  const { metrics } = await cdp.send("Performance.getMetrics");
  return PARTS.map((name) => metrics.find((m) => m.name === name).value);
}

// Renderer task time per poll interval, in ms, while `each` runs before every poll.
async function measure(page, each) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable", { timeDomain: "threadTicks" });
  await page.waitForTimeout(REFRESH_MS);
  const start = await taskSeconds(cdp);
  for (let i = 0; i < POLLS; i++) {
    if (each) await each(i);
    await page.waitForTimeout(REFRESH_MS);
  }
  const end = await taskSeconds(cdp);
  return end.map((v, i) => ((v - start[i]) * 1000) / POLLS);
}

async function run(env, reducedMotion) {
  const viewport = { width: 1280, height: 820 };
  const steady = await openBooted(env, liveTable(large()), { countChart: false, viewport, reducedMotion });
  await steady.page.waitForFunction(() => document.querySelectorAll("#event-list > li").length > 0);
  const steadyMs = await measure(steady.page);
  // The same document, scripts left out, for the bare page.
  const bareHtml = await steady.page.evaluate(() => "<!doctype html>" + document.documentElement.outerHTML.replace(/<script\b[^]*?<\/script>/g, ""));
  await steady.close();

  const growing = await openBooted(env, liveTable(large()), { countChart: false, viewport, reducedMotion });
  await growing.page.waitForFunction(() => document.querySelectorAll("#event-list > li").length > 0);
  const growingMs = await measure(growing.page, (i) => growing.page.evaluate((e) => {
    window.__fake.table.dashboard.ok.events.push(e);
  }, event(1000 + i)));
  await growing.close();

  const bare = await env.open({ viewport, reducedMotion });
  await bare.page.route("**/bare.html", (route) => route.fulfill({ contentType: "text/html", body: bareHtml }));
  await bare.page.goto(env.server.url + "bare.html", { waitUntil: "load" });
  const bareMs = await measure(bare.page);
  await bare.close();

  const line = (what, [all, script, style, layout]) =>
    `  ${what.padEnd(24)}${all.toFixed(2).padStart(8)} ms (${((all / REFRESH_MS) * 100).toFixed(2)}% of a core;` +
    ` script ${script.toFixed(2)}, style ${style.toFixed(2)}, layout ${layout.toFixed(2)} ms)`;
  console.log(`${reducedMotion === "reduce" ? "reduced motion" : "motion as shown"}:`);
  console.log(line("steady dashboard:", steadyMs));
  console.log(line("one event added a poll:", growingMs));
  console.log(line("bare page, same size:", bareMs));
}

const env = await setUp();
try {
  console.log(`chromium, 1,000 events, 50 machines, 60 heads, overview shown, ${POLLS} polls of ${REFRESH_MS} ms; renderer CPU per poll:`);
  await run(env, "no-preference");
  await run(env, "reduce");
} finally {
  await env.tearDown();
}
