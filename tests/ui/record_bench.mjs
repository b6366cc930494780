// Benchmark, not a test: a record of 14,000 events opened in the record view, in
// headless chromium on the fake shell. Prints the longest time the page goes
// without answering while it opens, while the owner then scrolls from its top to
// its end a window at a time, and while the view jumps between top and end (a
// script run from outside, as WebDriver runs one, and the longest task and frame
// gap inside), and how long the page takes from the reply to the record shown
// (status, count, the first entries).
//   node tests/ui/record_bench.mjs [RESULT.json [COMMAND_MS]]
// RESULT.json: open_record's result as build/tests/record_bench writes it (else a
// record of the same shape made here); COMMAND_MS: that command's time, to set the
// whole opening beside it. Last, the hand-over of the result as the window's bridge
// takes it: its text parsed in one task, and its events as the window sends a reply
// this large, in runs of some 512 KiB, each parsed in a task of its own.
import { readFileSync } from "node:fs";
import { setUp } from "./harness.mjs";
import { openView, signedDashboard, headView } from "./fake-shell.mjs";

const [, , resultFile, commandMsArg] = process.argv;
const EVENTS = 14000;

function madeUpRecord() {
  const tools = ["Bash", "Write", "Read", "Edit", "WebFetch"];
  const verdicts = ["allow", "allow", "deny", "ask"];
  const events = Array.from({ length: EVENTS }, (_, n) => ({
    seq: n,
    timestamp_ms: 1700000000000 + n * 1000,
    kind: n % 25 === 0 ? "LogOpened" : "Decision",
    content: {
      call: { args: { command: `ls -la src/part${n}` }, call_id: `c-${n}`, cwd: "/home/dev/app", host: `10.0.0.${n % 50}`, session: `ses-${Math.floor(n / 100)}`, tool: tools[n % 5] },
      contain: false,
      decision: verdicts[n % 4] === "allow" ? { decision: "allow" } : { decision: verdicts[n % 4], reason: "matches rule secrets.read" },
      findings: [],
    },
  }));
  return JSON.stringify({ verified: true, head_valid: true, covered: EVENTS, events });
}

// The browser reports only the tasks over 50 ms.
const longTask = (ms) => (ms > 0 ? `${ms.toFixed(0)} ms` : "none over 50 ms");

