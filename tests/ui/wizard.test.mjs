// The activation wizard on a stand-in shell: finding, verifying, pairing and
// configuring a Core, its refusals and failures, and a language switch at
// each step.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useEnv } from "./harness.mjs";
import {
  MARKUP, appInfo, assertClean, assertShownAsText, callsOf, dashboard, discovered, pairResult, setAnswer, shellScript,
} from "./fake-shell.mjs";

const env = useEnv();

const EN = { "zelk.lang": "en" };
const FREE = discovered();
const TAKEN = discovered({ id: "b2".repeat(32), fingerprint: "0d0d-1e1e-2f2f-3a3a", name: "Office Core", state: "active", address: "192.168.88.21:7443" });

function unpairedTable(extra = {}) {
  return {
    app_info: { ok: appInfo(null) },
    discover: { ok: [FREE, TAKEN] },
    dashboard: { ok: dashboard() },
    pair_core: { ok: pairResult(FREE.fingerprint) },
    forget_core: { ok: null },
    configure_core: { ok: "Lab Core" },
    ...extra,
  };
}

async function openWizard(table = unpairedTable(), options = {}) {
  const opened = await env.open({ storage: EN, ...options, init: shellScript(table) });
  await opened.page.waitForFunction(() => !document.getElementById("wizard").hidden && document.getElementById("scan").getAttribute("aria-disabled") !== "true");
  return opened;
}

function wizardState(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const shown = [...document.querySelectorAll("#wizard .step")].filter((s) => !s.hidden).map((s) => s.dataset.step);
    return {
      shown,
      marks: [...document.querySelectorAll("#steps > li")].map((li) => `${li.dataset.step}:${li.className}${li.getAttribute("aria-current") ? "*" : ""}`),
      error: $("wizard-error").hidden ? null : $("wizard-error").textContent,
      status: $("scan-status").textContent,
      appInert: $("app").inert && $("app").getAttribute("aria-hidden") === "true",
      focus: document.activeElement && (document.activeElement.id || document.activeElement.tagName),
    };
  });
}

const picks = (page) =>
  page.$$eval("#found .pick", (nodes) =>
    nodes.map((b) => ({
      text: b.textContent,
      disabled: b.disabled,
      title: b.title,
      chevron: Boolean(b.querySelector(".caret")),
    })),
  );

test("the whole path: find, verify, pair, configure, then the overview with polling", async () => {
  const { page, problems, close } = await openWizard();
  let state = await wizardState(page);
  assert.deepEqual(state.shown, ["find"]);
  assert.deepEqual(state.marks, ["find:current*", "verify:", "pair:", "configure:"]);
  assert.equal(state.status, "2 Cores found");
  assert.ok(state.appInert);
  assert.deepEqual(await callsOf(page, "dashboard"), [], "no poll while the wizard is open");
  assert.deepEqual(await picks(page), [
    { text: "Lab CoreReady to activate5c1f-2a90-d3b4-e817 · 192.168.88.20:7443", disabled: false, title: "Activate this Core", chevron: true },
    { text: "Office CoreAlready active0d0d-1e1e-2f2f-3a3a · 192.168.88.21:7443", disabled: true, title: "Already activated. If this device activated it, type its address below", chevron: false },
  ]);

  await page.click("#found .pick:not([disabled])");
  state = await wizardState(page);
  assert.deepEqual(state.shown, ["verify"]);
  assert.deepEqual(state.marks, ["find:done", "verify:current*", "pair:", "configure:"]);
  assert.equal(await page.textContent("#verify-fp"), FREE.fingerprint);

  await page.click("#verify-ok");
  await page.waitForSelector("#pair-ok:not([hidden])");
  assert.equal(await page.textContent("#pair-code"), "042 917");
  assert.equal(await page.textContent("#pair-intro"), "Paired. Both screens must show the same code:");
  assert.equal((await wizardState(page)).focus, "pair-ok");
  assert.deepEqual(await callsOf(page, "pair_core"), [{ id: FREE.id, address: FREE.address }]);

  await page.click("#pair-ok");
  await page.waitForSelector("#wizard-config form");
  assert.deepEqual((await wizardState(page)).marks, ["find:done", "verify:done", "pair:done", "configure:current*"]);
  await page.fill("#wizard-config [name=name]", "Lab Core");
  await page.click("#wizard-config [data-submit]");
  await page.waitForFunction(() => document.getElementById("wizard").hidden);
  await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === "dashboard"));

  assert.deepEqual(await callsOf(page, "configure_core"), [
    { name: "Lab Core", firewall: { kind: "dry_run" }, thresholds: { ask_from: "medium", deny_from: "high" } },
  ]);
  const after = await page.evaluate(() => ({
    hash: location.hash,
    inert: document.getElementById("app").inert,
    hidden: document.getElementById("app").hasAttribute("aria-hidden"),
    body: document.body.classList.contains("in-wizard"),
  }));
  assert.deepEqual(after, { hash: "#/overview", inert: false, hidden: false, body: false });
  await assertClean(problems);
  await close();
});

