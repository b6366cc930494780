// The page over time: polls that redraw only what changed and leave the same
// document as a fresh render, sheets whose late answers touch only
// themselves, data dropped with the Core it came from, and answers of the
// wrong shape in the wizard.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useEnv } from "./harness.mjs";
import {
  appInfo, assertClean, callsOf, dashboard, decision as decisionOf, discovered, headView, hostRecord, openBooted, openOnFake,
  pairedTable, pairResult, pendingAsk, setAnswer, shellScript, showView, toasts,
} from "./fake-shell.mjs";

const env = useEnv();

const EN = { "zelk.lang": "en" };
const T0 = Date.UTC(2026, 5, 1, 10, 0, 0);
const S = 1000;

const decision = (seq, at, verdict, extra = {}) => decisionOf(seq, at, verdict, { rule: `rule.${seq % 3}`, severity: "high", ...extra });
const host = (n, extra = {}) =>
  hostRecord(`10.0.0.${n}`, `pc-${n}`, { id: String(n).repeat(64).slice(0, 64), last_seen_ms: T0 - 30 * S, ...extra });
const head = (seq) => headView(seq, true, { timestamp_ms: T0 - (100 - seq) * S });

// Boards of a session: events come and go, an ask comes and goes, a machine
// changes and leaves, heads grow; the last board stays for two polls.
function boards() {
  const events = Array.from({ length: 70 }, (_, i) => decision(i + 1, T0 - 50 * 60 * S + i * 40 * S, ["allow", "deny", "ask"][i % 3]));
  const base = (fields) => dashboard({ events, hosts: [host(5), host(6, { approved: false }), host(7, { contained: true })], heads: [head(10), head(20)], heads_total: 2, ...fields });
  const ask = pendingAsk("a1", { tool: "Write", host: "10.0.0.6", reason: "writes ~/.ssh", created_at_ms: T0 + 2 * S });
  return [
    base({}),
    base({ events: events.concat([decision(71, T0 + 3 * S, "deny")]), asks: [ask] }),
    base({ events: events.concat([decision(71, T0 + 3 * S, "deny"), decision(72, T0 + 5 * S, "allow", { host: "10.0.0.7" })]),
      hosts: [host(5, { hostname: "build" }), host(6, { approved: false, connected: false }), host(7, { contained: true })],
      heads: [head(10), head(20), head(30)], heads_total: 3, asks: [ask] }),
    base({ events: events.slice(5).concat([decision(71, T0 + 3 * S, "deny")]), hosts: [host(5), host(7)], asks: [] }),
    { reachable: false, error: "the paired Core is not on this network" },
    base({ events: events.slice(5), hosts: [host(5), host(7)], asks: [] }),
    base({ events: events.slice(5), hosts: [host(5), host(7)], asks: [] }),
  ];
}

// The whole document as drawn, without the toasts (they come and go by time),
// each element's attributes in name order (a toggled attribute moves to the end).
function documentNow(page) {
  return page.evaluate(() => {
    const text = (node) => {
      if (node.nodeType === Node.TEXT_NODE) return node.data;
      if (node.nodeType !== Node.ELEMENT_NODE) return "";
      const attrs = [...node.attributes].map((a) => `${a.name}="${a.value}"`).sort().join(" ");
      return `<${node.localName} ${attrs}>${[...node.childNodes].map(text).join("")}</${node.localName}>`;
    };
    return { app: text(document.getElementById("app")), title: document.title, body: document.body.className };
  });
}

const SETTINGS = [
  { view: "overview", storage: {} },
  { view: "events", storage: {}, filter: "bash" },
  { view: "hosts", storage: { "zelk.range": "15" } },
];

