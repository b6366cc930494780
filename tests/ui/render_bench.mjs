// Benchmark, not a test: the page's full render of a large dashboard (1,000
// events, 50 hosts, 50 heads) in headless chromium, and its JavaScript heap
// over 100 polls. node tests/ui/render_bench.mjs
// A full render is timed through the language change: the language is an
// input of every view and list item, so every one is drawn again from the
// last result, synchronously.
import { setUp } from "./harness.mjs";
import { openBooted, liveTable, liveDashboard as dashboard, decision, headView, listedHost as host } from "./fake-shell.mjs";

const T0 = Date.UTC(2026, 5, 1, 10, 0, 0);
const VERDICTS = ["allow", "allow", "deny", "ask"];
const TOOLS = ["Bash", "Write", "Read", "Edit", "WebFetch"];

function large() {
  const events = Array.from({ length: 1000 }, (_, i) =>
    decision(i + 1, T0 - 3600000 + i * 3600, VERDICTS[i % 4], {
      tool: TOOLS[i % 5],
      rule: i % 4 ? `rule.${i % 9}` : null,
      severity: ["low", "medium", "high", "critical"][i % 4],
      host: `10.0.${Math.floor(i / 50) % 50}.${i % 50}`,
    }),
  );
  const hosts = Array.from({ length: 50 }, (_, i) =>
    host(`10.0.0.${i}`, { id: "d".repeat(63) + (i % 10), fingerprint: "ab12-cd34-ef56-7890", os: "Linux", hwid: `hw-${i}`, nics: [], last_seen_ms: T0 }),
  );
  const heads = Array.from({ length: 50 }, (_, i) => headView((i + 1) * 20, true, { timestamp_ms: T0 - (50 - i) * 60000, head: "e".repeat(64) }));
  return dashboard({ events, hosts, heads, heads_total: 50 });
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

const env = await setUp();
try {
  // Timed on the real clock (a fake one stops performance.now too).
  const timed = await openBooted(env, liveTable(large()), { countChart: false, viewport: { width: 1280, height: 820 } });
  await timed.page.waitForFunction(() => document.querySelectorAll("#recent > li").length > 0);
  const times = await timed.page.evaluate(() => {
    const out = [];
    for (let i = 0; i < 60; i++) {
      const start = performance.now();
      document.dispatchEvent(new CustomEvent("zelk:lang"));
      out.push(performance.now() - start);
    }
    return out.slice(10);
  });
  console.log(`chromium: full render of 1,000 events, 50 hosts, 50 heads: median ${median(times).toFixed(2)} ms, max ${Math.max(...times).toFixed(2)} ms`);
  await timed.close();

  // 100 polls on a fake clock, the heap measured after a collection.
  const { page, close } = await openBooted(env, liveTable(large()), { countChart: false, viewport: { width: 1280, height: 820 }, clock: T0 });

  const cdp = await page.context().newCDPSession(page);
  const heap = async () => {
    await cdp.send("HeapProfiler.collectGarbage");
    return (await cdp.send("Runtime.getHeapUsage")).usedSize;
  };
  const samples = [];
  for (let poll = 1; poll <= 100; poll++) {
    await page.clock.runFor(3000);
    if (poll === 1 || poll % 25 === 0) samples.push([poll, await heap()]);
  }
  console.log(`chromium: JS heap after GC by poll: ${samples.map(([p, b]) => `${p}: ${(b / 1048576).toFixed(2)} MiB`).join(", ")}`);
  await close();
} finally {
  await env.tearDown();
}
