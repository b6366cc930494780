// The machines view: the search over every identifier, the count line, the
// order, the cards with their conflict texts and notes, and the three actions
// with their confirmations, failures and disabled states.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useEnv } from "./harness.mjs";
import {
  MARKUP, assertClean, assertShownAsText, callsOf, dashboard, eventSummary, hostRecord, nic, openBooted, openOnFake, pairedTable,
  setAnswer, toasts,
} from "./fake-shell.mjs";

const env = useEnv();

const EN = { "zelk.lang": "en" };
const HOSTS = "index.html#/hosts";
const NOW = Date.now();

let serial = 0;
function host(fields) {
  serial++;
  const n = String(serial).padStart(2, "0");
  return hostRecord(`10.0.2.${serial}`, `host-${n}`, {
    id: `${n}`.repeat(32),
    fingerprint: `${n}${n}-0000-0000-00${n}`,
    last_seen_ms: NOW - 4000,
    hwid: `${n}`.repeat(16),
    mac: `3c:22:fb:00:00:${n}`,
    ...fields,
  });
}

const laptop = host({
  hostname: "dev-laptop",
  address: "10.0.0.7",
  fingerprint: "aaaa-1111-2222-3333",
  mac: "3c:22:fb:01:02:03",
  hwid: "0123456789abcdef0123456789abcdef",
  nics: [
    nic("enp3s0", "3c:22:fb:01:02:03", false),
    nic("virbr0", "52:54:00:aa:bb:cc", true),
  ],
});
const beta = host({ hostname: "Beta-tower", fingerprint: "bbbb-4444-5555-6666", os: "windows", mac: null });
const alpha = host({ hostname: "alpha", os: "freebsd" });
const runner = host({ hostname: "ci-runner", address: "10.0.0.12", approved: false, hwid: "" });
const unnamed = host({ hostname: "", address: "10.0.0.31", connected: false });
const mail = host({ hostname: "mail", contained: true });
const zeta = host({ hostname: "zeta", contained: true, approved: false, connected: false });
const dupFirst = host({ hostname: "dup", connected: false, address: "10.0.1.1" });
const dupSecond = host({ hostname: "dup", connected: false, address: "10.0.1.2" });
const FLEET = [laptop, beta, zeta, alpha, dupFirst, runner, unnamed, mail, dupSecond];

// Options: clock (a paused fake clock at this time that the test moves).
async function openHosts(board, extra = {}, { clock } = {}) {
  const table = pairedTable(board, extra);
  const opened = clock === undefined
    ? await openOnFake(env, table, { path: HOSTS, storage: EN })
    : await openBooted(env, table, { path: HOSTS, storage: EN, clock, countChart: false });
  await opened.page.waitForFunction(() => (window.__fake.settled.dashboard || 0) > 0);
  await opened.page.evaluate(() => {
    window.__fake.paused = true;
  });
  return opened;
}

function shownNames(page) {
  return page.$$eval("#host-list .host .host-name", (names) => names.map((n) => n.textContent));
}

function viewState(page) {
  return page.evaluate(() => ({
    count: document.getElementById("host-count").textContent,
    empty: document.getElementById("hosts-empty").hidden ? null : document.getElementById("hosts-empty").textContent,
  }));
}

test("machines come contained first, then awaiting approval, connected and the rest, by name", async () => {
  const { page, problems, close } = await openHosts(dashboard({ hosts: FLEET }));
  const order = await page.$$eval("#host-list .host", (cards) =>
    cards.map((c) => [c.querySelector(".host-name").textContent, c.querySelector(".ids dd").textContent, c.className, c.querySelector(".chip").className]));
  assert.deepEqual(order, [
    ["mail", mail.address, "host is-contained", "chip contain"],
    ["zeta", zeta.address, "host is-contained is-pending", "chip contain"],
    ["ci-runner", "10.0.0.12", "host is-pending", "chip pending"],
    ["alpha", alpha.address, "host", "chip connected"],
    ["Beta-tower", beta.address, "host", "chip connected"],
    ["dev-laptop", "10.0.0.7", "host", "chip connected"],
    ["10.0.0.31", "10.0.0.31", "host", "chip offline"],
    ["dup", "10.0.1.1", "host", "chip offline"],
    ["dup", "10.0.1.2", "host", "chip offline"],
  ]);
  await assertClean(problems);
  await close();
});

