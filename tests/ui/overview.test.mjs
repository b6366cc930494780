// The overview on a test shell: the pending asks with their countdown and
// answers, the five key figures, the chart card, the top rules and the
// recent decisions.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useEnv } from "./harness.mjs";
import {
  MARKUP, assertClean, assertShownAsText, openLive, pollByRetry, liveDashboard as dashboard, decision,
  eventSummary, listedHost as host, pendingAsk, MINUTE, showView,
} from "./fake-shell.mjs";

const env = useEnv();

// The page's clock stands at NOW once it has loaded (the harness stops it there).
const T0 = Date.UTC(2026, 5, 1, 10, 0, 0);
const NOW = T0;
const EN = { "zelk.lang": "en" };

function openAt(d, options = {}) {
  return openLive(env, d, { storage: EN, clock: T0, ...options });
}

// A poll now (through Retry, so the clock stays at NOW) brings d.
const show = pollByRetry;

const ask = (id, created, extra = {}) => pendingAsk(id, { created_at_ms: created, ...extra });

function askItems(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll("#ask-list .ask")].map((li) => ({
      left: li.querySelector(".left").textContent,
      expired: li.classList.contains("expired"),
      buttons: [...li.querySelectorAll("button")].map((b) => `${b.textContent}:${(b.disabled || b.getAttribute("aria-disabled") === "true") ? "off" : "on"}`).join(" "),
    })),
  );
}

const DUE = "Time is up: the Core denies it at any moment";

test("asks: the countdown runs from when the page saw the ask; past its end the ask stays answerable", async () => {
  const d = dashboard({ asks: [ask("a", NOW - 59200), ask("b", NOW - 60000), ask("c", NOW + 5000)] });
  const { page, problems, close } = await openAt(d);
  assert.deepEqual(await askItems(page), [
    { left: "1 s left", expired: false, buttons: "Deny:on Allow:on" },
    { left: DUE, expired: false, buttons: "Deny:on Allow:on" },
    { left: "60 s left", expired: false, buttons: "Deny:on Allow:on" },
  ]);
  const card = await page.evaluate(() => ({
    hidden: document.getElementById("asks").hidden,
    count: document.getElementById("asks-count").textContent,
    head: document.querySelector("#ask-list .ask-head").textContent,
    reason: document.querySelector("#ask-list .reason").textContent,
  }));
  assert.deepEqual(card, { hidden: false, count: "3 pending", head: "Bashon pc-5", reason: "rm -rf /" });

  // One tick later the first is due; the next poll still lists it and it is still answerable.
  await page.clock.runFor(1000);
  assert.equal((await askItems(page))[0].left, DUE);
  await page.clock.runFor(2000);
  assert.deepEqual((await askItems(page))[0], { left: DUE, expired: false, buttons: "Deny:on Allow:on" });
  const answered = await page.evaluate(() => window.__fake.count("answer_ask"));
  assert.equal(answered, 0, "the page never answers on the owner's behalf");

  // The Core stops listing them: the card hides.
  await page.evaluate(() => (window.__fake.table.dashboard.ok.asks = []));
  await page.clock.runFor(3000);
  assert.deepEqual(await page.evaluate(() => [document.getElementById("asks").hidden, document.getElementById("asks-count").textContent]), [true, ""]);
  await assertClean(problems);
  await close();
});

const pending = (page) =>
  page.evaluate(() => ({
    count: document.getElementById("asks-count").textContent,
    badge: document.querySelector('.nav-item[data-view="overview"] .badge').hidden ? "" : document.querySelector('.nav-item[data-view="overview"] .badge').textContent,
    title: document.title,
  }));

const SKEWED = [
  { what: "the Core's clock 10 minutes behind", created: NOW - 10 * MINUTE },
  { what: "the Core's clock 10 minutes ahead", created: NOW + 10 * MINUTE },
];

