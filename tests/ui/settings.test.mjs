// The settings view: the Core's facts, the configuration form in its sheet
// (the exact objects it sends, its checks, its failures and the router
// secret), forgetting the Core, and the theme and language choices.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useEnv } from "./harness.mjs";
import {
  MARKUP, appInfo, assertClean, assertShownAsText, callsOf, CORE_FP, dashboard, DEVICE_FP, openOnFake, pairedTable, setAnswer, shellScript,
  status, toasts,
} from "./fake-shell.mjs";

const env = useEnv();

const EN = { "zelk.lang": "en" };
const SETTINGS = "index.html#/settings";
const FORM = "#sheet-body form.config-form";
const DEFAULT_TH = { ask_from: "medium", deny_from: "high" };

async function openSettings(table = pairedTable(), options = {}) {
  return openOnFake(env, table, { path: SETTINGS, storage: EN, ...options });
}

async function openForm(page) {
  await page.click("#reconfigure");
  await page.waitForSelector(FORM);
}

// Steps: [field, value]; "fw", "ask" and "deny" are choices, the rest typed.
async function fillForm(page, steps) {
  for (const [name, value] of steps) {
    const control = `${FORM} [name="${name}"]`;
    if (name === "fw" || name === "ask" || name === "deny") await page.selectOption(control, value);
    else await page.fill(control, value);
  }
}

function formState(page) {
  return page.evaluate((sel) => {
    const form = document.querySelector(sel);
    const error = form.querySelector(".form-error");
    const submit = form.querySelector("[data-submit]");
    return {
      error: error.hidden ? null : error.textContent,
      focus: document.activeElement && document.activeElement.getAttribute("name"),
      submit: submit.textContent,
      disabled: submit.disabled,
      password: form.elements.namedItem("password").value,
    };
  }, FORM);
}

const SENT = [
  {
    what: "test mode sends its kind alone, whatever the router fields hold",
    steps: [["name", "  Bench Core  "], ["fw", "mikrotik"], ["url", "https://10.0.0.1"], ["user", "admin"], ["password", "pw"], ["list", "q"], ["fw", "dry_run"]],
    name: "Bench Core",
    firewall: { kind: "dry_run" },
    thresholds: DEFAULT_TH,
  },
  {
    what: "MikroTik with empty optional fields: trimmed text, the password as typed, nulls",
    steps: [["name", "Lab"], ["fw", "mikrotik"], ["url", "  https://192.168.88.1  "], ["user", " admin "], ["password", "  s3 cret "]],
    name: "Lab",
    firewall: { kind: "mikrotik", url: "https://192.168.88.1", user: "admin", password: "  s3 cret ", cert_sha256: null, list: null },
    thresholds: DEFAULT_TH,
  },
  {
    what: "MikroTik with certificate and list, a password of blanks as typed",
    steps: [["name", "Lab"], ["fw", "mikrotik"], ["url", "https://r"], ["user", "u"], ["password", "  "], ["cert", " AB:CD "], ["list", " quarantine "], ["ask", "high"], ["deny", "high"]],
    name: "Lab",
    firewall: { kind: "mikrotik", url: "https://r", user: "u", password: "  ", cert_sha256: "AB:CD", list: "quarantine" },
    thresholds: { ask_from: "high", deny_from: "high" },
  },
  {
    what: "OpenWrt never carries a list, even one typed under MikroTik",
    steps: [["name", "Lab"], ["fw", "mikrotik"], ["list", "q"], ["fw", "openwrt"], ["url", "https://gw"], ["user", "root"], ["password", "pw"], ["ask", "low"], ["deny", "critical"]],
    name: "Lab",
    firewall: { kind: "openwrt", url: "https://gw", user: "root", password: "pw", cert_sha256: null },
    thresholds: { ask_from: "low", deny_from: "critical" },
  },
  {
    what: "OpenWrt with a certificate",
    steps: [["name", "Lab"], ["fw", "openwrt"], ["url", "https://gw"], ["user", "root"], ["password", "pw"], ["cert", "00ff"]],
    name: "Lab",
    firewall: { kind: "openwrt", url: "https://gw", user: "root", password: "pw", cert_sha256: "00ff" },
    thresholds: DEFAULT_TH,
  },
];