const SEARCHES = [
  { typed: "", found: ["mail", "zeta", "ci-runner", "alpha", "Beta-tower", "dev-laptop", "10.0.0.31", "dup", "dup"] },
  { typed: "dev-lap", found: ["dev-laptop"] },
  { typed: "10.0.0.12", found: ["ci-runner"] },
  { typed: "10.0.0.31", found: ["10.0.0.31"] },
  { typed: "3C:22:FB:01", found: ["dev-laptop"] },
  { typed: "89abcdef0123", found: ["dev-laptop"] },
  { typed: "bbbb-4444", found: ["Beta-tower"] },
  { typed: "FREEBSD", found: ["alpha"] },
  { typed: "virbr0", found: ["dev-laptop"] },
  { typed: "52:54:00:aa", found: ["dev-laptop"] },
  { typed: "   zeta  ", found: ["zeta"] },
  { typed: "3c-22-fb-01", found: [] },
  { typed: laptop.id.slice(0, 20), found: [] },
];

test("the search finds a machine by each identifier, never by its key id, and counts all", async () => {
  const { page, problems, close } = await openHosts(dashboard({ hosts: FLEET }));
  for (const c of SEARCHES) {
    await page.fill("#host-filter", c.typed);
    assert.deepEqual(await shownNames(page), c.found, `search "${c.typed}"`);
    assert.deepEqual(await viewState(page), {
      count: "5 of 9 connected · 2 awaiting approval",
      empty: c.found.length ? null : "No machine matches this search.",
    }, `search "${c.typed}"`);
  }
  await assertClean(problems);
  await close();
});

const COUNTS = [
  { what: "no machines", hosts: [], count: "" },
  { what: "five, four connected, two awaiting", hosts: [laptop, runner, zeta, alpha, beta], count: "4 of 5 connected · 2 awaiting approval" },
  { what: "one awaiting", hosts: [laptop, runner, unnamed], count: "2 of 3 connected · 1 awaiting approval" },
  { what: "all approved", hosts: [laptop, unnamed], count: "1 of 2 connected" },
];
const NONE = "No machine has connected to this Core yet. Install the daemon on a machine and it shows up here.";

test("the count line counts connected and waiting machines", async () => {
  const { page, problems, close } = await openHosts(dashboard({ reachable: false, error: "request timed out", status: null }));
  assert.deepEqual(await viewState(page), { count: "", empty: NONE }, "out of reach from the start");
  for (const c of COUNTS) {
    await setAnswer(page, "dashboard", { ok: dashboard({ hosts: c.hosts }) });
    await page.evaluate(() => window.__fake.poll());
    assert.deepEqual(await viewState(page), { count: c.count, empty: c.hosts.length ? null : NONE }, c.what);
  }
  await assertClean(problems);
  await close();
});

const CONFLICTS = [
  {
    raw: "aaaa-1111 reports the HWID of bbbb-2222: the same machine with a new daemon key",
    shown: "aaaa-1111 reports the machine of bbbb-2222: the same computer with a new daemon key. Compare the HWID before approving.",
  },
  {
    raw: "cccc-3333 reports another HWID than it was approved with: its key may have been copied to another machine",
    shown: "cccc-3333 reports a different HWID than the approved one: its key may have been copied to another machine.",
  },
  { raw: "aaaa-1111 reports the HWID of bbbb-2222: the same machine with a new daemon key today" },
  { raw: "two words reports the HWID of bbbb-2222: the same machine with a new daemon key" },
  { raw: "aaaa-1111 reports the HWID of {b}: the same machine with a new daemon key", shown: "aaaa-1111 reports the machine of {b}: the same computer with a new daemon key. Compare the HWID before approving." },
  { raw: "cccc-3333 claims another HWID than it was approved with: its key may have been copied to another machine" },
  { raw: `${MARKUP} reports another HWID` },
];

