// Where the focus stays over time: on the same control of the same item after
// every poll, on the list's next item or its heading when its item has gone,
// after the owner's own actions, and never beneath the wizard or a sheet.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useEnv } from "./harness.mjs";
import {
  appInfo, assertClean, dashboard, discovered, event, headView, hostRecord, openBooted, openOnFake, pairResult, pendingAsk as ask, poll,
  recordEvent, recordView, setAnswer, shellScript,
} from "./fake-shell.mjs";

const env = useEnv();

const EN = { "zelk.lang": "en" };

const decisionAt = (seq, minutesAgo, extra = {}) =>
  event(seq, minutesAgo, "decision", { decision: "deny", tool: "Bash", rule: "r.1", severity: "high", host: "10.0.0.5", ...extra });

// A board with something of every list, and the same board one poll later:
// one event more, a name changed, a head more, the times moved on.
function board(later) {
  const events = [decisionAt(1, 20), decisionAt(2, 10, { decision: "allow" }), decisionAt(3, 5)];
  if (later) events.push(decisionAt(4, 0, { decision: "ask" }));
  const hosts = [
    hostRecord("10.0.0.5", later ? "build-box" : "build", { id: "h1".repeat(32) }),
    hostRecord("10.0.0.6", "laptop", { id: "h2".repeat(32), approved: false }),
    hostRecord("10.0.0.7", "runner", { id: "h3".repeat(32), contained: true }),
  ];
  const heads = [headView(10), headView(20)];
  if (later) heads.push(headView(30));
  return dashboard({
    events, hosts, heads, heads_total: heads.length,
    asks: [ask("a1"), ask("a2", { tool: later ? "Write" : "Bash" })],
  });
}

function open(view, table = {}) {
  return openOnFake(env, {
    app_info: { ok: appInfo() },
    dashboard: { ok: board(false) },
    open_record: { ok: recordView([recordEvent(1, 1, "Decision"), recordEvent(2, 2, "Decision")]) },
    ...table,
  }, { path: `index.html#/${view}`, storage: EN });
}

// The focused element, described by what identifies it to the owner.
function focusNow(page) {
  return page.evaluate(() => {
    const a = document.activeElement;
    if (!a || a === document.body) return "body";
    const item = a.closest("li");
    const label = a.getAttribute("aria-label");
    return `${a.id || a.tagName.toLowerCase()}|${(label || a.textContent).trim().slice(0, 60)}|${item ? item.closest("[id]").id : ""}|${a === window.__focused}`;
  });
}

async function focusAndPoll(page, selector, next) {
  await page.focus(selector);
  await page.evaluate(() => {
    window.__focused = document.activeElement;
  });
  const before = await focusNow(page);
  await poll(page, next);
  await poll(page, next);
  return { before, after: await focusNow(page) };
}

const SAME_CONTROL = [
  ["overview", "an ask's Deny", "#ask-list > li:nth-child(2) button.outline"],
  ["overview", "an ask's Allow", "#ask-list > li:nth-child(1) button.primary"],
  ["overview", "a chart column", "#chart g.col:nth-of-type(29)"],
  ["overview", "a recent event", "#recent > li:nth-child(2) button"],
  ["hosts", "a machine's Identify", "#host-list > li:nth-child(3) button.ghost"],
  ["hosts", "a machine's Approve", "#host-list .is-pending button.primary"],
  ["hosts", "a machine's Release", "#host-list .is-contained button.primary"],
  ["events", "an event row", "#event-list > li:nth-child(3) button"],
];

test("after every poll the focus stays on the same control of the same item", async () => {
  for (const [view, what, selector] of SAME_CONTROL) {
    const { page, problems, close } = await open(view);
    const { before, after } = await focusAndPoll(page, selector, board(true));
    assert.notEqual(before, "body", what);
    assert.equal(after.split("|")[3], "true", `${what}: ${before} became ${after}`);
    await assertClean(problems);
    await close();
  }
});

test("record entries and the search field keep the focus, and the caret, over polls", async () => {
  const rec = await open("record");
  await rec.page.click("#open-record");
  await rec.page.waitForSelector("#record-list summary");
  const entry = await focusAndPoll(rec.page, "#record-list > li:nth-child(2) summary", board(true));
  assert.equal(entry.after.split("|")[3], "true", entry.after);
  await rec.close();

  const ev = await open("events");
  await ev.page.focus("#f-text");
  await ev.page.keyboard.type("bash");
  await ev.page.keyboard.press("ArrowLeft");
  await poll(ev.page, board(true));
  await poll(ev.page, board(true));
  assert.deepEqual(await ev.page.evaluate(() => [document.activeElement.id, document.activeElement.selectionStart]), ["f-text", 3]);
  await ev.close();
});

test("when the focused item has gone, the focus goes to the next item itself, never its buttons, else a heading", async () => {
  const { page, problems, close } = await open("overview");
  await page.focus("#ask-list > li:nth-child(1) button.outline");
  const gone = board(false);
  gone.asks = [gone.asks[1]];
  await poll(page, gone);
  assert.equal(await page.evaluate(() => document.activeElement === document.querySelector("#ask-list > li.ask")), true, await focusNow(page));
  // The last ask gone, the asks card hides: the view's heading takes the focus.
  gone.asks = [];
  await poll(page, gone);
  assert.equal(await page.evaluate(() => document.activeElement.id), "screen-title");
  await assertClean(problems);
  await close();
});