test("asks: a skewed Core clock neither expires an ask nor freezes its countdown", async () => {
  for (const c of SKEWED) {
    const { page, problems, close } = await openAt(dashboard({ asks: [ask("a", c.created)] }));
    assert.deepEqual(await askItems(page), [{ left: "60 s left", expired: false, buttons: "Deny:on Allow:on" }], c.what);
    await page.clock.runFor(10000);
    assert.deepEqual(await askItems(page), [{ left: "50 s left", expired: false, buttons: "Deny:on Allow:on" }], c.what);
    await page.clock.runFor(50000);
    assert.deepEqual(await askItems(page), [{ left: DUE, expired: false, buttons: "Deny:on Allow:on" }], c.what);
    assert.deepEqual(await pending(page), { count: "1 pending", badge: "1", title: "(1) ZELK" }, c.what);
    await assertClean(problems);
    await close();
  }
});

test("asks: refused past its end, an ask shows as run out and leaves the pending counts", async () => {
  const d = dashboard({ asks: [ask("a", NOW - 50000), ask("b", NOW)] });
  const { page, close } = await openAt(d);
  await page.evaluate(() => (window.__fake.table.answer_ask.fail = "no such ask"));
  // Refused before the end: the ask stays answerable.
  await page.click("#ask-list .ask:first-child button:last-child");
  await page.clock.runFor(3000);
  assert.deepEqual((await askItems(page))[0], { left: "7 s left", expired: false, buttons: "Deny:on Allow:on" });
  await page.clock.runFor(9000);
  await page.click("#ask-list .ask:first-child button:last-child");
  await page.waitForFunction(() => document.querySelector("#ask-list .ask").classList.contains("expired"));
  assert.deepEqual(await askItems(page), [
    { left: "Expired: denied", expired: true, buttons: "Deny:off Allow:off" },
    { left: "48 s left", expired: false, buttons: "Deny:on Allow:on" },
  ]);
  await page.clock.runFor(3000);
  assert.equal((await askItems(page))[0].left, "Expired: denied", "a later poll that still lists it");
  assert.deepEqual(await pending(page), { count: "1 pending", badge: "1", title: "(1) ZELK" });
  await close();
});

test("asks: an answer sends once, toasts the tool, polls at once; buttons stay off while it is under way", async () => {
  const d = dashboard({ asks: [ask("a", NOW, { tool: "Write" }), ask("b", NOW, { tool: "Edit" })] });
  const { page, problems, close } = await openAt(d);
  await page.evaluate(() => (window.__fake.table.answer_ask.hold = true));
  await page.click("#ask-list .ask:first-child button:last-child");
  assert.equal((await askItems(page))[0].buttons, "Deny:off Allow:off");
  // A poll rebuilds the card meanwhile: still off; the other ask stays live.
  await page.clock.runFor(3000);
  assert.deepEqual((await askItems(page)).map((a) => a.buttons), ["Deny:off Allow:off", "Deny:on Allow:on"]);
  const polls = await page.evaluate(() => window.__fake.count("dashboard"));
  await page.evaluate(() => window.__fake.release("answer_ask"));
  await page.waitForFunction((n) => window.__fake.count("dashboard") > n, polls);
  await page.waitForFunction(() => document.querySelectorAll("#ask-list .ask").length === 1);
  const after = await page.evaluate(() => ({
    answers: window.__fake.calls.filter((c) => c.cmd === "answer_ask").map((c) => c.args),
    toasts: [...document.querySelectorAll("#toasts .toast")].map((n) => n.textContent),
  }));
  assert.deepEqual(after, { answers: [{ id: "a", allow: true }], toasts: ["You allowed “Write”."] });

  await page.click("#ask-list .ask:first-child button:first-child");
  await page.waitForFunction(() => document.querySelectorAll("#ask-list .ask").length === 0);
  assert.equal(await page.evaluate(() => document.querySelector("#toasts .toast:last-child").textContent), "You denied “Edit”.");
  await assertClean(problems);
  await close();
});