test("a known conflict is translated, any other shown as written; either blocks approval", async () => {
  const hosts = CONFLICTS.map((c, i) => host({ hostname: `c${i}`, approved: false, conflict: c.raw }));
  hosts.push(host({ hostname: "c9", approved: false, conflict: "" }));
  const { page, problems, close } = await openHosts(dashboard({ hosts }));
  const cards = await page.$$eval("#host-list .host", (list) =>
    list.map((c) => ({
      notes: [...c.querySelectorAll(".host-note.warn.bad")].map((n) => n.textContent),
      approve: c.querySelector(".host-actions .pill.primary").disabled,
    })));
  const expected = CONFLICTS.map((c) => ({ notes: [c.shown || c.raw], approve: true }));
  expected.push({ notes: [], approve: false });
  assert.deepEqual(cards, expected);
  await assertShownAsText(page);
  await assertClean(problems);
  await close();
});

const VMS = [
  { nics: ["w", "x", "y", "z"], note: "w, x, y, …" },
  { nics: ["w", "x", "y"], note: "w, x, y" },
  { nics: ["w", "-real", "x"], note: "w, x" },
  { nics: ["-real"], note: null },
];

test("a card shows the identifiers, hypervisor adapters and activity of its machine", async () => {
  const now = Date.now();
  const old = now - 2 * 86400000;
  const events = [
    { seq: 1, timestamp_ms: old, kind: "decision", decision: "deny", host: laptop.address },
    { seq: 2, timestamp_ms: now - 1000, kind: "decision", decision: "allow", host: laptop.address },
    { seq: 3, timestamp_ms: now - 900, kind: "alert", decision: "deny", host: laptop.address },
    { seq: 4, timestamp_ms: now - 800, kind: "decision", decision: "allow", host: runner.address },
    { seq: 5, timestamp_ms: now - 700, kind: "decision", decision: "deny", host: null },
  ].map(eventSummary);
  const seenLaptop = { ...laptop, last_seen_ms: now - 2 * 3600000 };
  const bare = host({ hostname: "bare", mac: null, hwid: "", nics: undefined, os: "windows", last_seen_ms: now - 5 * 3600000 });
  const vmHosts = VMS.map((c, i) => host({
    hostname: `vm${i}`,
    nics: c.nics.map((name) => nic(name.replace("-", ""), "02:00:00:00:00:01", !name.startsWith("-"))),
  }));
  const { page, problems, close } = await openHosts(dashboard({ hosts: [seenLaptop, bare, ...vmHosts], events }));
  const cards = await page.$$eval("#host-list .host", (list) =>
    Object.fromEntries(list.map((c) => [c.querySelector(".host-name").textContent, {
      fp: c.querySelector(".host-title code.fp").textContent,
      ids: [...c.querySelectorAll(".ids > div")].map((row) => [row.querySelector("dt").textContent, row.querySelector("dd").textContent, row.querySelector("dd").className, row.title]),
      vm: [...c.querySelectorAll(".host-note.warn:not(.bad)")].map((n) => n.textContent),
      stats: c.querySelector("p.meta").textContent,
    }])));
  assert.deepEqual(cards["dev-laptop"], {
    fp: "aaaa-1111-2222-3333",
    ids: [
      ["IP", "10.0.0.7", "", ""],
      ["MAC", "3c:22:fb:01:02:03", "", "Observed by the Core in its neighbour table"],
      ["HWID", "01234567…cdef", "", "Reported by the daemon, bound to its key: 0123456789abcdef0123456789abcdef"],
    ],
    vm: ["Hypervisor adapters (virbr0): this machine is a VM or runs VMs. A bridged VM has its own IP and MAC and is not contained with this machine."],
    stats: "linux · 2 calls · 2 denied · seen 2 h ago",
  });
  assert.deepEqual(cards.bare.ids, [
    ["IP", bare.address, "", ""],
    ["MAC", "not on this local network", "muted", "Observed by the Core in its neighbour table"],
    ["HWID", "no machine id", "muted", ""],
  ]);
  assert.deepEqual(cards.bare.vm, []);
  assert.equal(cards.bare.stats, "windows · 0 calls · 0 denied · seen 5 h ago");
  VMS.forEach((c, i) => {
    const vm = cards[`vm${i}`].vm;
    assert.deepEqual(vm.map((text) => /\((.*)\)/.exec(text)[1]), c.note === null ? [] : [c.note], c.nics.join(" "));
  });
  await assertClean(problems);
  await close();
});

