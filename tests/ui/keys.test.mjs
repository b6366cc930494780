// The page as a keyboard-only owner meets it: a key pressed again never acts
// on an item the owner did not choose, the focus never ends on the body or
// under the bars, and a row patched by a poll acts on its own new data.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useEnv } from "./harness.mjs";
import {
  appInfo, assertClean, callsOf, dashboard, event, headView, hostRecord, machine, openOnFake, pendingAsk, poll, recordEvent,
  recordView, setAnswer, settled, shellScript,
} from "./fake-shell.mjs";

const env = useEnv();

const EN = { "zelk.lang": "en" };

const ASKS = [pendingAsk("a1"), pendingAsk("a2", { tool: "Write" }), pendingAsk("a3", { tool: "Edit" })];

function open(view, table, options = {}) {
  return openOnFake(env, { app_info: { ok: appInfo() }, ...table }, { path: `index.html#/${view}`, storage: EN, ...options });
}

// The focused element as the owner would name it.
function focused(page) {
  return page.evaluate(() => {
    const a = document.activeElement;
    if (!a || a === document.body) return "body";
    if (a.id) return `#${a.id}`;
    const item = a.closest("li");
    const name = item && (item.querySelector(".tool, .host-name, .f-name") || item).textContent.trim().split(/\s+/)[0];
    return `${a.tagName.toLowerCase()}${a === item ? "" : `.${a.className.split(" ").pop()}`} of ${name}`;
  });
}

async function press(page, key, times = 1) {
  for (let i = 0; i < times; i++) await page.keyboard.press(key);
}

for (const late of [false, true]) {
  test(`a double Enter on Allow answers that ask alone (the Core answers ${late ? "late" : "at once"})`, async () => {
    const { page, problems, close } = await open("overview", {
      dashboard: { ok: dashboard({ asks: ASKS }) },
      answer_ask: { ok: null, hold: late },
    });
    await page.focus("#ask-list > li:nth-child(1) button.primary");
    await press(page, "Enter", 2);
    if (late) {
      assert.equal(await focused(page), "button.primary of Bash", "the answer under way keeps the focus");
      assert.equal(await page.getAttribute("#ask-list > li:nth-child(1) button.primary", "aria-disabled"), "true");
      await page.evaluate(() => window.__fake.release("answer_ask"));
    }
    await page.waitForFunction(() => document.querySelectorAll("#ask-list > li").length === 2);
    await settled(page);
    assert.equal(await focused(page), "li of Write", "the next ask itself, not its buttons");
    await press(page, "Enter", 2);
    await poll(page, await page.evaluate(() => window.__fake.table.dashboard.ok));
    assert.deepEqual(await callsOf(page, "answer_ask"), [{ id: "a1", allow: true }]);
    await assertClean(problems);
    await close();
  });
}

test("three asks, each answered with a double Enter, take three answers and leave the focus on the title", async () => {
  const { page, problems, close } = await open("overview", {
    dashboard: { ok: dashboard({ asks: ASKS }) },
    answer_ask: { ok: null },
  });
  await page.focus("#ask-list > li:nth-child(1) button.primary");
  for (const left of [2, 1, 0]) {
    await press(page, "Enter", 2);
    await page.waitForFunction((n) => document.querySelectorAll("#ask-list > li").length === n, left);
    await settled(page);
    // On the next ask's card, Tab twice reaches its Allow.
    if (left > 0) await press(page, "Tab", 2);
  }
  assert.deepEqual((await callsOf(page, "answer_ask")).map((a) => a.id), ["a1", "a2", "a3"]);
  assert.equal(await focused(page), "#screen-title");
  await assertClean(problems);
  await close();
});

test("Deny on the only ask: the focus goes to the view's title and stays there over polls", async () => {
  const { page, problems, close } = await open("overview", {
    dashboard: { ok: dashboard({ asks: [ASKS[0]] }) },
    answer_ask: { ok: null },
  });
  await page.focus("#ask-list > li button.outline");
  await press(page, "Enter");
  await page.waitForFunction(() => document.getElementById("asks").hidden);
  const board = await page.evaluate(() => window.__fake.table.dashboard.ok);
  await poll(page, board);
  await poll(page, board);
  assert.equal(await focused(page), "#screen-title");
  assert.deepEqual(await callsOf(page, "answer_ask"), [{ id: "a1", allow: false }]);
  await assertClean(problems);
  await close();
});

test("a focused heading whose card a poll hides hands the focus to the view's title", async () => {
  const { page, problems, close } = await open("overview", { dashboard: { ok: dashboard({ asks: [ASKS[0]] }) } });
  await page.evaluate(() => document.getElementById("h-asks").setAttribute("tabindex", "-1"));
  await page.focus("#h-asks");
  await poll(page, dashboard());
  assert.equal(await focused(page), "#screen-title");
  await assertClean(problems);
  await close();
});