test("each firewall kind sends exactly its configuration object and the thresholds", async () => {
  const { page, problems, close } = await openSettings(pairedTable(dashboard(), { configure_core: { ok: "Lab" } }));
  for (const [i, c] of SENT.entries()) {
    await openForm(page);
    await fillForm(page, c.steps);
    await page.click(`${FORM} [data-submit]`);
    await page.waitForFunction((n) => window.__fake.calls.filter((x) => x.cmd === "configure_core").length === n, i + 1);
    const sent = (await callsOf(page, "configure_core"))[i];
    assert.deepEqual(sent, { name: c.name, firewall: c.firewall, thresholds: c.thresholds }, c.what);
    assert.deepEqual(Object.keys(sent.firewall), Object.keys(c.firewall), `${c.what}: key order`);
    await page.waitForSelector("#sheet", { state: "hidden" });
  }
  await assertClean(problems);
  await close();
});

test("the Enter key saves like the button; a saved form closes, thanks, re-reads the app and polls", async () => {
  const { page, problems, close } = await openSettings(pairedTable(dashboard(), { configure_core: { ok: "Renamed" } }));
  const infoBefore = (await callsOf(page, "app_info")).length;
  const pollsBefore = (await callsOf(page, "dashboard")).length;
  await toasts(page);
  await openForm(page);
  await page.fill(`${FORM} [name="name"]`, "Renamed");
  await page.press(`${FORM} [name="name"]`, "Enter");
  await page.waitForSelector("#sheet", { state: "hidden" });
  await page.waitForFunction((n) => window.__fake.calls.filter((c) => c.cmd === "dashboard").length > n, pollsBefore);
  assert.equal((await callsOf(page, "configure_core")).length, 1);
  assert.equal((await callsOf(page, "app_info")).length, infoBefore + 1);
  assert.deepEqual(await toasts(page), [["info", "Configuration saved: Renamed."]]);
  await assertClean(problems);
  await close();
});

const REFUSED = [
  { what: "a name of blanks", steps: [["name", "   "]], error: "Give the Core a name.", focus: "name" },
  { what: "a router without user", steps: [["name", "Lab"], ["fw", "mikrotik"], ["url", "https://r"], ["user", "  "]], error: "Type the router's address and user.", focus: "user" },
  { what: "a router without address or user", steps: [["name", "Lab"], ["fw", "openwrt"]], error: "Type the router's address and user.", focus: "url" },
  { what: "a router with only a user", steps: [["name", "Lab"], ["fw", "openwrt"], ["user", "root"]], error: "Type the router's address and user.", focus: "url" },
  { what: "a router without its password", steps: [["name", "Lab"], ["fw", "mikrotik"], ["url", "https://r"], ["user", "admin"]], error: "Type the router's password: the Core needs it to go on containing machines.", focus: "password" },
  { what: "asking above denying", steps: [["name", "Lab"], ["ask", "high"], ["deny", "medium"]], error: "Asking must start at a severity equal to or below denying.", focus: "ask" },
];

test("each check refuses with its text, focuses the field at fault and sends nothing", async () => {
  const { page, problems, close } = await openSettings(pairedTable(dashboard(), { configure_core: { ok: "Lab" } }));
  for (const c of REFUSED) {
    await openForm(page);
    await fillForm(page, c.steps);
    await page.click(`${FORM} [data-submit]`);
    const seen = await formState(page);
    assert.equal(seen.error, c.error, c.what);
    assert.equal(seen.focus, c.focus, c.what);
    assert.equal(seen.disabled, false, c.what);
    await page.keyboard.press("Escape");
    await page.waitForSelector("#sheet", { state: "hidden" });
  }
  assert.deepEqual(await callsOf(page, "configure_core"), []);
  await assertClean(problems);
  await close();
});

const FAILED = [
  { fail: "give the Core a name", shown: "Give the Core a name." },
  { fail: "the paired Core is not on this network", shown: "The paired Core is not on this network." },
  { fail: "a high finding must at least ask, and asking cannot start above denying", shown: "a high finding must at least ask, and asking cannot start above denying" },
  { fail: "<b>timed out</b> connecting to 10.0.0.1:7443", shown: "<b>timed out</b> connecting to 10.0.0.1:7443" },
];