test("scan outcomes: none found, one found, and a failed browse", async () => {
  const cases = [
    { discover: { ok: [] }, status: "No Core found. Check that the board is on and on this network.", error: null, entries: 0 },
    { discover: { ok: [FREE] }, status: "1 Core found", error: null, entries: 1 },
    { discover: { fail: "mdns socket: Permission denied" }, status: "The network search failed.", error: "mdns socket: Permission denied", entries: 0 },
  ];
  for (const c of cases) {
    const { page, close } = await openWizard(unpairedTable({ discover: c.discover }));
    const state = await wizardState(page);
    assert.equal(state.status, c.status);
    assert.equal(state.error, c.error);
    assert.equal((await picks(page)).length, c.entries);
    assert.equal(await page.isEnabled("#scan"), true);
    await close();
  }
});

test("a typed address: blanks do nothing, a paired Core or a refusal stays on find, a free one goes to verify", async () => {
  const hint = "type an address like 192.168.88.20 or 192.168.88.20:7443";
  const cases = [
    { typed: "   ", answer: { ok: FREE }, calls: [], error: null, step: "find" },
    { typed: " 10.0.0.9 ", answer: { ok: FREE }, calls: [{ address: "10.0.0.9" }], error: null, step: "verify" },
    {
      typed: "10.0.0.9:7443",
      answer: { ok: TAKEN },
      calls: [{ address: "10.0.0.9:7443" }],
      error: "Office Core (0d0d-1e1e-2f2f-3a3a) is already activated by another device.",
      step: "find",
    },
    { typed: "core.local", answer: { fail: hint }, calls: [{ address: "core.local" }], error: /^Nothing answered at core\.local: /, step: "find" },
  ];
  for (const c of cases) {
    const { page, problems, close } = await openWizard(unpairedTable({ probe_core: c.answer }));
    await page.click("#manual summary");
    await page.fill("#manual-addr", c.typed);
    await page.press("#manual-addr", "Enter");
    await page.waitForFunction(() => document.getElementById("manual-go").getAttribute("aria-disabled") !== "true");
    await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    const state = await wizardState(page);
    assert.deepEqual(await callsOf(page, "probe_core"), c.calls, c.typed);
    assert.deepEqual(state.shown, [c.step], c.typed);
    if (c.error instanceof RegExp) assert.match(state.error, c.error);
    else assert.equal(state.error, c.error, c.typed);
    assert.deepEqual(await callsOf(page, "pair_core"), []);
    await assertClean(problems);
    await close();
  }
});