function buttons(page) {
  return page.$$eval("#host-list .host", (list) =>
    Object.fromEntries(list.map((c) => [c.querySelector(".host-name").textContent,
      [...c.querySelectorAll(".host-actions button")].map((b) => `${b.textContent}${b.disabled ? " (off)" : ""}`)])));
}

test("actions offered per machine, and every one disabled while the data is stale", async () => {
  const hosts = [laptop, runner, mail, zeta, unnamed];
  const { page, problems, close } = await openHosts(dashboard({ hosts }));
  assert.deepEqual(await buttons(page), {
    "dev-laptop": ["Identify"],
    "ci-runner": ["Identify", "Approve"],
    mail: ["Identify", "Release"],
    zeta: ["Identify (off)", "Approve (off)", "Release"],
    "10.0.0.31": ["Identify (off)"],
  });
  await setAnswer(page, "dashboard", { fail: "the paired Core is not on this network" });
  await page.evaluate(() => window.__fake.poll());
  assert.equal(await page.evaluate(() => document.body.classList.contains("stale")), true);
  assert.deepEqual(await buttons(page), {
    "dev-laptop": ["Identify (off)"],
    "ci-runner": ["Identify (off)", "Approve (off)"],
    mail: ["Identify (off)", "Release (off)"],
    zeta: ["Identify (off)", "Approve (off)", "Release (off)"],
    "10.0.0.31": ["Identify (off)"],
  });
  assert.equal((await viewState(page)).count, "3 of 5 connected · 2 awaiting approval");
  await assertClean(problems);
  await close();
});

function card(page, name) {
  return page.locator("#host-list .host").filter({ has: page.locator(".host-name", { hasText: name }) });
}


test("Identify: off (busy) while sent, then reads Sent, and comes back after four seconds", async () => {
  const { page, problems, close } = await openHosts(dashboard({ hosts: [laptop, runner] }), { identify_host: { ok: null, hold: true } });
  const polls = (await callsOf(page, "dashboard")).length;
  const button = card(page, "dev-laptop").locator("button", { hasText: "Identify" });
  await button.click();
  assert.equal(await button.getAttribute("aria-disabled"), "true", "while the call runs");
  // Read the button as the toast appears, well before its four seconds are up.
  const atToast = await page.evaluate(() => new Promise((resolve) => {
    const named = [...document.querySelectorAll("#host-list .host")].find((c) => c.querySelector(".host-name").textContent === "dev-laptop");
    const btn = named.querySelector(".host-actions button");
    new MutationObserver((_, observer) => {
      observer.disconnect();
      resolve([btn.textContent, btn.getAttribute("aria-disabled") === "true", document.getElementById("toasts").textContent]);
    }).observe(document.getElementById("toasts"), { childList: true });
    window.__fake.letGo("identify_host");
  }));
  assert.deepEqual(atToast, ["Sent", true, "Notice sent to dev-laptop. Look for fingerprint aaaa-1111-2222-3333 on its screen."]);
  const sent = card(page, "dev-laptop").locator(".host-actions button").first();
  await page.waitForFunction(() => {
    const named = [...document.querySelectorAll("#host-list .host")].find((c) => c.querySelector(".host-name").textContent === "dev-laptop");
    return named.querySelector(".host-actions button").textContent === "Identify";
  }, null, { timeout: 15000 });
  assert.deepEqual([await sent.isDisabled(), await sent.getAttribute("aria-disabled")], [false, null]);
  assert.deepEqual(await callsOf(page, "identify_host"), [{ host: laptop.id }]);

  await setAnswer(page, "identify_host", { fail: "this app is not paired with a Core" });
  await card(page, "ci-runner").locator("button", { hasText: "Identify" }).click();
  await page.waitForSelector("#toasts .toast.error");
  assert.equal(await page.textContent("#toasts .toast.error"), "This app is not paired with a Core.");
  assert.equal((await callsOf(page, "dashboard")).length, polls, "no poll follows an Identify");
  await assertClean(problems);
  await close();
});