for (const late of [false, true]) {
  test(`Identify twice identifies that machine alone (the Core answers ${late ? "late" : "at once"})`, async () => {
    const { page, problems, close } = await open("hosts", {
      dashboard: { ok: dashboard({ hosts: [machine(1), machine(2), machine(3)] }) },
      identify_host: { ok: null, hold: late },
    });
    await page.focus("#host-list > li:nth-child(1) button.ghost");
    await press(page, "Enter", 2);
    assert.equal(await focused(page), "button.ghost of pc-1");
    if (late) await page.evaluate(() => window.__fake.release("identify_host"));
    await page.waitForFunction(() => document.querySelector("#host-list > li button.ghost").textContent === "Sent");
    await press(page, "Enter");
    assert.equal(await focused(page), "button.ghost of pc-1");
    assert.deepEqual(await callsOf(page, "identify_host"), [{ host: "1".repeat(64) }]);
    await assertClean(problems);
    await close();
  });
}

// Approve and Release by keys: the order's button keeps the focus while the
// order runs; once the poll shows it done, the focus is on the machine's card.
const ORDERS = [
  ["Approve", machine(1, { approved: false }), "approve_host", { approved: true }],
  ["Release", machine(1, { contained: true }), "release_host", { contained: false }],
];

test("Approve and Release by keys: a second press reaches no other machine", async () => {
  for (const [label, target, command, done] of ORDERS) {
    const others = [machine(2, { approved: false }), machine(3, { contained: true })];
    const { page, problems, close } = await open("hosts", {
      dashboard: { ok: dashboard({ hosts: [target, ...others] }) },
      [command]: { ok: null, hold: true },
    });
    const first = await page.evaluate(() => [...document.querySelectorAll("#host-list > li")].findIndex((li) => li.querySelector(".host-name").textContent === "pc-1") + 1);
    const button = `#host-list > li:nth-child(${first}) button.primary`;
    await page.focus(button);
    await press(page, "Enter");
    await page.waitForSelector("#sheet[open]");
    // Once the confirm takes presses, an owner who read the sheet presses twice.
    await page.waitForFunction(() => document.querySelector("#sheet-actions .primary").getAttribute("aria-disabled") === null);
    await press(page, "Enter", 2);
    assert.equal(await focused(page), "button.primary of pc-1", label);
    assert.equal(await page.getAttribute(button, "aria-disabled"), "true", label);
    await setAnswer(page, "dashboard", { ok: dashboard({ hosts: [{ ...target, ...done }, ...others] }) });
    await page.evaluate((name) => window.__fake.release(name), command);
    await page.waitForFunction((n) => (window.__fake.settled[n] || 0) > 0, command);
    await settled(page);
    const card = await page.evaluate(() => document.activeElement.matches("#host-list > li.host") && document.activeElement.querySelector(".host-name").textContent);
    assert.equal(card, "pc-1", `${label}: ${await focused(page)}`);
    await press(page, "Enter", 2);
    assert.equal(await page.evaluate(() => document.getElementById("sheet").open), false, label);
    assert.equal((await callsOf(page, command)).length, 1, label);
    await assertClean(problems);
    await close();
  }
});

test("Open record and Search again keep the focus while they run and ignore presses", async () => {
  const rec = await open("record", { dashboard: { ok: dashboard() }, open_record: { ok: recordView([]), hold: true } });
  await rec.page.focus("#open-record");
  await press(rec.page, "Enter", 2);
  assert.equal(await focused(rec.page), "#open-record");
  await rec.page.evaluate(() => window.__fake.release("open_record"));
  await rec.page.waitForFunction(() => window.__fake.settled.open_record === 1);
  assert.equal(await focused(rec.page), "#open-record");
  assert.equal((await callsOf(rec.page, "open_record")).length, 1);
  await rec.close();

  // With no Core paired the wizard searches at once; the fake answers for the network.
  const wiz = await env.open({ storage: EN, init: shellScript({ app_info: { ok: appInfo(null) }, discover: { ok: [] } }) });
  await wiz.page.waitForFunction(() => window.__fake.settled.discover === 1);
  await setAnswer(wiz.page, "discover", { ok: [], hold: true });
  await wiz.page.focus("#scan");
  await press(wiz.page, "Enter", 2);
  assert.equal(await focused(wiz.page), "#scan");
  assert.equal((await callsOf(wiz.page, "discover")).length, 2);
  await wiz.close();
});