test("after any sequence of polls the document equals a fresh render of the same state", async () => {
  const list = boards();
  for (const setting of SETTINGS) {
    const storage = { ...EN, ...setting.storage };
    const path = `index.html#/${setting.view}`;
    const options = { storage, path, countChart: false, viewport: { width: 1100, height: 800 } };
    const polled = await openBooted(env, { app_info: { ok: appInfo() }, dashboard: { ok: list[0] } }, { ...options, clock: T0 });
    if (setting.filter) await polled.page.fill("#f-text", setting.filter);
    for (const next of list.slice(1)) {
      await setAnswer(polled.page, "dashboard", next.reachable === false ? { fail: next.error } : { ok: next });
      await polled.page.clock.runFor(3000);
    }
    const end = T0 + 3000 * (list.length - 1);
    const drawn = await documentNow(polled.page);
    // The stale board of the sequence's end is the last good one; a fresh page has it too.
    const fresh = await openBooted(env, { app_info: { ok: appInfo() }, dashboard: { ok: list[list.length - 1] } }, { ...options, clock: end });
    if (setting.filter) await fresh.page.fill("#f-text", setting.filter);
    await fresh.page.clock.runFor(0);
    assert.deepEqual(drawn, await documentNow(fresh.page), setting.view);
    // The views not shown meanwhile are drawn from the last board when shown.
    for (const view of ["overview", "hosts", "events", "record", "settings"].filter((v) => v !== setting.view)) {
      await showView(polled.page, view);
      await showView(fresh.page, view);
      assert.deepEqual(await documentNow(polled.page), await documentNow(fresh.page), `${setting.view}, then ${view}`);
    }
    await assertClean(polled.problems);
    await polled.close();
    await fresh.close();
  }
});

test("a poll that brings nothing new writes nothing in the document", async () => {
  const list = boards();
  const { page, close } = await openBooted(env, { app_info: { ok: appInfo() }, dashboard: { ok: list[2] } },
    { storage: EN, countChart: false, clock: T0 });
  await page.clock.runFor(3000);
  await page.evaluate(() => {
    window.__writes = [];
    new MutationObserver((records) => records.forEach((r) => {
      const where = r.target.nodeType === 1 ? r.target : r.target.parentNode;
      if (!where.closest("#toasts")) window.__writes.push(`${r.type} ${where.id || where.className?.baseVal || where.className}`);
    })).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  });
  // The same board three more times: only the clocks move (the ask's countdown,
  // the time of the last update; the machines' "time ago" in a view not shown
  // waits for it to be shown); the live mark, in a rail this narrow window does
  // not show, does not beat.
  await page.clock.runFor(9000);
  const writes = await page.evaluate(() => window.__writes);
  assert.deepEqual([...new Set(writes.map((w) => w.split(" ")[1]))].sort(), ["left", "updated"], writes.slice(0, 10).join("\n"));
  await close();
});

test("a poll draws the view shown; another is drawn from the last poll when shown", async () => {
  const list = boards();
  const { page, close } = await openBooted(env, { app_info: { ok: appInfo() }, dashboard: { ok: list[0] } },
    { storage: EN, countChart: false, clock: T0 });
  await page.clock.runFor(0);
  await showView(page, "hosts");
  await showView(page, "overview");
  await page.evaluate(() => {
    window.__behind = [];
    new MutationObserver((records) => records.forEach((r) => window.__behind.push(r.type)))
      .observe(document.getElementById("view-hosts"), { subtree: true, childList: true, attributes: true, characterData: true });
  });
  // A machine renamed, and a poll later.
  await setAnswer(page, "dashboard", { ok: list[2] });
  await page.clock.runFor(3000);
  assert.deepEqual(await page.evaluate(() => window.__behind), []);
  await showView(page, "hosts");
  const names = await page.evaluate(() => [...document.querySelectorAll("#host-list > li")].map((li) => li.textContent));
  assert.ok(names.some((n) => n.includes("build")), names.join(" | "));
  await close();
});

// Opens the settings sheet, types a name and saves; the save stays open.
async function saveHeld(page, entry) {
  await setAnswer(page, "configure_core", { ...entry, hold: true });
  await page.click("#reconfigure");
  await page.fill("#sheet-body [name=name]", "New name");
  await page.click("#sheet-body [data-submit]");
  await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === "configure_core"));
}