test("asks: a failed answer toasts the friendly error and the ask comes back live", async () => {
  const d = dashboard({ asks: [ask("a", NOW)] });
  const { page, close } = await openAt(d);
  await page.evaluate(() => (window.__fake.table.answer_ask.fail = "this app is not paired with a Core"));
  const polls = await page.evaluate(() => window.__fake.count("dashboard"));
  await page.click("#ask-list .ask button:last-child");
  await page.waitForFunction((n) => window.__fake.count("dashboard") > n, polls);
  await page.waitForFunction(() => document.querySelector("#ask-list .ask button").getAttribute("aria-disabled") !== "true");
  const toasts = await page.evaluate(() => [...document.querySelectorAll("#toasts .toast")].map((n) => `${n.classList[1]}:${n.textContent}`));
  assert.deepEqual(toasts, ["error:This app is not paired with a Core."]);
  assert.equal((await askItems(page))[0].buttons, "Deny:on Allow:on");
  await close();
});

function kpis(page) {
  return page.evaluate(() => {
    const text = (id) => document.getElementById(id).textContent;
    return {
      blocked: text("k-blocked"),
      blockedSub: text("k-blocked-sub"),
      total: text("k-total"),
      rate: text("k-rate"),
      ask: text("k-ask"),
      contained: text("k-contained"),
      containedSub: text("k-contained-sub"),
      integrity: text("k-integrity"),
      integritySub: text("k-integrity-sub"),
      bad: document.getElementById("k-integrity").dataset.bad,
    };
  });
}

function decisions(n, spanMs, verdicts = ["allow"]) {
  return Array.from({ length: n }, (_, i) => decision(i + 1, NOW - spanMs + Math.floor((i * spanMs) / n), verdicts[i % verdicts.length]));
}

// Picks the language and the range as the owner does.
function choose(page, { lang, range }) {
  return page.evaluate(([lang, range]) => {
    document.querySelector(`#lang-seg [data-lang-choice="${lang}"]`).click();
    document.querySelector(`#range [data-min="${range}"]`).click();
  }, [lang, range]);
}

test("key figures: counts and rate over the range, in both languages", async () => {
  const cases = [
    { name: "90 in the last hour", events: decisions(90, 3600000, ["allow", "deny", "ask"]), range: 60, lang: "en",
      want: { blocked: "30", blockedSub: "in the last hour", total: "90", rate: "1.5 per minute", ask: "30" } },
    { name: "the same in Spanish", events: decisions(90, 3600000), range: 60, lang: "es", want: { rate: "1,5 por minuto", blockedSub: "en la última hora" } },
    { name: "7 in 15 minutes", events: decisions(7, 900000), range: 15, lang: "en", want: { total: "7", rate: "0.5 per minute", blockedSub: "in the last 15 minutes" } },
    { name: "60 in an hour is a whole rate", events: decisions(60, 3600000), range: 60, lang: "en", want: { rate: "1 per minute" } },
    { name: "older than the range and non-decisions do not count", range: 60, lang: "en",
      events: [decision(1, NOW - 3600001, "deny"), decision(2, NOW - 3600000, "deny"), eventSummary({ seq: 3, timestamp_ms: NOW, kind: "alert" })],
      want: { blocked: "1", total: "1" } },
  ];
  const { page, close } = await openAt(dashboard());
  for (const c of cases) {
    await choose(page, c);
    await show(page, dashboard({ events: c.events }));
    const seen = await kpis(page);
    assert.deepEqual(Object.fromEntries(Object.keys(c.want).map((k) => [k, seen[k]])), c.want, c.name);
  }
  await close();
});

