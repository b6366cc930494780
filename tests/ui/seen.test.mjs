// No order leaves without the owner's eyes: a bounced, repeated or held key
// never confirms a sheet or a code the owner has not seen, and a focused
// control is never hidden, under a bar, under a toast or after a resize.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useEnv } from "./harness.mjs";
import {
  appInfo, assertClean, callsOf, dashboard, discovered, event, machine, openOnFake, pairResult, pendingAsk, poll, recordView,
  setAnswer, settled, shellScript,
} from "./fake-shell.mjs";

const env = useEnv();

const EN = { "zelk.lang": "en" };
const NARROW = { width: 420, height: 760 };
const WIDE = { width: 1280, height: 760 };


function open(view, table, options = {}) {
  return openOnFake(env, { app_info: { ok: appInfo() }, ...table }, { path: `index.html#/${view}`, storage: EN, ...options });
}

// A key held down: the press and the engine's repeats, then the release.
async function hold(page, key, repeats = 20) {
  await page.keyboard.down(key);
  for (let i = 0; i < repeats; i++) {
    await page.waitForTimeout(30);
    await page.keyboard.down(key);
  }
  await page.keyboard.up(key);
}

// Two presses as a bounce or a quick double press makes them.
async function double(page, key) {
  await page.keyboard.press(key);
  await page.keyboard.press(key);
}

// The ways a key reaches a control that has just appeared under the focus.
const UNSEEN = [["a double Enter", (page) => double(page, "Enter")], ["a held Enter", (page) => hold(page, "Enter")]];

// Waits until the control takes presses again, as an owner who read it.
const armed = (page, selector) =>
  page.waitForFunction((s) => document.querySelector(s).getAttribute("aria-disabled") === null, selector);

// Whether the focused control lies in the room the bars leave the page (below
// the top bar's bottom, above the tab bar's top or the window's bottom where
// there is none), and whether a toast that is seen lies over it.
function placeOf(page) {
  return page.evaluate(async () => {
    // Toasts that have come or gone show their final look.
    await Promise.all(document.getAnimations().filter((a) => a.effect && a.effect.target && a.effect.target.closest("#toasts")).map((a) => a.finished));
    const a = document.activeElement;
    const r = a.getBoundingClientRect();
    const top = document.querySelector(".topbar").getBoundingClientRect().bottom;
    const tabbar = document.querySelector(".tabbar");
    const bottom = getComputedStyle(tabbar).display === "none" ? innerHeight : tabbar.getBoundingClientRect().top;
    const toasts = [...document.querySelectorAll("#toasts .toast")]
      .filter((t) => getComputedStyle(t).opacity !== "0")
      .map((t) => t.getBoundingClientRect())
      .filter((t) => t.left < r.right && r.left < t.right && t.top < r.bottom && r.top < t.bottom);
    return { inView: r.top >= top && r.bottom <= bottom, covered: toasts.length > 0, at: `${Math.round(r.top)}..${Math.round(r.bottom)} of ${Math.round(top)}..${Math.round(bottom)}` };
  });
}

async function assertInView(page, message) {
  const place = await placeOf(page);
  assert.equal(place.inView, true, `${message}: ${place.at}`);
  assert.equal(place.covered, false, `${message}: covered by a toast`);
}

// ---- The pairing code is compared, not skipped ----

test("the wizard's two comparisons take no press the owner made before seeing them", async () => {
  for (const [how, keys] of UNSEEN) {
    const core = discovered();
    const table = {
      app_info: { ok: appInfo(null) }, discover: { ok: [core] }, dashboard: { ok: dashboard() },
      pair_core: { ok: pairResult(core.fingerprint, "504740") }, forget_core: { ok: null }, configure_core: { ok: "Lab Core" },
    };
    const { page, problems, close } = await env.open({ storage: EN, init: shellScript(table) });
    await page.waitForSelector("#found .pick:not([disabled])");
    await page.focus("#found .pick");
    // The press that chooses the Core lands on the fingerprint's heading, never on "It matches".
    await keys(page);
    assert.equal(await page.evaluate(() => document.getElementById("pair-code").textContent), "", `${how} on a found Core`);
    await armed(page, "#verify-ok");
    await page.focus("#verify-ok");
    await keys(page);
    await page.waitForSelector("#pair-ok:not([hidden])");
    await page.waitForTimeout(100);
    assert.equal(await page.evaluate(() => document.activeElement.id), "pair-ok", how);
    assert.equal(await page.isHidden("#wizard-config"), true, `${how}: the code was skipped`);
    assert.equal(await page.evaluate(() => document.querySelector('#wizard .step[data-step="pair"]').hidden), false, how);
    // The owner compares, then presses once.
    await armed(page, "#pair-ok");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => !document.querySelector('#wizard .step[data-step="configure"]').hidden);
    assert.equal((await callsOf(page, "pair_core")).length, 1, how);
    await assertClean(problems);
    await close();
  }
});