test("an event row patched by a poll opens its new data", async () => {
  const row = event(7, 1, "decision", { decision: "deny", tool: "Bash", host: "10.0.0.5", severity: "high" });
  const named = (name) => dashboard({ events: [row], hosts: [hostRecord("10.0.0.5", name)] });
  for (const [view, selector] of [["events", "#event-list > li button"], ["overview", "#recent > li button"]]) {
    const { page, problems, close } = await open(view, { dashboard: { ok: named("alpha") } });
    await page.evaluate((s) => (window.__row = document.querySelector(s)), selector);
    await poll(page, named("beta"));
    assert.equal(await page.evaluate((s) => document.querySelector(s) === window.__row, selector), true, "the row was patched in place");
    await page.focus(selector);
    await press(page, "Enter");
    await page.waitForSelector("#sheet[open]");
    assert.match(await page.textContent("#sheet-body"), /beta \(10\.0\.0\.5\)/, view);
    await assertClean(problems);
    await close();
  }
});

test("only the four severities become a class; anything else draws the neutral mark", async () => {
  const { page, close } = await env.open();
  const seen = await page.evaluate(() => ["critical", "high x", "medium extra-class", "toString", "__proto__", 3, "", null].map((sev) => {
    const node = window.ZELK.kit.severity(sev);
    return [node.className, node.querySelectorAll(".meter .on").length];
  }));
  assert.deepEqual(seen, [
    ["sev sev-critical", 4],
    ["sev sev-none", 0], ["sev sev-none", 0], ["sev sev-none", 0], ["sev sev-none", 0], ["sev sev-none", 0],
    ["sev sev-none", 0], ["sev sev-none", 0],
  ]);
  await close();
});

// A board with something in every view.
function fullBoard() {
  const events = Array.from({ length: 24 }, (_, i) =>
    event(i + 1, 50 - i * 2, "decision", { decision: ["allow", "deny", "ask"][i % 3], tool: "Bash", rule: `r.${i % 4}`, severity: "high", host: "10.0.0.5" }));
  const heads = Array.from({ length: 8 }, (_, i) => headView(i + 1));
  return dashboard({ asks: ASKS, events, heads, heads_total: heads.length, hosts: [machine(1), machine(2, { approved: false }), machine(3, { contained: true }), machine(4)] });
}

// Where the bars leave the page its room: the top bar's bottom edge and the tab
// bar's top edge (the window's bottom where there is no tab bar).
function barEdges(page) {
  return page.evaluate(() => {
    const top = document.querySelector(".topbar").getBoundingClientRect().bottom;
    const tabbar = document.querySelector(".tabbar");
    const bottom = getComputedStyle(tabbar).display === "none" ? innerHeight : tabbar.getBoundingClientRect().top;
    return { top, bottom };
  });
}

// The last case stands for an engine that does not apply the style sheet's
// scroll padding to focus (the window's WebKitGTK scrolled a row only partly
// out from under the tab bar).
for (const [viewport, padding] of [[{ width: 420, height: 760 }, true], [{ width: 1280, height: 760 }, true], [{ width: 420, height: 760 }, false]]) {
  test(`a Tab round of every view at ${viewport.width}x${viewport.height}${padding ? "" : " without scroll padding"} keeps each focused control clear of the bars`, async () => {
    const { page, problems, close } = await open("overview", {
      dashboard: { ok: fullBoard() },
      open_record: { ok: recordView(Array.from({ length: 30 }, (_, i) => recordEvent(i + 1, 1, "Decision"))) },
    }, { viewport });
    await page.evaluate((keep) => {
      window.__fake.paused = true;
      if (!keep) document.documentElement.style.scrollPadding = "0px";
    }, padding);
    const bars = await barEdges(page);
    const covered = [];
    for (const view of ["overview", "hosts", "events", "record", "settings"]) {
      await page.evaluate((v) => { location.hash = `#/${v}`; }, view);
      await page.waitForFunction((v) => !document.querySelector(`.view[data-view="${v}"]`).hidden, view);
      if (view === "record") {
        await page.click("#open-record");
        await page.waitForSelector("#record-list summary");
      }
      await page.evaluate(() => { document.activeElement.blur(); scrollTo(0, 0); });
      const seen = new Set();
      for (let i = 0; i < 120; i++) {
        await page.keyboard.press("Tab");
        const stop = await page.evaluate(() => {
          const a = document.activeElement;
          if (!a || a === document.body) return null;
          const r = a.getBoundingClientRect();
          return { id: a.id || `${a.tagName}.${a.className}:${[...document.querySelectorAll(a.tagName)].indexOf(a)}`, top: r.top, bottom: r.bottom, inBars: Boolean(a.closest(".topbar, .tabbar, .rail, .skip")) };
        });
        if (!stop || seen.has(stop.id)) break;
        seen.add(stop.id);
        if (!stop.inBars && (stop.top < bars.top || stop.bottom > bars.bottom)) covered.push(`${view}: ${stop.id} ${Math.round(stop.top)}..${Math.round(stop.bottom)}`);
      }
      assert.ok(seen.size > 5, `${view}: ${seen.size} stops`);
    }
    assert.deepEqual(covered, [], `bars at ${bars.top}..${bars.bottom}`);
    await assertClean(problems);
    await close();
  });
}