test("a refused save shows the command's text, keeps every value and gives the button back", async () => {
  const { page, problems, close } = await openSettings(pairedTable(dashboard(), { configure_core: { fail: "x", hold: true } }));
  for (const c of FAILED) {
    await setAnswer(page, "configure_core", { fail: c.fail, hold: true });
    await openForm(page);
    await fillForm(page, [["name", "Lab"], ["fw", "openwrt"], ["url", "https://gw"], ["user", "root"], ["password", "hunter2 "]]);
    await page.click(`${FORM} [data-submit]`);
    const saving = await formState(page);
    assert.deepEqual([saving.submit, saving.disabled], ["Saving…", true], "while the call runs");
    await page.evaluate(() => window.__fake.letGo("configure_core"));
    await page.waitForFunction((sel) => !document.querySelector(sel).querySelector(".form-error").hidden, FORM);
    const seen = await formState(page);
    assert.deepEqual(seen, { error: c.shown, focus: null, submit: "Save", disabled: false, password: "hunter2 " }, c.fail);
    assert.equal(await page.$$eval(`${FORM} b`, (n) => n.length), 0);
    assert.equal(await page.isVisible("#sheet"), true);
    await page.keyboard.press("Escape");
    await page.waitForSelector("#sheet", { state: "hidden" });
  }
  await assertClean(problems);
  await close();
});

function passwordsInPage(page) {
  return page.evaluate(() => ({
    forms: document.querySelectorAll("#sheet form").length,
    secrets: [...document.querySelectorAll('input[type="password"]')].map((i) => i.value).filter((v) => v !== ""),
  }));
}

test("the router secret leaves the page with the form, saved or dismissed", async () => {
  const { page, problems, close } = await openSettings(pairedTable(dashboard(), { configure_core: { ok: "Lab" } }));
  const router = [["name", "Lab"], ["fw", "mikrotik"], ["url", "https://r"], ["user", "u"], ["password", "hunter2"]];
  for (const leave of ["save", "Escape", "close button", "failed save, then dismissed"]) {
    if (leave.startsWith("failed")) await setAnswer(page, "configure_core", { fail: "request timed out" });
    await openForm(page);
    await fillForm(page, router);
    if (leave === "Escape") await page.keyboard.press("Escape");
    else if (leave === "close button") await page.click("#sheet-close");
    else {
      await page.click(`${FORM} [data-submit]`);
      if (leave !== "save") {
        await page.waitForSelector(`${FORM} .form-error:not([hidden])`);
        await page.keyboard.press("Escape");
      }
    }
    await page.waitForSelector("#sheet", { state: "hidden" });
    assert.deepEqual(await passwordsInPage(page), { forms: 0, secrets: [] }, leave);
  }
  await assertClean(problems);
  await close();
});

// What the form shows when it opens; router: whether the router's fields show.
function formOpened(page) {
  return page.evaluate((sel) => {
    const form = document.querySelector(sel);
    const f = form.elements;
    return {
      name: f.namedItem("name").value,
      fw: f.namedItem("fw").value,
      url: f.namedItem("url").value,
      router: !form.querySelector(".router").hidden,
      note: form.querySelector("[data-fw-note]").textContent,
      ask: f.namedItem("ask").value,
      deny: f.namedItem("deny").value,
      skip: form.querySelector("[data-skip]").hidden,
    };
  }, FORM);
}

const OPENED = [
  { what: "the Core's own thresholds", th: { ask_from: "low", deny_from: "critical" }, form: ["low", "critical"], card: "Asks from Low · denies from Critical only" },
  { what: "ask from critical is not offered", th: { ask_from: "critical", deny_from: "critical" }, form: ["medium", "critical"], card: "Asks from Critical only · denies from Critical only" },
  { what: "an unknown severity", th: { ask_from: "high", deny_from: "extreme" }, form: ["high", "high"], card: "Asks from High · denies from High" },
  { what: "no thresholds in the status", th: null, form: ["medium", "high"], card: "Asks from Medium · denies from High" },
];