test("figures, chart and top rules say so when they count only the newest events handed", async () => {
  // n rule-less decisions over the last 40 minutes, of a Core that holds `held`.
  const board = (held, spanMs = 40 * MINUTE, n = 1000) =>
    dashboard({
      events: decisions(n, spanMs, ["deny"]),
      status: { paired: true, name: "Taller", firewall: "dry_run", events: held, last_signed_seq: 2 },
    });
  const EN_NOTE = "The figures, the chart and the top rules count only the newest 1,000 of the Core's 5,000 events, back to 09:20 AM.";
  const cases = [
    { name: "the Core holds more, and those handed begin inside the hour", d: board(5000), range: 60, lang: "en",
      want: { note: EN_NOTE, blockedSub: "since 09:20 AM", rate: "25 per minute", rules: "No rule fired since 09:20 AM.",
        desc: `Decisions per interval. In total: 0 allowed, 0 asked, 1000 denied. ${EN_NOTE}`, events: "Showing the latest 50 of 1000 since 09:20 AM" } },
    { name: "the same in Spanish", d: board(5000), range: 60, lang: "es",
      want: { note: "Las cifras, la gráfica y las reglas cuentan solo los 1000 eventos más recientes de los 5000 del Core, desde las 09:20.",
        blockedSub: "desde las 09:20", rate: "25 por minuto", rules: "Ninguna regla saltó desde las 09:20.", events: "Mostrando los últimos 50 de 1000 desde las 09:20" } },
    { name: "fewer handed than the events view lists", d: board(5000, 40 * MINUTE, 40), range: 60, lang: "en",
      want: { blockedSub: "since 09:20 AM", rate: "1 per minute", events: "40 events since 09:20 AM" } },
    // The chart's columns begin at a whole 30 s, the last at now: they leave out the range's first 30 s.
    { name: "those handed reach back past the range's start", d: board(5000), range: 15, lang: "en",
      want: { note: null, blockedSub: "in the last 15 minutes", rate: "25 per minute", rules: "No rule fired in this range.",
        desc: "Decisions per interval. In total: 0 allowed, 0 asked, 362 denied.", events: "Showing the latest 50 of 375" } },
    { name: "and past the hour's start", d: board(5000, 2 * 60 * MINUTE), range: 60, lang: "en",
      want: { note: null, blockedSub: "in the last hour", events: "Showing the latest 50 of 500" } },
    { name: "the Core holds no more than it handed", d: board(1000), range: 60, lang: "en",
      want: { note: null, blockedSub: "in the last hour", rate: "16.7 per minute", rules: "No rule fired in this range." } },
  ];
  const { page, close } = await openAt(dashboard());
  for (const c of cases) {
    await choose(page, c);
    await show(page, c.d);
    const seen = { ...(await kpis(page)), ...(await page.evaluate(() => {
      const note = document.getElementById("counted-note");
      return {
        note: note.hidden ? null : note.textContent,
        rules: document.getElementById("rules").textContent,
        desc: document.getElementById("chart-desc").textContent,
      };
    })) };
    await showView(page, "events");
    seen.events = await page.evaluate(() => document.getElementById("events-count").textContent);
    await showView(page, "overview");
    assert.deepEqual(Object.fromEntries(Object.keys(c.want).map((k) => [k, seen[k]])), c.want, c.name);
  }
  await close();
});

test("key figures: contained machines from the hosts list and all events", async () => {
  const contain = (seq, at, addr, reason = null) => eventSummary({ seq, timestamp_ms: at, kind: "containment", host: addr, reason });
  const release = (seq, addr) => eventSummary({ seq, timestamp_ms: NOW, kind: "release", host: addr });
  const cases = [
    ["a containment outside the range still counts", [contain(1, NOW - 86400000 * 3, "10.1.1.1")], [], "1", "machine off the network"],
    ["a failed containment does not count", [contain(1, NOW, "10.1.1.1", "containment_failed: refused")], [], "0", "machines off the network"],
    ["the hosts list wins over an event", [contain(1, NOW, "10.0.0.5")], [host("10.0.0.5", { contained: false })], "0", "machines off the network"],
    ["a release removes an unlisted address", [contain(1, NOW, "10.1.1.1"), release(2, "10.1.1.1")], [], "0", "machines off the network"],
    ["listed contained machines and events add up", [contain(1, NOW, "10.1.1.1")], [host("10.0.0.5", { contained: true })], "2", "machines off the network"],
  ];
  const { page, close } = await openAt(dashboard());
  for (const [name, events, hosts, n, sub] of cases) {
    await show(page, dashboard({ events, hosts }));
    const seen = await kpis(page);
    assert.deepEqual([seen.contained, seen.containedSub], [n, sub], name);
  }
  await close();
});