const ORDERS = [
  {
    what: "approve a machine without HWID",
    machine: "ci-runner", button: "Approve", answer: { ok: null }, choose: "confirm",
    title: "Approve ci-runner?", command: "approve_host", args: { host: runner.id, hwid: "" },
    toast: ["info", "ci-runner approved."],
  },
  {
    what: "approve refused by the Core",
    machine: "ci-runner", button: "Approve", answer: { fail: "unknown host" }, choose: "confirm",
    title: "Approve ci-runner?", command: "approve_host", args: { host: runner.id, hwid: "" },
    toast: ["error", "unknown host"],
  },
  { what: "approve cancelled", machine: "ci-runner", button: "Approve", choose: "cancel", title: "Approve ci-runner?", command: "approve_host" },
  {
    what: "release sends the address",
    machine: "mail", button: "Release", answer: { ok: null }, choose: "confirm",
    title: "Release mail?", command: "release_host", args: { host: mail.address },
    toast: ["info", "mail released."],
  },
  {
    what: "release out of reach",
    machine: "mail", button: "Release", answer: { fail: "the paired Core is not on this network" }, choose: "confirm",
    title: "Release mail?", command: "release_host", args: { host: mail.address },
    toast: ["error", "The paired Core is not on this network."],
  },
  { what: "release dismissed", machine: "mail", button: "Release", choose: "Escape", title: "Release mail?", command: "release_host" },
];

test("Approve and Release ask first, send the machine's own identifier, tell the outcome and poll", async () => {
  // On a paused clock: an order that no one confirmed must not be sent, however late.
  const { page, problems, close } = await openHosts(dashboard({ hosts: [runner, mail] }), {}, { clock: Date.now() });
  for (const c of ORDERS) {
    await setAnswer(page, c.command, c.answer || { fail: "not expected" });
    await toasts(page);
    const sentBefore = (await callsOf(page, c.command)).length;
    const pollsBefore = (await callsOf(page, "dashboard")).length;
    await card(page, c.machine).locator("button", { hasText: c.button }).click();
    await page.waitForSelector("#sheet");
    const sheet = await page.evaluate(() => ({
      title: document.getElementById("sheet-title").textContent,
      rows: document.querySelectorAll("#sheet-body .sheet-facts dl.kv.compact > div").length,
    }));
    assert.deepEqual(sheet, { title: c.title, rows: 3 }, c.what);
    if (c.choose === "confirm") {
      // The confirm takes presses once the sheet has been in view a moment.
      for (let i = 0; i < 50 && (await page.getAttribute("#sheet-actions .pill.primary", "aria-disabled")) === "true"; i++) {
        await page.clock.runFor(100);
      }
      await page.click("#sheet-actions .pill.primary");
    }
    else if (c.choose === "cancel") await page.click("#sheet-actions .pill.ghost");
    else await page.keyboard.press("Escape");
    await page.waitForSelector("#sheet", { state: "hidden" });
    if (c.args) {
      await page.waitForFunction((n) => (window.__fake.settled.dashboard || 0) > n, pollsBefore);
      assert.deepEqual((await callsOf(page, c.command)).slice(sentBefore), [c.args], c.what);
      assert.deepEqual(await toasts(page), [c.toast], c.what);
    } else {
      // Long past any delay of the page's own; the loop passes but polls nothing while hidden.
      await page.clock.runFor(20000);
      assert.equal((await callsOf(page, c.command)).length, sentBefore, c.what);
      assert.equal((await callsOf(page, "dashboard")).length, pollsBefore, `${c.what}: no poll`);
    }
  }
  await assertClean(problems);
  await close();
});

test("names and texts from the Core are shown as text", async () => {
  const odd = host({ hostname: MARKUP, os: MARKUP, nics: [nic(MARKUP, "02:00:00:00:00:01", true)], approved: false });
  const { page, problems, close } = await openHosts(dashboard({ hosts: [odd] }), { approve_host: { ok: null } });
  assert.equal(await page.textContent("#host-list .host-name"), MARKUP);
  await page.click("#host-list .host-actions .pill.primary");
  await page.waitForSelector("#sheet");
  assert.equal(await page.textContent("#sheet-title"), `Approve ${MARKUP}?`);
  await page.click("#sheet-actions .pill.primary");
  await page.waitForSelector("#toasts .toast");
  await assertShownAsText(page);
  await assertClean(problems);
  await close();
});