test("the form opens in the Core's test mode with its name and the thresholds in force", async () => {
  const { page, problems, close } = await openSettings();
  for (const c of OPENED) {
    await setAnswer(page, "dashboard", { ok: dashboard({ status: status({ thresholds: c.th }) }) });
    await page.evaluate(() => window.__fake.poll());
    assert.equal(await page.textContent("#set-thresholds"), c.card, c.what);
    await openForm(page);
    assert.deepEqual(await formOpened(page), {
      name: "Lab Core",
      fw: "dry_run",
      url: "",
      router: false,
      note: "In test mode ZELK decides and records, but cuts nothing on your network.",
      ask: c.form[0],
      deny: c.form[1],
      skip: true,
    }, c.what);
    await page.keyboard.press("Escape");
    await page.waitForSelector("#sheet", { state: "hidden" });
  }
  await assertClean(problems);
  await close();
});

const MINE = appInfo({ id: "5c".repeat(32), fingerprint: CORE_FP, name: "Mine" });
const MIKROTIK_NOTE = "ZELK asks RouterOS to take the machine off the network.";

const TRUTH = [
  {
    what: "a MikroTik Core renamed elsewhere",
    info: MINE,
    st: { name: "Renamed elsewhere 2", firewall: "mikrotik https://192.168.88.1" },
    opened: { name: "Renamed elsewhere 2", fw: "mikrotik", url: "https://192.168.88.1", router: true, note: MIKROTIK_NOTE },
  },
  {
    what: "an OpenWrt Core",
    info: MINE,
    st: { firewall: "openwrt https://gw.lan:8443" },
    opened: { name: "Lab Core", fw: "openwrt", url: "https://gw.lan:8443", router: true, note: "ZELK asks OpenWrt to take the machine off the network." },
  },
  {
    what: "a Core in test mode, paired without the wizard's form",
    info: appInfo({ id: "5c".repeat(32), fingerprint: CORE_FP, name: null }),
    st: { name: "Bench", firewall: "dry_run" },
    opened: { name: "Bench", fw: "dry_run", url: "", router: false, note: "In test mode ZELK decides and records, but cuts nothing on your network." },
  },
  {
    what: "a status without name or firewall",
    info: MINE,
    st: { name: null, firewall: undefined },
    opened: { name: "Mine", fw: "", url: "", router: false, note: "This app does not know which firewall the Core uses now: choose the one it should use." },
  },
  {
    what: "a firewall label the form does not know",
    info: MINE,
    st: { firewall: "pfsense https://fw" },
    opened: { name: "Lab Core", fw: "", url: "", router: false, note: "This app does not know which firewall the Core uses now: choose the one it should use." },
  },
];

test("the form opens on the Core's name and back end, and sends another back end only when chosen", async () => {
  for (const c of TRUTH) {
    const board = dashboard({ status: status(c.st) });
    const { page, problems, close } = await openSettings({ ...pairedTable(board, { configure_core: { ok: "Saved" } }), app_info: { ok: c.info } });
    await openForm(page);
    const { name, fw, url, router, note } = await formOpened(page);
    assert.deepEqual({ name, fw, url, router, note }, c.opened, c.what);
    // The name alone changed: a router needs its user and secret again, an unknown back end a choice.
    await page.fill(`${FORM} [name="name"]`, "Renamed");
    await page.click(`${FORM} [data-submit]`);
    const expected = { mikrotik: ["Type the router's address and user.", "user"], openwrt: ["Type the router's address and user.", "user"], "": ["Choose the firewall.", "fw"] }[c.opened.fw];
    if (expected) {
      const refused = await formState(page);
      assert.deepEqual([refused.error, refused.focus], expected, c.what);
      assert.deepEqual(await callsOf(page, "configure_core"), [], c.what);
    } else {
      await page.waitForSelector("#sheet", { state: "hidden" });
      assert.deepEqual((await callsOf(page, "configure_core"))[0].firewall, { kind: "dry_run" }, c.what);
    }
    await assertClean(problems);
    await close();
  }
});