test("key figures: the integrity word", async () => {
  const cases = [
    [{ paired_here: false }, "–", "not paired with this app", ""],
    [{ heads_total: 40, heads_invalid: 2 }, "Failed", "2 of 40 do not verify", "1"],
    [{ identity_matches: false }, "Failed", "0 of 4 do not verify", "1"],
    [{ heads_total: 0 }, "–", "no heads yet", ""],
    [{ heads_total: 1 }, "Verified", "1 signed head", ""],
    [{ heads_total: 12 }, "Verified", "12 signed heads", ""],
  ];
  const { page, close } = await openAt(dashboard());
  for (const [fields, word, sub, bad] of cases) {
    await show(page, dashboard(fields));
    const seen = await kpis(page);
    assert.deepEqual([seen.integrity, seen.integritySub, seen.bad], [word, sub, bad], JSON.stringify(fields));
  }
  await close();
});

test("range: a click stores it, refigures and redraws; a stored 0 or text gives an hour", async () => {
  const events = [decision(1, NOW - 5 * 3600000, "deny"), decision(2, NOW - 60000, "deny")];
  const { page, close } = await openAt(dashboard({ events }));
  assert.equal((await kpis(page)).blocked, "1");
  await page.click('#range [data-min="360"]');
  const seen = await kpis(page);
  assert.deepEqual([seen.blocked, seen.blockedSub], ["2", "in the last 6 hours"]);
  const facts = await page.evaluate(() => ({ stored: localStorage.getItem("zelk.range"), chart: window.__chartCalls.at(-1) }));
  assert.deepEqual(facts, { stored: "360", chart: { decisions: 2, rangeMin: 360 } });
  await close();

  for (const stored of ["0", "abc", "45"]) {
    const { page, close } = await openAt(dashboard({ events }), { storage: { ...EN, "zelk.range": stored } });
    assert.equal((await kpis(page)).blockedSub, "in the last hour", stored);
    await close();
  }
});