test("an ask that runs out under the focus keeps it on its own card", async () => {
  // On a paused clock, so that the first ask's countdown ends only once its Deny has the focus.
  const t0 = Date.UTC(2026, 5, 1, 10, 0, 0);
  const late = board(false);
  late.asks = [ask("a1", { created_at_ms: t0 - 50000 }), ask("a2", { created_at_ms: t0 })];
  const { page, problems, close } = await openBooted(env, { app_info: { ok: appInfo() }, dashboard: { ok: late }, answer_ask: { fail: "no such ask" } },
    { path: "index.html#/overview", storage: EN, clock: t0 });
  await page.focus("#ask-list > li:nth-child(1) button.outline");
  await page.clock.runFor(12000);
  // Past its countdown the Core may still take the answer: the focus stays on Deny.
  assert.equal(await page.evaluate(() => document.activeElement === document.querySelector("#ask-list > li:nth-child(1) button.outline")), true, await focusNow(page));
  // The Core refuses it as run out: its buttons go off and the focus goes to its card.
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.querySelector("#ask-list > li:nth-child(1)").classList.contains("expired"));
  assert.equal(await page.evaluate(() => document.activeElement === document.querySelector("#ask-list > li:nth-child(1)")), true, await focusNow(page));
  await assertClean(problems);
  await close();
});

test("owner's actions: Open record, the last Show more, a sheet over a redrawn opener", async () => {
  const rec = await open("record", { open_record: { ok: recordView([]), hold: true } });
  await rec.page.focus("#open-record");
  await rec.page.keyboard.press("Enter");
  await rec.page.evaluate(() => window.__fake.letGo("open_record"));
  await rec.page.waitForFunction(() => document.getElementById("open-record").getAttribute("aria-disabled") !== "true");
  assert.equal(await rec.page.evaluate(() => document.activeElement.id), "open-record");
  await rec.close();

  const many = board(false);
  many.events = Array.from({ length: 60 }, (_, i) => decisionAt(i + 1, 30 - i * 0.4));
  const ev = await open("events", { dashboard: { ok: many } });
  await ev.page.focus("#events-more");
  await ev.page.keyboard.press("Enter");
  // The button has gone: the focus is on the first row it revealed (seq 10, the 51st newest).
  assert.equal(await ev.page.evaluate(() => [...document.querySelectorAll("#event-list > li")].indexOf(document.activeElement.closest("li"))), 50);
  await ev.close();

  const sh = await open("events");
  await sh.page.focus("#event-list > li:nth-child(2) button");
  await sh.page.keyboard.press("Enter");
  await sh.page.waitForSelector("#sheet[open]");
  const renamed = board(false);
  renamed.hosts[0].hostname = "renamed";
  await poll(sh.page, renamed);
  await sh.page.keyboard.press("Escape");
  assert.deepEqual(await sh.page.evaluate(() => [document.activeElement.className, document.activeElement.textContent.includes("renamed"),
    [...document.querySelectorAll("#event-list > li")].indexOf(document.activeElement.closest("li"))]), ["event-row", true, 1]);
  await sh.close();
});

test("the wizard closes into the overview's heading", async () => {
  const free = discovered();
  const { page, problems, close } = await env.open({
    storage: EN,
    init: shellScript({
      app_info: { ok: appInfo(null) },
      discover: { ok: [free] },
      dashboard: { ok: dashboard() },
      pair_core: { ok: pairResult(free.fingerprint) },
    }),
  });
  await page.click("#found .pick");
  await page.click("#verify-ok");
  await page.click("#pair-ok");
  await setAnswer(page, "app_info", { ok: appInfo() });
  await page.click("#wizard-config [data-skip]");
  await page.waitForFunction(() => document.getElementById("wizard").hidden && document.activeElement !== document.body);
  assert.deepEqual(await page.evaluate(() => [document.activeElement.id, document.activeElement.textContent]), ["screen-title", "Overview"]);
  await assertClean(problems);
  await close();
});

test("nothing beneath the wizard takes the focus, the skip link included", async () => {
  const { page, close } = await env.open({
    storage: EN,
    init: shellScript({ app_info: { ok: appInfo(null) }, discover: { ok: [] } }),
  });
  await page.waitForFunction(() => document.getElementById("scan").getAttribute("aria-disabled") !== "true");
  const reached = [];
  for (let i = 0; i < 12; i++) {
    await page.keyboard.press("Tab");
    reached.push(await page.evaluate(() => {
      const a = document.activeElement;
      if (a === document.body) return "body";
      return a.closest("#wizard") ? "wizard" : a.className || a.tagName;
    }));
  }
  assert.deepEqual(reached.filter((r) => r !== "wizard" && r !== "body"), []);
  assert.equal(await page.evaluate(() => document.querySelector(".skip").inert), true);
  await close();
});

test("the skip link moves the focus to the main area and leaves the view and address alone", async () => {
  const { page, problems, close } = await open("hosts");
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement.className), "skip");
  await page.keyboard.press("Enter");
  await page.waitForTimeout(50);
  assert.deepEqual(await page.evaluate(() => [document.activeElement.id, location.hash, document.querySelector('.view:not([hidden])').dataset.view]),
    ["main", "#/hosts", "hosts"]);
  await assertClean(problems);
  await close();
});