test("keeping the router takes its secret again; switching to test mode says what stops", async () => {
  const board = dashboard({ status: status({ firewall: "mikrotik https://192.168.88.1" }) });
  for (const lang of ["en", "es"]) {
    const { page, problems, close } = await openSettings(pairedTable(board, { configure_core: { ok: "Renamed" } }), { storage: { "zelk.lang": lang } });
    await openForm(page);
    await page.fill(`${FORM} [name="name"]`, "Renamed");
    await page.fill(`${FORM} [name="user"]`, "admin");
    await page.click(`${FORM} [data-submit]`);
    const refused = await formState(page);
    assert.deepEqual([refused.error, refused.focus], [
      lang === "en" ? "Type the router's password: the Core needs it to go on containing machines." : "Escribe la contraseña del router: el Core la necesita para seguir aislando equipos.",
      "password",
    ]);
    await page.selectOption(`${FORM} [name="fw"]`, "dry_run");
    assert.equal((await formOpened(page)).note, lang === "en"
      ? "In test mode machines will no longer be contained: ZELK decides and records, but cuts nothing on your network."
      : "En modo prueba los equipos ya no se aislarán: ZELK decide y registra, pero no corta nada en tu red.");
    await page.selectOption(`${FORM} [name="fw"]`, "mikrotik");
    await page.fill(`${FORM} [name="password"]`, "hunter2");
    await page.click(`${FORM} [data-submit]`);
    await page.waitForSelector("#sheet", { state: "hidden" });
    assert.deepEqual((await callsOf(page, "configure_core"))[0].firewall,
      { kind: "mikrotik", url: "https://192.168.88.1", user: "admin", password: "hunter2", cert_sha256: null, list: null });
    assert.deepEqual(await passwordsInPage(page), { forms: 0, secrets: [] });
    await assertClean(problems);
    await close();
  }
});

test("the firewall choice shows its own fields and note", async () => {
  const { page, close } = await openSettings();
  await openForm(page);
  const rows = [];
  for (const kind of ["mikrotik", "openwrt", "dry_run"]) {
    await page.selectOption(`${FORM} [name="fw"]`, kind);
    rows.push(await page.evaluate((sel) => {
      const form = document.querySelector(sel);
      return [form.querySelector(".router").hidden, form.querySelector('[data-only="mikrotik"]').hidden, form.querySelector("[data-fw-note]").textContent];
    }, FORM));
  }
  assert.deepEqual(rows, [
    [false, false, "ZELK asks RouterOS to take the machine off the network."],
    [false, true, "ZELK asks OpenWrt to take the machine off the network."],
    [true, true, "In test mode ZELK decides and records, but cuts nothing on your network."],
  ]);
  await close();
});

const FACTS = [
  {
    what: "the Core's status",
    info: appInfo(),
    board: dashboard({ status: status({ name: "Bench", firewall: "mikrotik", events: 12345 }) }),
    shown: ["Bench", CORE_FP, "mikrotik", "Asks from Medium · denies from High", "12.3K"],
  },
  {
    what: "a status without name, firewall or events",
    info: appInfo({ id: "5c".repeat(32), fingerprint: CORE_FP, name: "Remembered" }),
    board: dashboard({ status: status({ name: null, firewall: undefined, events: undefined }) }),
    shown: ["Remembered", CORE_FP, "no data", "Asks from Medium · denies from High", "–"],
  },
  {
    what: "a Core out of reach from the start",
    info: appInfo({ id: "5c".repeat(32), fingerprint: CORE_FP, name: null }),
    board: dashboard({ reachable: false, error: "request timed out", status: null, identity_matches: null }),
    shown: ["ZELK Core", CORE_FP, "no data", "Asks from Medium · denies from High", "–"],
  },
];

test("the Core card shows what the Core reports, with a fallback for each missing fact", async () => {
  for (const c of FACTS) {
    const { page, problems, close } = await openSettings({ app_info: { ok: c.info }, dashboard: { ok: c.board } });
    const seen = await page.evaluate(() =>
      ["set-core-name", "set-core-fp", "set-firewall", "set-thresholds", "set-events", "device-fp", "version"].map((id) => document.getElementById(id).textContent));
    assert.deepEqual(seen, [...c.shown, DEVICE_FP, "v0.1.2"], c.what);
    await assertClean(problems);
    await close();
  }
});