test("chart card: drawn while the overview shows, toggled to its table, not redrawn on resize as a table", async () => {
  const events = decisions(6, 600000, ["allow", "ask", "deny"]);
  const { page, problems, close } = await openAt(dashboard({ events }), { viewport: { width: 1200, height: 800 } });
  const facts = () =>
    page.evaluate(() => ({
      calls: window.__chartCalls.length,
      desc: document.getElementById("chart-desc").textContent,
      toggle: `${document.getElementById("chart-toggle").textContent}:${document.getElementById("chart-toggle").getAttribute("aria-pressed")}`,
      hidden: ["chart-wrap", "legend", "chart-table-wrap"].filter((id) => document.getElementById(id).hidden),
    }));
  const first = await facts();
  assert.equal(first.desc, "Decisions per interval. In total: 2 allowed, 2 asked, 2 denied.");
  assert.equal(first.toggle, "Show table:false");
  assert.deepEqual(first.hidden, ["chart-table-wrap"]);

  // A poll while the chart shows leaves the table alone; shown, it has that poll's figures.
  await page.evaluate(() => {
    window.__tableWrites = 0;
    new MutationObserver((records) => { window.__tableWrites += records.length; })
      .observe(document.getElementById("chart-table"), { subtree: true, childList: true, characterData: true });
  });
  await show(page, dashboard({ events: decisions(9, 600000, ["allow", "ask", "deny"]) }));
  const polled = await facts();
  assert.equal(polled.desc, "Decisions per interval. In total: 3 allowed, 3 asked, 3 denied.");
  assert.equal(await page.evaluate(() => window.__tableWrites), 0);

  await page.click("#chart-toggle");
  const table = await facts();
  assert.equal(table.toggle, "Show chart:true");
  assert.deepEqual(table.hidden, ["chart-wrap", "legend"]);
  assert.equal(table.calls, polled.calls + 1, "the table is filled on toggling");
  const counted = await page.evaluate(() => [...document.querySelectorAll("#chart-table tbody td.num")]
    .reduce((sum, td) => sum + Number(td.textContent), 0));
  assert.equal(counted, 9);
  await page.setViewportSize({ width: 800, height: 800 });
  await page.waitForTimeout(500); // frames run on the real clock, and resize observers with them
  assert.equal((await facts()).calls, table.calls, "no redraw on resize while the table shows");

  // Another view: polls do not draw; coming back draws.
  // At 800 px the tab bar stands for the rail.
  await page.click('#tabbar [data-view="events"]');
  await page.clock.runFor(3000);
  const away = (await facts()).calls;
  assert.equal(away, table.calls);
  await page.evaluate(() => document.querySelector('.nav-item[data-view="overview"]').click());
  assert.equal((await facts()).calls, away + 1);
  await assertClean(problems);
  await close();
});

test("chart: a poll that brings one new decision changes only the last column, in both languages", async () => {
  // A decision every 7 s over the last hour: columns that slid with the clock would each change.
  const events = decisions(514, 3600000, ["allow", "deny", "ask", "allow"]);
  const { page, problems, close } = await openAt(dashboard({ events }));
  for (const [i, lang] of ["en", "es"].entries()) {
    await choose(page, { lang, range: 60 });
    await page.evaluate(([seq, at]) => {
      const svg = document.getElementById("chart");
      const cols = [...svg.querySelectorAll("g.col")];
      const where = new Set();
      const seen = new MutationObserver((records) => {
        for (const r of records) {
          const col = cols.findIndex((g) => g.contains(r.target));
          where.add(col < 0 ? `outside: ${r.target.nodeName}` : col);
        }
      });
      seen.observe(svg, { subtree: true, childList: true, attributes: true, characterData: true });
      window.__fake.table.dashboard.ok.events.push({
        ...window.__fake.table.dashboard.ok.events.at(-1), seq, timestamp_ms: at, decision: "deny",
      });
      window.__seen = () => {
        seen.disconnect();
        return [...where];
      };
    }, [1000 + i, NOW + 3000 * (i + 1)]);
    await page.clock.runFor(3000);
    const where = await page.evaluate(() => window.__seen());
    assert.deepEqual(where, [29], lang);
  }
  await assertClean(problems);
  await close();
});

test("top rules: six at most, by count, ties in first-seen order, bars never under 3%", async () => {
  const fired = (rule, n, from) => Array.from({ length: n }, (_, i) => decision(from + i, NOW - 1000, "deny", { rule }));
  const cases = [
    ["100 and 1", [...fired("R-big", 100, 1), ...fired("R-one", 1, 200)], ["R-big:100:100%", "R-one:1:3%"]],
    [
      "seven rules, ties and rule-less decisions",
      [
        ...fired("R-b", 2, 1), ...fired("R-a", 2, 10), ...fired("R-c", 3, 20), ...fired("R-d", 1, 30),
        ...fired("R-e", 1, 40), ...fired("R-f", 1, 50), ...fired("R-g", 1, 60), ...fired(null, 9, 70), ...fired("", 9, 90),
      ],
      ["R-c:3:100%", "R-b:2:66.6667%", "R-a:2:66.6667%", "R-d:1:33.3333%", "R-e:1:33.3333%", "R-f:1:33.3333%"],
    ],
  ];
  const { page, close } = await openAt(dashboard());
  for (const [name, events, want] of cases) {
    await show(page, dashboard({ events }));
    const rows = await page.evaluate(() =>
      [...document.querySelectorAll("#rules li")].map(
        (li) => `${li.querySelector(".name").textContent}:${li.querySelector(".val").textContent}:${li.querySelector(".bar").style.width}`,
      ),
    );
    assert.deepEqual(rows.map((r) => r.replace(/(\.\d{4})\d*%/, "$1%")), want, name);
  }
  await show(page, dashboard({ events: [decision(1, NOW, "allow")] }));
  const empty = await page.evaluate(() => [...document.querySelectorAll("#rules li")].map((li) => `${li.className}:${li.textContent}`));
  assert.deepEqual(empty, ["muted:No rule fired in this range."]);
  const label = await page.evaluate(() => document.querySelector("#rules li").getAttribute("aria-label"));
  assert.equal(label, null);
  await close();
});