// ---- A sheet's confirm acts only on a press made after it was seen ----

const ORDERS = [
  ["Approve", "hosts", "#host-list button.primary", "approve_host", dashboard({ hosts: [machine(1, { approved: false })] })],
  ["Release", "hosts", "#host-list button.primary", "release_host", dashboard({ hosts: [machine(1, { contained: true })] })],
  ["Forget", "settings", "#change-core", "forget_core", dashboard()],
];

test("a bounced or held Enter opens an order's sheet but never confirms it; one press after reading does", async () => {
  for (const [label, view, opener, command, board] of ORDERS) {
    for (const [how, keys] of UNSEEN) {
      const { page, problems, close } = await open(view, { dashboard: { ok: board }, [command]: { ok: null }, discover: { ok: [] } });
      await page.focus(opener);
      await keys(page);
      await page.waitForTimeout(100);
      const state = await page.evaluate(() => ({ open: document.getElementById("sheet").open, focus: document.activeElement.className }));
      assert.deepEqual(state, { open: true, focus: "pill primary" }, `${label}, ${how}`);
      assert.deepEqual(await callsOf(page, command), [], `${label}, ${how}`);
      await armed(page, "#sheet-actions .primary");
      await page.keyboard.press("Enter");
      await page.waitForFunction((c) => window.__fake.settled[c] === 1, command);
      assert.equal(await page.evaluate(() => document.getElementById("sheet").open), false, label);
      assert.equal((await callsOf(page, command)).length, 1, `${label}, ${how}`);
      await assertClean(problems);
      await close();
    }
  }
});

test("a held Enter on Open record opens the record once, however fast the Core answers", async () => {
  const { page, problems, close } = await open("record", { dashboard: { ok: dashboard() }, open_record: { ok: recordView([]) } });
  await page.focus("#open-record");
  await hold(page, "Enter");
  await page.waitForFunction(() => window.__fake.settled.open_record >= 1);
  assert.equal((await callsOf(page, "open_record")).length, 1);
  // A fresh press, the key up a moment before: a release and a press closer
  // together are the window system's repeat.
  await page.waitForTimeout(100);
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => window.__fake.settled.open_record === 2);
  assert.equal((await callsOf(page, "open_record")).length, 2, "a fresh press opens it again");
  await assertClean(problems);
  await close();
});

test("a sheet's confirm is drawn as not yet active until it takes presses", async () => {
  const { page, close } = await open("hosts", { dashboard: { ok: dashboard({ hosts: [machine(1, { approved: false })] }) } });
  await page.focus("#host-list button.primary");
  await page.keyboard.press("Enter");
  const look = () => page.evaluate(() => {
    const b = document.querySelector("#sheet-actions .primary");
    return { disabled: b.getAttribute("aria-disabled"), opacity: getComputedStyle(b).opacity };
  });
  assert.equal((await look()).disabled, "true");
  await armed(page, "#sheet-actions .primary");
  await page.waitForFunction(() => getComputedStyle(document.querySelector("#sheet-actions .primary")).opacity === "1");
  await close();
});

// ---- A focused control is always in view and never covered ----

const decisions = (n) =>
  Array.from({ length: n }, (_, i) => event(i + 1, 50 - i * 0.3, "decision", { decision: "allow", tool: "Bash", host: "10.0.0.5" }));

for (const total of [63, 120]) {
  test(`"Show more" of ${total} events hands the focus to the first revealed row, in view`, async () => {
    const { page, problems, close } = await open("events", { dashboard: { ok: dashboard({ events: decisions(total) }) } });
    await page.evaluate(() => { window.__fake.paused = true; });
    await page.focus("#events-more");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelectorAll("#event-list > li").length > 50);
    const focus = await page.evaluate(() => {
      const rows = [...document.querySelectorAll("#event-list > li")];
      return rows.indexOf(document.activeElement);
    });
    assert.equal(focus, 50, "the first revealed row");
    await assertInView(page, "the first revealed row");
    await assertClean(problems);
    await close();
  });
}