test("names and labels from the Core are shown as text", async () => {
  const board = dashboard({ status: status({ name: MARKUP, firewall: MARKUP }) });
  const { page, problems, close } = await openSettings(pairedTable(board, { configure_core: { ok: MARKUP } }));
  await toasts(page);
  await openForm(page);
  await page.fill(`${FORM} [name="name"]`, MARKUP);
  await page.selectOption(`${FORM} [name="fw"]`, "dry_run");
  await page.click(`${FORM} [data-submit]`);
  await page.waitForSelector("#sheet", { state: "hidden" });
  const seen = await page.evaluate(() => ({
    name: document.getElementById("set-core-name").textContent,
    firewall: document.getElementById("set-firewall").textContent,
  }));
  assert.deepEqual(seen, { name: MARKUP, firewall: MARKUP });
  await assertShownAsText(page);
  assert.deepEqual(await toasts(page), [["info", `Configuration saved: ${MARKUP}.`]]);
  assert.deepEqual((await callsOf(page, "configure_core"))[0].name, MARKUP);
  await assertClean(problems);
  await close();
});

test("forgetting the Core: cancel sends nothing, a failure keeps everything, success clears and re-reads", async () => {
  const { page, problems, close } = await openSettings(pairedTable(dashboard(), { forget_core: { fail: "permission denied" }, discover: { ok: [] } }));
  await page.click("#change-core");
  await page.waitForSelector("#sheet");
  assert.equal(await page.textContent("#sheet-title"), "Forget this Core?");
  await page.click("#sheet-actions .pill.ghost");
  await page.waitForSelector("#sheet", { state: "hidden" });
  assert.deepEqual(await callsOf(page, "forget_core"), []);

  await toasts(page);
  await page.click("#change-core");
  await page.click("#sheet-actions .pill.primary");
  await page.waitForFunction(() => window.__toastLog.length > 0);
  assert.deepEqual(await toasts(page), [["error", "permission denied"]]);
  assert.equal(await page.textContent("#set-core-name"), "Lab Core");
  assert.equal((await callsOf(page, "app_info")).length, 1);

  await setAnswer(page, "forget_core", { ok: null });
  await setAnswer(page, "app_info", { ok: appInfo(null) });
  await page.click("#change-core");
  await page.click("#sheet-actions .pill.primary");
  await page.waitForFunction(() => window.__fake.calls.filter((c) => c.cmd === "app_info").length === 2);
  const order = await page.evaluate(() => window.__fake.calls.map((c) => c.cmd).filter((c) => c === "forget_core" || c === "app_info"));
  assert.deepEqual(order, ["app_info", "forget_core", "forget_core", "app_info"]);
  await page.waitForSelector("#wizard", { state: "visible" });
  const wizard = await page.evaluate(() => ({
    step: [...document.querySelectorAll("#wizard section.step")].filter((n) => !n.hidden).map((n) => n.dataset.step),
    inert: document.getElementById("app").inert,
  }));
  assert.deepEqual(wizard, { step: ["find"], inert: true });
  await assertClean(problems);
  await close();
});

function looks(page) {
  return page.evaluate(() => ({
    theme: document.documentElement.dataset.theme,
    pressed: [...document.querySelectorAll("#theme-seg [aria-pressed=true], #lang-seg [aria-pressed=true]")].map((b) => b.dataset.themeChoice || b.dataset.langChoice),
    lang: document.documentElement.lang,
  }));
}

test("theme and language choices are stored and come back on the next start", async () => {
  const { page, problems, close } = await openSettings(pairedTable(), { storage: undefined, colorScheme: "dark", language: "es-ES" });
  assert.deepEqual(await looks(page), { theme: "dark", pressed: ["auto", "es"], lang: "es" }, "auto follows a dark system");
  await page.emulateMedia({ colorScheme: "light" });
  await page.waitForFunction(() => document.documentElement.dataset.theme === "light");

  await page.click('#theme-seg [data-theme-choice="dark"]');
  await page.click('#lang-seg [data-lang-choice="en"]');
  await page.emulateMedia({ colorScheme: "light" });
  assert.deepEqual(await looks(page), { theme: "dark", pressed: ["dark", "en"], lang: "en" }, "a fixed choice no longer follows the system");
  assert.deepEqual(await page.evaluate(() => [localStorage.getItem("zelk.theme"), localStorage.getItem("zelk.lang")]), ["dark", "en"]);
  assert.equal(await page.textContent("#h-set-look"), "Appearance");

  await page.reload();
  await page.waitForFunction(() => (window.__fake.settled.dashboard || 0) > 0);
  assert.deepEqual(await looks(page), { theme: "dark", pressed: ["dark", "en"], lang: "en" }, "after a restart");
  await assertClean(problems);
  await close();
});