test("contained and awaiting cards keep apart under forced colours, and the search shows its focus", async () => {
  const both = host({ hostname: "both", contained: true, approved: false });
  const { page, problems, close } = await openHosts(dashboard({ hosts: [mail, both, runner, laptop] }));
  const shadow = (name) => page.evaluate((n) => {
    const named = [...document.querySelectorAll("#host-list .host")].find((c) => c.querySelector(".host-name").textContent === n);
    return getComputedStyle(named).boxShadow;
  }, name);
  assert.equal(await shadow("both"), await shadow("mail"), "contained wins over awaiting");
  assert.notEqual(await shadow("ci-runner"), await shadow("mail"));

  await page.emulateMedia({ forcedColors: "active" });
  await page.focus("#host-filter");
  const seen = await page.evaluate(() => {
    const edge = (card) => {
      const cs = getComputedStyle(card);
      return `${cs.borderTopStyle} ${cs.borderTopWidth}`;
    };
    const cards = Object.fromEntries([...document.querySelectorAll("#host-list .host")].map((c) => [c.querySelector(".host-name").textContent, edge(c)]));
    return { cards, focus: getComputedStyle(document.querySelector(".search")).outlineStyle };
  });
  const { mail: contained, "ci-runner": pending, "dev-laptop": plain } = seen.cards;
  assert.equal(new Set([contained, pending, plain]).size, 3, JSON.stringify(seen.cards));
  assert.equal(seen.cards.both, contained);
  assert.ok(![contained, pending, plain].some((e) => e.startsWith("none")), JSON.stringify(seen.cards));
  assert.notEqual(seen.focus, "none");
  await assertClean(problems);
  await close();
});

const SCENARIOS = [
  {
    s: "normal",
    count: "4 of 5 connected · 2 awaiting approval",
    cards: [
      ["dev-tower", "chip contain", ["Identify", "Release"]],
      ["ci-runner-02", "chip pending", ["Identify", "Approve"]],
      ["dev-laptop", "chip pending", ["Identify", "Approve (off)"]],
      ["dev-laptop", "chip connected", ["Identify"]],
      ["mac-notebook", "chip offline", ["Identify (off)"]],
    ],
  },
  { s: "quiet", count: "", cards: [], empty: NONE },
  { s: "offline", count: "", cards: [], empty: NONE },
];

function cardSummary(page) {
  return page.$$eval("#host-list .host", (list) => list.map((c) => [
    c.querySelector(".host-name").textContent,
    c.querySelector(".chip").className,
    [...c.querySelectorAll(".host-actions button")].map((b) => `${b.textContent}${b.disabled ? " (off)" : ""}`),
  ]));
}

test("on the sample back end: each scenario's machines, and the orders change them", async () => {
  for (const c of SCENARIOS) {
    const { page, problems, close } = await env.open({ path: `index.html?s=${c.s}&lang=en#/hosts` });
    await page.waitForFunction(() => !document.body.classList.contains("booting") && document.getElementById("rail-live").dataset.live);
    assert.deepEqual(await viewState(page), { count: c.count, empty: c.empty || null }, c.s);
    assert.deepEqual(await cardSummary(page), c.cards, c.s);
    if (c.s === "normal") {
      await toasts(page);
      assert.match(await page.textContent("#host-list .host-note.bad"), /^\S+ reports the machine of \S+: the same computer with a new daemon key\. /);
      await card(page, "ci-runner-02").locator("button", { hasText: "Approve" }).click();
      await page.click("#sheet-actions .pill.primary");
      await page.waitForFunction(() => document.getElementById("host-count").textContent.endsWith("1 awaiting approval"));
      await card(page, "dev-tower").locator("button", { hasText: "Release" }).click();
      await page.click("#sheet-actions .pill.primary");
      await page.waitForFunction(() => !document.querySelector("#host-list .host.is-contained"));
      assert.deepEqual(await toasts(page), [["info", "ci-runner-02 approved."], ["info", "dev-tower released."]]);
    }
    await assertClean(problems);
    await close();
  }
});

test("on the sample back end: once the Core is out of reach the last machines stay, every action off", async () => {
  const { page, problems, close } = await env.open({ path: "index.html?s=stale&lang=en#/hosts" });
  await page.waitForFunction(() => document.body.classList.contains("stale"), null, { timeout: 30000 });
  const cards = await cardSummary(page);
  assert.equal(cards.length, 5);
  assert.deepEqual(cards.flatMap(([, , actions]) => actions.filter((a) => !a.endsWith("(off)"))), []);
  await assertClean(problems);
  await close();
});