test("a poll that moves the focused machine down brings its button back into view", async () => {
  const hosts = [1, 2, 3, 4, 5, 6].map((n) => machine(n));
  const { page, problems, close } = await open("hosts", { dashboard: { ok: dashboard({ hosts }) } });
  await page.evaluate(() => { window.__fake.paused = true; });
  await page.focus("#host-list > li:nth-child(1) button.ghost");
  await assertInView(page, "before the poll");
  // Renamed, the machine now sorts last.
  await poll(page, dashboard({ hosts: [machine(1, { hostname: "zz-1" }), ...hosts.slice(1)] }));
  await settled(page);
  assert.equal(await page.evaluate(() => document.activeElement.closest("li").querySelector(".host-name").textContent), "zz-1");
  await assertInView(page, "after the poll");
  await assertClean(problems);
  await close();
});

test("new asks neither push the focused control under the tab bar nor lay their toasts over it", async () => {
  const asks = [pendingAsk("a1"), pendingAsk("a2", { tool: "Write" }), pendingAsk("a3", { tool: "Edit" })];
  const events = decisions(5);
  const { page, problems, close } = await open("overview", { dashboard: { ok: dashboard({ asks, events }) } });
  await page.evaluate(() => { window.__fake.paused = true; });
  await page.focus("#recent > li:nth-child(1) button");
  // The owner scrolled until the button stands just above the tab bar, where the toasts appear.
  await page.evaluate(() => {
    const b = document.activeElement.getBoundingClientRect();
    scrollBy(0, b.bottom - (document.querySelector(".tabbar").getBoundingClientRect().top - 12));
  });
  await assertInView(page, "before the poll");
  await poll(page, dashboard({ asks: [...asks, pendingAsk("a4", { tool: "Read" }), pendingAsk("a5", { tool: "Grep" })], events }));
  await page.waitForFunction(() => document.querySelectorAll("#toasts .toast").length === 2);
  await assertInView(page, "with two new asks");
  assert.equal(await page.evaluate(() => document.activeElement.matches("#recent > li:nth-child(1) button")), true);
  await assertClean(problems);
  await close();
});

test("a resize keeps the focus on a control in view: the rail's item for the tab bar's, and back", async () => {
  const { page, problems, close } = await open("settings", { dashboard: { ok: dashboard() } });
  await page.evaluate(() => { window.__fake.paused = true; });
  await page.focus('#tabbar .nav-item[data-view="events"]');
  await page.setViewportSize(WIDE);
  await page.waitForFunction(() => document.activeElement.closest("#rail-nav"));
  assert.equal(await page.evaluate(() => document.activeElement.dataset.view), "events");
  await page.setViewportSize(NARROW);
  await page.waitForFunction(() => document.activeElement.closest("#tabbar"));
  assert.equal(await page.evaluate(() => document.activeElement.dataset.view), "events");

  await page.focus("#change-core");
  await page.setViewportSize(WIDE);
  await page.setViewportSize(NARROW);
  await page.waitForTimeout(50);
  assert.equal(await page.evaluate(() => document.activeElement.id), "change-core");
  await assertInView(page, "after 420, 1280, 420");
  await assertClean(problems);
  await close();
});

// ---- The chart is one Tab stop ----