test("a Core still paired with this device pairs again, and its back end is chosen, never assumed", async () => {
  const MINE = discovered({ state: "paired_here", address: "10.0.0.9:7443" });
  const { page, problems, close } = await openWizard(unpairedTable({ probe_core: { ok: MINE } }));
  await page.click("#manual summary");
  await page.fill("#manual-addr", "10.0.0.9");
  await page.press("#manual-addr", "Enter");
  await page.waitForFunction(() => !document.querySelector('#wizard .step[data-step="verify"]').hidden);
  assert.equal((await wizardState(page)).error, null);
  assert.equal(await page.textContent("#verify-fp"), MINE.fingerprint);
  await page.click("#verify-ok");
  await page.click("#pair-ok");
  assert.deepEqual(await callsOf(page, "pair_core"), [{ id: MINE.id, address: MINE.address }]);
  assert.equal(await page.inputValue("#wizard-config [name=name]"), MINE.name);
  await page.click("#wizard-config [data-submit]");
  await page.waitForFunction(() => !document.querySelector("#wizard-config .form-error").hidden);
  assert.equal(await page.textContent("#wizard-config .form-error"), "Choose the firewall.");
  assert.deepEqual(await callsOf(page, "configure_core"), []);
  // "Configure later" leaves the Core as it was configured.
  await page.click("#wizard-config [data-skip]");
  await page.waitForFunction(() => document.getElementById("wizard").hidden);
  const said = await page.evaluate(() => [document.body.textContent, ...[...document.querySelectorAll("[title]")].map((n) => n.title)].join("\n"));
  assert.equal(said.includes("activated by another device"), false);
  await assertClean(problems);
  await close();
});

test("a refused pairing shows its text and only Back, which rescans", async () => {
  const { page, close } = await openWizard(unpairedTable({ pair_core: { fail: "connection failed: handshake refused" } }));
  await page.click("#found .pick:not([disabled])");
  await page.click("#verify-ok");
  await page.waitForSelector("#pair-retry:not([hidden])");
  const state = await wizardState(page);
  assert.equal(state.error, "connection failed: handshake refused");
  assert.equal(await page.textContent("#pair-intro"), "Pairing failed.");
  const shown = await page.$$eval("#wizard [data-step=pair] button", (nodes) => nodes.filter((b) => !b.hidden).map((b) => b.id));
  assert.deepEqual(shown, ["pair-retry"]);
  await page.click("#pair-retry");
  await page.waitForFunction(() => document.getElementById("scan").getAttribute("aria-disabled") !== "true");
  assert.deepEqual((await wizardState(page)).shown, ["find"]);
  assert.equal((await callsOf(page, "discover")).length, 2);
  await close();
});

test("codes that differ: the pairing is forgotten and find says so through the new scan", async () => {
  const { page, close } = await openWizard(unpairedTable({ discover: { ok: [FREE] } }));
  await page.click("#found .pick:not([disabled])");
  await page.click("#verify-ok");
  await page.waitForSelector("#pair-no:not([hidden])");
  await setAnswer(page, "discover", { ok: [FREE], hold: true });
  await page.click("#pair-no");
  await page.waitForFunction(() => document.getElementById("scan").getAttribute("aria-disabled") === "true");
  const discarded = "I dropped the pairing on this app. If the Core already paired, reset it before trying again.";
  assert.equal((await wizardState(page)).error, discarded);
  await page.evaluate(() => window.__fake.letGo("discover"));
  await page.waitForFunction(() => document.getElementById("scan").getAttribute("aria-disabled") !== "true");
  const state = await wizardState(page);
  assert.deepEqual(state.shown, ["find"]);
  assert.equal(state.error, discarded);
  assert.equal((await callsOf(page, "forget_core")).length, 1);
  assert.equal((await callsOf(page, "app_info")).length, 2);
  await close();
});

test("it does not match: back to find with a new scan, no message, nothing paired", async () => {
  const { page, close } = await openWizard();
  await page.click("#found .pick:not([disabled])");
  await page.click("[data-step=verify] [data-back=find]");
  await page.waitForFunction(() => document.getElementById("scan").getAttribute("aria-disabled") !== "true");
  const state = await wizardState(page);
  assert.deepEqual(state.shown, ["find"]);
  assert.equal(state.error, null);
  assert.equal((await callsOf(page, "discover")).length, 2);
  assert.deepEqual(await callsOf(page, "pair_core"), []);
  await close();
});