test("a save that ends after its sheet was dismissed touches no other sheet and tells its outcome", async () => {
  for (const [entry, told] of [[{ ok: "New name" }, ["info", "Configuration saved: New name."]], [{ fail: "the Core said no" }, ["error", "the Core said no"]]]) {
    const { page, problems, close } = await openOnFake(env, pairedTable(dashboard(), { forget_core: { ok: null } }),
      { path: "index.html#/settings", storage: EN });
    await toasts(page);
    await saveHeld(page, entry);
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => !document.getElementById("sheet").open);
    await page.click("#change-core");
    await page.waitForSelector("#sheet[open]");
    await page.evaluate(() => window.__fake.letGo("configure_core"));
    await page.waitForFunction(() => (window.__fake.settled.configure_core || 0) > 0);
    await page.waitForTimeout(100);
    const state = await page.evaluate(() => ({ open: document.getElementById("sheet").open, title: document.getElementById("sheet-title").textContent }));
    assert.deepEqual(state, { open: true, title: "Forget this Core?" }, JSON.stringify(entry));
    assert.deepEqual(await callsOf(page, "forget_core"), []);
    const shown = await toasts(page);
    assert.deepEqual(shown.filter((t) => t[0] === told[0]).map((t) => t[1].includes(told[1])), [true], JSON.stringify(shown));
    await assertClean(problems);
    await close();
  }
});

const FREE = discovered();

test("after a forget, a dashboard of the former Core that comes late is dropped, and nothing of it stays", async () => {
  const old = dashboard({ hosts: [host(5, { approved: false })], asks: [pendingAsk("a1", { reason: "x" })] });
  const { page, problems, close } = await openOnFake(env, {
    ...pairedTable(old),
    forget_core: { ok: null },
    discover: { ok: [FREE] },
    pair_core: { ok: pairResult(FREE.fingerprint) },
  }, { path: "index.html#/settings", storage: EN });
  assert.equal(await page.evaluate(() => document.title), "(1) ZELK");
  // A poll under way while the owner forgets the Core.
  await setAnswer(page, "dashboard", { ok: old, hold: true });
  await page.evaluate(() => window.__fake.poll());
  await page.click("#change-core");
  await page.click("#sheet-actions .primary");
  await page.waitForFunction(() => !document.getElementById("wizard").hidden);
  await setAnswer(page, "app_info", { ok: appInfo(null) });
  await page.evaluate(() => window.__fake.letGo("dashboard"));
  await page.waitForTimeout(50);
  // A new pairing with a Core out of reach.
  await setAnswer(page, "dashboard", { fail: "the paired Core is not on this network" });
  await page.click("#found .pick");
  await page.click("#verify-ok");
  await page.click("#pair-ok");
  await setAnswer(page, "app_info", { ok: appInfo() });
  await page.click("#wizard-config [data-skip]");
  await page.waitForFunction(() => document.getElementById("wizard").hidden && (window.__fake.settled.dashboard || 0) > 2);
  await page.waitForTimeout(50);
  const shown = await page.evaluate(() => ({
    title: document.title,
    banner: document.getElementById("banner-text").textContent,
    hosts: document.querySelectorAll("#host-list > li").length,
    asks: document.querySelectorAll("#ask-list > li").length,
    badges: [...document.querySelectorAll(".nav-item .badge")].filter((b) => !b.hidden && b.textContent !== "").length,
    stale: document.body.classList.contains("stale"),
  }));
  assert.deepEqual(shown, { title: "ZELK", banner: "The paired Core is not on this network.", hosts: 0, asks: 0, badges: 0, stale: false });
  await assertClean(problems);
  await close();
});

test("an answer of the wrong shape leaves the wizard usable with a clear error", async () => {
  const table = {
    app_info: { ok: appInfo(null) },
    discover: { ok: [FREE] },
    probe_core: { ok: null },
    pair_core: { ok: null },
  };
  const { page, problems, close } = await env.open({ storage: EN, init: shellScript(table) });
  await page.waitForFunction(() => document.getElementById("scan").getAttribute("aria-disabled") !== "true");
  await page.click("#manual summary");
  await page.fill("#manual-addr", "192.168.88.20");
  await page.click("#manual-go");
  await page.waitForFunction(() => document.getElementById("manual-go").getAttribute("aria-disabled") !== "true");
  assert.equal(await page.textContent("#wizard-error"), "Nothing answered at 192.168.88.20: unexpected answer: null");

  await page.click("#found .pick");
  await page.click("#verify-ok");
  await page.waitForSelector("#pair-retry:not([hidden])");
  assert.deepEqual(await page.evaluate(() => [document.getElementById("pair-intro").textContent, document.getElementById("wizard-error").textContent]),
    ["Pairing failed.", "unexpected answer: null"]);
  await page.click("#pair-retry");
  await page.waitForFunction(() => document.getElementById("scan").getAttribute("aria-disabled") !== "true");
  await assertClean(problems);
  await close();
});