// Storage that is there but refuses every read and write.
function refuseStorage() {
  for (const name of ["getItem", "setItem"]) {
    Storage.prototype[name] = () => {
      throw new DOMException("storage refused", "SecurityError");
    };
  }
}

test("without storage the defaults hold and a choice still works for the session", async () => {
  const opened = await env.open({ path: SETTINGS, language: "es-ES", init: `(${refuseStorage})();${shellScript(pairedTable())}` });
  const { page, problems, close } = opened;
  await page.waitForFunction(() => (window.__fake.settled.dashboard || 0) > 0);
  assert.deepEqual(await looks(page), { theme: "light", pressed: ["auto", "es"], lang: "es" });
  await page.click('#theme-seg [data-theme-choice="dark"]');
  await page.click('#lang-seg [data-lang-choice="en"]');
  assert.deepEqual(await looks(page), { theme: "dark", pressed: ["dark", "en"], lang: "en" });
  await assertClean(problems);
  await close();
});

function contrast(a, b) {
  const lum = (rgb) => {
    const [r, g, b2] = rgb.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number).map((v) => {
      const c = v / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b2;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

test("fields: placeholders readable in both themes, focus shown under forced colours", async () => {
  const { page, problems, close } = await openSettings();
  await openForm(page);
  await page.selectOption(`${FORM} [name="fw"]`, "mikrotik");
  for (const theme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme: theme });
    await page.waitForFunction((th) => document.documentElement.dataset.theme === th, theme);
    const pairs = await page.evaluate((sel) =>
      ["name", "url", "cert", "list"].map((name) => {
        const input = document.querySelector(sel).elements.namedItem(name);
        return [name, getComputedStyle(input, "::placeholder").color, getComputedStyle(input).backgroundColor];
      }), FORM);
    for (const [name, ink, ground] of pairs) {
      assert.ok(contrast(ink, ground) >= 4.5, `${theme} ${name}: ${ink} on ${ground}`);
    }
  }
  await page.emulateMedia({ forcedColors: "active" });
  for (const name of ["name", "fw", "url", "password", "ask"]) {
    await page.focus(`${FORM} [name="${name}"]`);
    const outline = await page.evaluate(() => {
      const cs = getComputedStyle(document.activeElement);
      return [cs.outlineStyle, parseFloat(cs.outlineWidth)];
    });
    assert.ok(outline[0] !== "none" && outline[1] >= 2, `${name}: ${outline}`);
  }
  await assertClean(problems);
  await close();
});

test("on the sample back end: a saved configuration shows in the Core card", async () => {
  const { page, problems, close } = await env.open({ path: `index.html?s=normal&lang=en#/settings` });
  await page.waitForFunction(() => document.getElementById("set-firewall").textContent !== "");
  assert.deepEqual(await page.evaluate(() => ["set-core-name", "set-firewall", "set-thresholds"].map((id) => document.getElementById(id).textContent)),
    ["Lab Core", "dry-run", "Asks from Medium · denies from High"]);
  await openForm(page);
  await fillForm(page, [["name", " Bench "], ["fw", "mikrotik"], ["url", "https://192.168.88.1"], ["user", "admin"], ["password", "pw"], ["ask", "low"], ["deny", "critical"]]);
  await page.click(`${FORM} [data-submit]`);
  await page.waitForSelector("#sheet", { state: "hidden" });
  await page.waitForFunction(() => document.getElementById("set-firewall").textContent === "mikrotik");
  assert.deepEqual(await page.evaluate(() => ["set-core-name", "set-thresholds", "core-name"].map((id) => document.getElementById(id).textContent)),
    ["Bench", "Asks from Low · denies from Critical only", "Bench"]);
  assert.deepEqual(await passwordsInPage(page), { forms: 0, secrets: [] });
  await assertClean(problems);
  await close();
});