const text = resultFile ? readFileSync(resultFile, "utf8") : madeUpRecord();
const count = JSON.parse(text).events.length;
const env = await setUp();
try {
  const heads = [headView(count - 1, true)];
  const { page, close } = await openView(env, "record", signedDashboard({ heads, heads_total: 1 }), { ok: null, hold: true }, { viewport: { width: 1280, height: 820 } });
  await page.evaluate((t) => {
    window.__fake.table.open_record = { ok: JSON.parse(t), hold: true };
    window.__bench = { tasks: [], frameGap: 0 };
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.__bench.tasks.push(entry.duration);
    }).observe({ type: "longtask" });
  }, text);
  await page.click("#open-record");

  // From outside: one script after another while the page works, each one's wait timed.
  const probed = async (work) => {
    let probing = true;
    let longest = 0;
    const probe = (async () => {
      while (probing) {
        const start = performance.now();
        await page.evaluate(() => 0);
        longest = Math.max(longest, performance.now() - start);
      }
    })();
    await page.evaluate(() => {
      window.__bench.tasks = [];
      window.__bench.frameGap = 0;
    });
    const result = await work();
    probing = false;
    await probe;
    // Long tasks are reported a moment after they end.
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 200)));
    const inside = await page.evaluate(() => ({ task: Math.max(0, ...window.__bench.tasks), frameGap: window.__bench.frameGap }));
    return { result, longest, ...inside };
  };
  const opened = await probed(() => page.evaluate(() => new Promise((resolve) => {
    const start = performance.now();
    let last = start;
    const frame = (now) => {
      window.__bench.frameGap = Math.max(window.__bench.frameGap, now - last);
      last = now;
      const shown = document.getElementById("record-status").dataset.kind !== undefined &&
        document.querySelectorAll("#record-list > li > details.rec").length > 0;
      if (shown) resolve(performance.now() - start);
      else requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    window.__fake.letGo("open_record");
  })));
  const first = await page.evaluate(() => document.querySelectorAll("#record-list > li").length);
  const frameGaps = () => page.evaluate(() => {
    window.__bench.lastFrame = 0;
    window.__bench.frame = () => new Promise((resolve) => requestAnimationFrame((now) => {
      if (window.__bench.lastFrame) window.__bench.frameGap = Math.max(window.__bench.frameGap, now - window.__bench.lastFrame);
      window.__bench.lastFrame = now;
      resolve();
    }));
  });
  // The owner scrolls from the top to the end, a window at a time, until the last entry shows.
  await page.evaluate(() => scrollTo(0, 0));
  await frameGaps();
  const scrolled = await probed(() => page.evaluate(async () => {
    const start = performance.now();
    const list = document.getElementById("record-list");
    let steps = 0;
    let most = 0;
    for (;;) {
      window.scrollBy(0, window.innerHeight);
      await window.__bench.frame();
      steps++;
      most = Math.max(most, list.children.length);
      const last = list.lastElementChild;
      const end = scrollY + innerHeight >= document.scrollingElement.scrollHeight - 1;
      if (end && last.getAttribute("aria-posinset") === last.getAttribute("aria-setsize")) break;
      if (steps > 100000) break;
    }
    return [performance.now() - start, steps, most];
  }));
  // Then back to the top and to the end again at once (Home, End), twenty times.
  await frameGaps();
  const jumped = await probed(() => page.evaluate(async () => {
    const start = performance.now();
    for (let i = 0; i < 20; i++) {
      window.scrollTo(0, 0);
      await window.__bench.frame();
      window.scrollTo(0, document.scrollingElement.scrollHeight);
      await window.__bench.frame();
    }
    const last = document.getElementById("record-list").lastElementChild;
    return [performance.now() - start, last.querySelector(".seq")?.textContent];
  }));
  console.log(`chromium: record of ${count} events (${(text.length / 1e6).toFixed(2)} MB)`);
  console.log(`  opening: longest wait of a script from outside ${opened.longest.toFixed(0)} ms; longest task ${longTask(opened.task)}; longest frame gap ${opened.frameGap.toFixed(0)} ms`);
  console.log(`  page, from the reply to the record shown (${first} entries drawn): ${opened.result.toFixed(0)} ms`);
  console.log(`  scrolling from the top to the end, ${scrolled.result[1]} windows, at most ${scrolled.result[2]} entries in the document: ${scrolled.result[0].toFixed(0)} ms; longest wait of a script from outside ${scrolled.longest.toFixed(0)} ms; longest task ${longTask(scrolled.task)}; longest frame gap ${scrolled.frameGap.toFixed(0)} ms`);
  console.log(`  top and end, 20 times (last entry ${jumped.result[1]}): ${jumped.result[0].toFixed(0)} ms; longest wait of a script from outside ${jumped.longest.toFixed(0)} ms; longest task ${longTask(jumped.task)}; longest frame gap ${jumped.frameGap.toFixed(0)} ms`);
  const handOver = await page.evaluate(async (t) => {
    const wait = () => new Promise((resolve) => setTimeout(resolve, 0));
    const whole = [];
    for (let i = 0; i < 3; i++) {
      const start = performance.now();
      JSON.parse(t);
      whole.push(performance.now() - start);
      await wait();
    }
    const events = JSON.parse(t).events;
    const texts = [];
    for (let from = 0; from < events.length; ) {
      let to = from, bytes = 0;
      while (to < events.length && bytes < 512 * 1024) bytes += JSON.stringify(events[to++]).length + 1;
      texts.push(JSON.stringify(events.slice(from, to)));
      from = to;
    }
    await wait();
    let longest = 0;
    const start = performance.now();
    const items = [];
    for (const text of texts) {
      const at = performance.now();
      for (const e of JSON.parse(text)) items.push(e);
      longest = Math.max(longest, performance.now() - at);
      await wait();
    }
    return { whole, parts: texts.length, longest, all: performance.now() - start, same: items.length === events.length };
  }, text);
  console.log(`  hand-over: the whole text parsed in one task ${handOver.whole.map((ms) => ms.toFixed(0)).join(", ")} ms; in ${handOver.parts} parts, a task each: longest ${handOver.longest.toFixed(0)} ms, all ${handOver.all.toFixed(0)} ms${handOver.same ? "" : " (events lost!)"}`);
  if (commandMsArg) {
    const commandMs = Number(commandMsArg);
    const whole = commandMs + opened.result;
    console.log(`  whole opening ≈ command ${commandMs.toFixed(0)} ms + page ${opened.result.toFixed(0)} ms = ${whole.toFixed(0)} ms, ${(whole / commandMs).toFixed(2)}× the command`);
  }
  await close();
} finally {
  await env.tearDown();
}