test("the chart is one Tab stop whose 30 columns the arrow keys reach, each with its label", async () => {
  const { page, problems, close } = await open("overview", { dashboard: { ok: dashboard({ events: decisions(12) }) } });
  await page.evaluate(() => { window.__fake.paused = true; });
  await page.focus("#chart-toggle");
  await page.keyboard.press("Tab");
  const at = () => page.evaluate(() => {
    const a = document.activeElement;
    const cols = [...document.querySelectorAll("#chart .col")];
    return { col: cols.indexOf(a), label: a.getAttribute("aria-label"), stops: cols.filter((c) => c.tabIndex === 0).length };
  });
  const first = await at();
  assert.equal(first.col, 0);
  assert.equal(first.stops, 1);
  const labels = [first.label];
  for (let i = 1; i < 30; i++) {
    await page.keyboard.press("ArrowRight");
    const now = await at();
    assert.deepEqual([now.col, now.stops], [i, 1]);
    labels.push(now.label);
  }
  assert.equal(new Set(labels).size, 30, "every column has its own label");
  assert.ok(labels.every((l) => /: \d+ Allowed, \d+ Asked you, \d+ Denied$/.test(l)), labels[0]);
  await page.keyboard.press("ArrowRight");
  assert.equal((await at()).col, 29, "the last column stays");
  await page.keyboard.press("Home");
  assert.equal((await at()).col, 0);
  await page.keyboard.press("End");
  assert.equal((await at()).col, 29);
  // A poll draws the chart again: the focus and the stop stay on that column.
  await poll(page, dashboard({ events: decisions(13) }));
  const kept = await at();
  assert.deepEqual([kept.col, kept.stops], [29, 1]);
  await page.keyboard.press("Tab");
  assert.equal((await at()).col, -1, "one Tab leaves the chart");
  await page.keyboard.press("Shift+Tab");
  assert.equal((await at()).col, 29, "and Shift+Tab comes back to the column left");
  await assertClean(problems);
  await close();
});

// ---- Nothing of an earlier focus stays in the page ----

// The markup of a list without its texts (times in words change while a test runs).
const shape = (page, selector) =>
  page.evaluate((s) => {
    const walk = (n) => (n.nodeType !== 1 ? "" : `<${n.tagName}${[...n.attributes].map((a) => ` ${a.name}="${a.value}"`).sort().join("")}>${[...n.childNodes].map(walk).join("")}</${n.tagName}>`);
    return walk(document.querySelector(s));
  }, selector);

test("after orders and polls by keys the machines' markup equals a fresh render of the same board", async () => {
  const hosts = [machine(1, { approved: false }), machine(2), machine(3)];
  const { page, problems, close } = await open("hosts", { dashboard: { ok: dashboard({ hosts }) }, approve_host: { ok: null } });
  await page.evaluate(() => { window.__fake.paused = true; });
  await page.focus("#host-list > li:nth-child(1) button.primary");
  await page.keyboard.press("Enter");
  await armed(page, "#sheet-actions .primary");
  const done = dashboard({ hosts: [{ ...hosts[0], approved: true }, ...hosts.slice(1)] });
  await setAnswer(page, "dashboard", { ok: done });
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => window.__fake.settled.approve_host === 1);
  await settled(page);
  assert.equal(await page.evaluate(() => document.activeElement.matches("#host-list > li")), true, "the approved machine's card");
  await page.keyboard.press("Tab");
  await poll(page, done);
  await poll(page, done);
  const after = await shape(page, "#host-list");
  const fresh = await open("hosts", { dashboard: { ok: done } });
  assert.equal(after, await shape(fresh.page, "#host-list"));
  await fresh.close();
  await assertClean(problems);
  await close();
});

test("a machine name of 200 characters without a break wraps inside its card and beside its chip", async () => {
  const long = "x".repeat(200);
  const board = dashboard({
    hosts: [machine(1, { hostname: long, approved: false, os: long }), machine(2)],
    asks: [pendingAsk("a1", { host: "10.0.0.1" })],
    events: [event(1, 1, "decision", { decision: "deny", tool: "Bash", host: "10.0.0.1" })],
  });
  for (const viewport of [NARROW, WIDE]) {
    for (const view of ["hosts", "overview", "events"]) {
      const { page, problems, close } = await open(view, { dashboard: { ok: board } }, { viewport });
      const seen = await page.evaluate(() => {
        const cards = [...document.querySelectorAll("#host-list > li.host")].map((li) => {
          const box = li.getBoundingClientRect();
          const chip = li.querySelector(".host-head .chip").getBoundingClientRect();
          const name = li.querySelector(".host-name").getBoundingClientRect();
          return { left: box.left, right: box.right, chipInside: chip.left >= box.left && chip.right <= box.right, chipClear: chip.left >= name.right };
        });
        const apart = cards.every((c, i) => i === 0 || c.left >= cards[i - 1].right || c.right <= cards[i - 1].left || c.left === cards[i - 1].left);
        return {
          width: document.documentElement.scrollWidth <= innerWidth,
          cards: cards.every((c) => c.right <= innerWidth && c.chipInside && c.chipClear) && apart,
        };
      });
      assert.deepEqual(seen, { width: true, cards: true }, `${view} at ${viewport.width}`);
      await assertClean(problems);
      await close();
    }
  }
});