test("configure later closes into the overview; a failed save stays on configure", async () => {
  const { page, close } = await openWizard(unpairedTable({ configure_core: { fail: "give the Core a name" } }));
  await page.click("#found .pick:not([disabled])");
  await page.click("#verify-ok");
  await page.click("#pair-ok");
  await page.fill("#wizard-config [name=name]", "Lab");
  await page.click("#wizard-config [data-submit]");
  await page.waitForFunction(() => !document.querySelector("#wizard-config .form-error").hidden);
  assert.deepEqual((await wizardState(page)).shown, ["configure"]);
  assert.equal(await page.isHidden("#wizard"), false);
  await page.click("#wizard-config [data-skip]");
  await page.waitForFunction(() => document.getElementById("wizard").hidden);
  await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === "dashboard"));
  await close();
});

test("a language switch at each step rewrites what the wizard keeps and keeps the rest", async () => {
  const switchTo = (page, lang) => page.evaluate((l) => window.ZELK.i18n.setLang(l), lang);
  const { page, problems, close } = await openWizard();

  await switchTo(page, "es");
  assert.equal(await page.textContent("#scan-status"), "");
  assert.equal(await page.textContent("#wiz-title"), "Busca tu ZELK");
  assert.equal((await picks(page)).length, 2, "the list stays");

  await page.click("#found .pick:not([disabled])");
  await switchTo(page, "en");
  assert.equal(await page.textContent("#verify-fp"), FREE.fingerprint);
  assert.equal(await page.textContent("[data-step=verify] h2"), "Is this your board?");

  await page.click("#verify-ok");
  await page.waitForSelector("#pair-ok:not([hidden])");
  await switchTo(page, "es");
  assert.equal(await page.textContent("#pair-ok"), "Es el mismo");
  assert.equal(await page.textContent("#pair-code"), "042 917");

  await page.click("#pair-ok");
  await page.fill("#wizard-config [name=name]", "typed before the switch");
  await switchTo(page, "en");
  assert.equal(await page.inputValue("#wizard-config [name=name]"), "", "the form is built anew");
  assert.equal(await page.textContent("#wizard-config [data-submit]"), "Save and start");
  assert.equal(await page.textContent("#wizard-config [data-skip]"), "Configure later");
  assert.equal(await page.$$eval("#wizard-config form", (f) => f.length), 1);
  await assertClean(problems);
  await close();
});

test("names and fingerprints with markup show as text", async () => {
  const evil = { ...FREE, name: MARKUP, fingerprint: MARKUP };
  const { page, close } = await openWizard(unpairedTable({ discover: { ok: [evil] } }));
  await assertShownAsText(page);
  assert.equal(await page.textContent("#found .f-name"), MARKUP);
  await close();
});

test("a failed app_info opens the wizard after an error toast", async () => {
  const { page, close } = await openWizard(unpairedTable({ app_info: { fail: "bad core id" } }));
  assert.equal(await page.isHidden("#wizard"), false);
  assert.ok(await page.$(".toast"), "an error toast is shown");
  await close();
});

test("on the sample back end: the wizard scenarios find their Cores and the path ends on the overview", async () => {
  for (const [query, found] of [["s=wizard&lang=en", true], ["s=wizard-empty&lang=en", false]]) {
    const { page, problems, close } = await env.open({ query });
    await page.waitForFunction(() => !document.getElementById("wizard").hidden && document.getElementById("scan").getAttribute("aria-disabled") !== "true", null, { timeout: 20000 });
    const entries = await picks(page);
    assert.equal(entries.length > 0, found, query);
    if (!found) {
      assert.equal(await page.textContent("#scan-status"), "No Core found. Check that the board is on and on this network.");
      await close();
      continue;
    }
    await page.click("#found .pick:not([disabled])");
    await page.click("#verify-ok");
    await page.waitForSelector("#pair-ok:not([hidden])", { timeout: 20000 });
    assert.match(await page.textContent("#pair-code"), /^\d{3} \d{3}$/);
    await page.click("#pair-ok");
    await page.click("#wizard-config [data-skip]");
    await page.waitForFunction(() => document.getElementById("wizard").hidden, null, { timeout: 20000 });
    assert.equal(await page.evaluate(() => location.hash), "#/overview");
    await assertClean(problems, query);
    await close();
  }
});