test("top rules carry an accessible label per rule", async () => {
  const events = [decision(1, NOW, "deny", { rule: "R-1" }), decision(2, NOW, "deny", { rule: "R-1" })];
  const { page, close } = await openAt(dashboard({ events }));
  assert.equal(await page.evaluate(() => document.querySelector("#rules li").getAttribute("aria-label")), "R-1: 2 times");
  await close();
});

test("recent decisions: six at most, newest first, decisions and containments of the range only", async () => {
  const events = [
    decision(1, NOW - 3600001, "deny", { tool: "Old" }),
    ...Array.from({ length: 7 }, (_, i) => decision(2 + i, NOW - 1000, "allow", { tool: `T${2 + i}` })),
    eventSummary({ seq: 20, timestamp_ms: NOW, kind: "containment", host: "10.0.0.5", reason: "isolated" }),
    eventSummary({ seq: 21, timestamp_ms: NOW, kind: "alert", reason: "y" }),
    eventSummary({ seq: 22, timestamp_ms: NOW, kind: "release", host: "10.0.0.5" }),
  ];
  const cases = [
    [events, ["isolated", "T8", "T7", "T6", "T5", "T4"]],
    [[events[0], events[8], events[9]], ["isolated"]],
    [[events[0], events[9], events[10]], []],
  ];
  const { page, close } = await openAt(dashboard());
  for (const [list, want] of cases) {
    await show(page, dashboard({ events: list }));
    const items = await page.evaluate(() =>
      [...document.querySelectorAll("#recent > li")].map((li) =>
        li.classList.contains("muted") ? `muted:${li.textContent}` : (li.querySelector(".e-tool") || li.querySelector(".e-rule")).textContent,
      ),
    );
    assert.deepEqual(items, want.length ? want : ["muted:No decisions in this range yet."]);
    if (want.length) assert.ok(await page.evaluate(() => document.querySelector("#recent .event-row.compact") !== null));
  }
  await close();
});

test("markup in a tool name, host name, reason or rule shows as text", async () => {
  const d = dashboard({
    asks: [ask("a", NOW, { tool: `${MARKUP}Bash`, reason: `${MARKUP}why`, host: "10.0.0.9" })],
    hosts: [host("10.0.0.9", { hostname: `${MARKUP}pc` })],
    events: [decision(1, NOW, "deny", { rule: `${MARKUP}R` })],
  });
  const { page, problems, close } = await openAt(d);
  const seen = await page.evaluate(() => ({
    tool: document.querySelector("#ask-list .tool").textContent,
    on: document.querySelector("#ask-list .on").textContent,
    reason: document.querySelector("#ask-list .reason").textContent,
    rule: document.querySelector("#rules .name").textContent,
  }));
  assert.deepEqual(seen, { tool: `${MARKUP}Bash`, on: `on ${MARKUP}pc`, reason: `${MARKUP}why`, rule: `${MARKUP}R` });
  await assertShownAsText(page);
  await assertClean(problems);
  await close();
});
