// The page's spine on a test shell: boot, the protection state with its hero,
// pill, banner, badges and title, the polling loop, the notices of new alerts
// and asks, navigation and the language change.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useEnv } from "./harness.mjs";
import {
  MARKUP, appInfo, assertClean, assertShownAsText, openBooted, eventSummary, exposeSpine, liveTable, liveDashboard as dashboard,
  listedHost as host, pendingAsk, shellScript,
} from "./fake-shell.mjs";

const env = useEnv();

const T0 = Date.UTC(2026, 5, 1, 10, 0, 0);
const EN = { "zelk.lang": "en" };

function looks(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    return {
      hero: $("hero").dataset.kind,
      heroIcon: $("hero-icon").querySelector("use").getAttribute("href"),
      pill: $("top-state").dataset.kind,
      pillIcon: $("top-state").querySelector("use").getAttribute("href"),
      pillText: $("top-state-text").textContent,
      title: $("state-title").textContent,
      sub: $("state-sub").textContent,
      banner: $("banner").hidden ? null : $("banner-text").textContent,
      retry: !$("banner-retry").hidden,
      stale: document.body.classList.contains("stale"),
      live: $("rail-live").dataset.live,
      asks: $("ask-list").children.length,
    };
  });
}

// Waits until the test shell has answered n dashboard calls and the page has
// rendered the last (renders follow the answer in the same task).
async function polled(page, n) {
  await page.waitForFunction((n) => window.__fake.count("dashboard") >= n, n);
  await page.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));
  await page.waitForFunction(() => document.getElementById("state-title").textContent !== "");
}

const good = dashboard({ asks: [pendingAsk("a1", { reason: "r", created_at_ms: T0 })] });

const STATES = [
  {
    name: "normal: live, paired here, verified",
    dashboard: good,
    en: { hero: "good", heroIcon: "#i-approve", pill: "good", pillIcon: "#i-shield", pillText: "Active", title: "ZELK is active",
      sub: "It reviews every action of your agents before it runs. 1 of 2 connected", banner: null, retry: false },
  },
  {
    name: "quiet: nothing listed",
    dashboard: dashboard({ hosts: [], events: [] }),
    en: { hero: "good", pill: "good", title: "ZELK is active", sub: "It reviews every action of your agents before it runs.", banner: null },
  },
  {
    name: "machines awaiting approval are counted in the second line",
    dashboard: dashboard({ hosts: [host("10.0.0.5"), host("10.0.0.7", { approved: false }), host("10.0.0.8", { approved: false, connected: false })] }),
    en: { sub: "It reviews every action of your agents before it runs. 2 of 3 connected · 2 awaiting approval" },
  },
  {
    name: "dormant: the Core is not paired, even when this app thinks so",
    dashboard: dashboard({ status: { paired: false, name: null } }),
    en: { hero: "warn", heroIcon: "#i-alert", pill: "warn", pillText: "Not paired", title: "Not paired yet",
      sub: "Until it is paired, the Core denies every action.", banner: null },
    es: { pillText: "Sin emparejar", title: "Falta emparejar" },
  },
  {
    name: "dormant: no status at all",
    dashboard: dashboard({ status: null }),
    en: { hero: "warn", title: "Not paired yet", banner: null },
  },
  {
    name: "offline: the call fails with a known text",
    fresh: true,
    fails: "the paired Core is not on this network",
    en: { hero: "bad", heroIcon: "#i-offline", pill: "bad", pillIcon: "#i-offline", pillText: "Offline", title: "No connection to the Core",
      sub: "Check that the board is on and on this network.", banner: "The paired Core is not on this network.", retry: true, live: "off", asks: 0 },
    es: { pillText: "Sin conexión", banner: "El Core emparejado no está en esta red." },
  },
  {
    name: "offline: the app's own unreachable result without an error text",
    fresh: true,
    dashboard: dashboard({ reachable: false, error: null, status: null, hosts: [], heads_total: 0 }),
    en: { hero: "bad", title: "No connection to the Core", banner: "Could not talk to the Core.", retry: true },
  },
  {
    name: "offline: an unknown failure text is shown as it came",
    fresh: true,
    fails: "socket said <b>no</b>",
    en: { banner: "socket said <b>no</b>", retry: true },
  },
  {
    name: "identity: it wins over invalid heads",
    dashboard: dashboard({ identity_matches: false, heads_invalid: 2 }),
    en: { hero: "bad", heroIcon: "#i-alert", pill: "bad", pillText: "Identity differs", title: "The Core's identity changed",
      banner: "The Core's identity is not the one pinned at pairing. Do not trust its record." },
    es: { title: "La identidad del Core cambió" },
  },
  {
    name: "identity: a device that answers with another key is named, not taken for a Core that is off",
    fresh: true,
    dashboard: dashboard({ reachable: false, error: "the device answering for the paired Core presents another identity",
      identity_matches: false, status: null, heads_total: 0, heads: [] }),
    en: { hero: "bad", pillText: "Identity differs", title: "The Core's identity changed",
      banner: "The Core's identity is not the one pinned at pairing. Do not trust its record.", retry: false, live: "off" },
  },
  {
    name: "identity unknown (null) is not the identity state",
    dashboard: dashboard({ identity_matches: null }),
    en: { hero: "good", title: "ZELK is active", banner: null },
  },
  {
    name: "heads: invalid signed heads",
    dashboard: dashboard({ heads_invalid: 2, heads_total: 40 }),
    en: { hero: "bad", pillText: "Integrity", title: "Record integrity failed",
      sub: "Some signatures do not match the pinned identity. (2/40)",
      banner: "2 signed heads do not verify against the pinned identity." },
  },
  {
    name: "heads: one invalid head reads in the singular",
    dashboard: dashboard({ heads_invalid: 1 }),
    en: { banner: "One signed head does not verify against the pinned identity." },
  },
  {
    name: "elsewhere: paired with another device",
    dashboard: dashboard({ paired_here: false }),
    en: { hero: "warn", pill: "warn", pillText: "Other device", title: "Paired with another device",
      banner: "This Core is paired with another device, so its signatures cannot be verified here." },
    es: { pillText: "Otro dispositivo" },
  },
];

// Reachable results are shown one after another on one page; an unreachable
// one needs a page that never had a good result.
for (const lang of ["en", "es"]) {
  const cases = STATES.filter((c) => c[lang]);
  const pick = (seen, expected) => Object.fromEntries(Object.keys(expected).map((k) => [k, seen[k]]));
  test(`states (${lang}) of reachable results`, async () => {
    const { page, problems, close } = await openBooted(env, liveTable(dashboard()), { storage: { "zelk.lang": lang }, clock: T0 });
    await polled(page, 1);
    for (const c of cases.filter((c) => !c.fresh)) {
      await page.evaluate((d) => (window.__fake.table.dashboard.ok = d), c.dashboard);
      await page.clock.runFor(3000);
      assert.deepEqual(pick(await looks(page), c[lang]), c[lang], c.name);
    }
    await assertClean(problems);
    await close();
  });
  for (const c of cases.filter((c) => c.fresh)) {
    test(`state (${lang}): ${c.name}`, async () => {
      const table = liveTable(c.dashboard || dashboard());
      if (c.fails) table.dashboard.fail = c.fails;
      const { page, problems, close } = await openBooted(env, table, { storage: { "zelk.lang": lang } });
      await polled(page, 1);
      assert.deepEqual(pick(await looks(page), c[lang]), c[lang]);
      await assertClean(problems);
      await close();
    });
  }
}

test("stale: a failure after a good poll keeps the last data, dimmed, with the stale banner", async () => {
  const { page, problems, close } = await openBooted(env, liveTable(good), { storage: EN, clock: T0 });
  await polled(page, 1);
  assert.equal((await looks(page)).asks, 1);
  await page.evaluate(() => (window.__fake.table.dashboard.fail = "the paired Core is not on this network"));
  await page.clock.runFor(3000);
  await page.waitForFunction(() => document.getElementById("top-state").dataset.kind === "bad");
  const seen = await looks(page);
  assert.equal(seen.title, "No connection to the Core");
  assert.match(seen.banner, /^Offline since \d\d:\d\d:\d\d [AP]M\. Showing the last data\.$/);
  assert.equal(seen.retry, true);
  assert.equal(seen.stale, true);
  assert.equal(seen.asks, 1, "the last good asks stay listed");
  const facts = await page.evaluate(() => ({
    updated: document.getElementById("updated").textContent,
    buttons: [...document.querySelectorAll("#ask-list button")].map((b) => b.disabled),
  }));
  assert.match(facts.updated, /^Data from /);
  assert.deepEqual(facts.buttons, [true, true], "no answer while the data is stale");

  // The next reachable poll leaves the stale state.
  await page.evaluate(() => delete window.__fake.table.dashboard.fail);
  await page.clock.runFor(3000);
  await page.waitForFunction(() => document.getElementById("top-state").dataset.kind === "good");
  assert.equal((await looks(page)).stale, false);
  await assertClean(problems);
  await close();
});

test("a poll that runs past its pace turns the live mark off and says how old the data is", async () => {
  const { page, problems, close } = await openBooted(env, liveTable(good), { storage: EN, clock: T0 });
  await polled(page, 1);
  const mark = () => page.evaluate(() => ({
    live: document.getElementById("rail-live").dataset.live,
    updated: document.getElementById("updated").textContent,
  }));
  assert.equal((await mark()).live, "on");
  await page.evaluate(() => (window.__fake.table.dashboard.hold = true));
  await page.clock.runFor(3000);  // the next poll starts and is held
  await page.waitForFunction(() => window.__fake.count("dashboard") >= 2);
  await page.clock.runFor(2000);
  assert.equal((await mark()).live, "on", "within its pace");
  await page.clock.runFor(1500);
  const late = await mark();
  assert.equal(late.live, "off");
  assert.match(late.updated, /^Data from \d\d:\d\d:\d\d [AP]M$/);
  assert.equal((await looks(page)).title, "ZELK is active", "the state itself stays that of the last reading");

  await page.evaluate(() => window.__fake.release("dashboard"));
  await page.waitForFunction(() => document.getElementById("rail-live").dataset.live === "on");
  assert.doesNotMatch((await mark()).updated, /^Data from /);
  await assertClean(problems);
  await close();
});

test("boot: without a Core, or when app_info fails (a toast of its friendly text), nothing polls", async () => {
  for (const [info, toast] of [
    [{ ok: appInfo(null, { version: "1.4.0", device_fingerprint: "d" }) }, null],
    [{ fail: "this app is not paired with a Core" }, "This app is not paired with a Core."],
  ]) {
    // On a paused clock, so that a poll started late is caught as surely as one at once.
    const { page, problems, close } = await openBooted(env, { ...liveTable(), app_info: info }, { storage: EN, clock: T0 });
    const shown = await page.evaluate(() => [...document.querySelectorAll("#toasts .toast")].map((n) => n.textContent));
    await page.clock.runFor(20000);
    const facts = await page.evaluate((toasts) => ({
      calls: window.__fake.calls.map((c) => c.cmd),
      toasts,
      title: document.getElementById("state-title").textContent,
    }), shown);
    assert.equal(facts.calls[0], "app_info");
    assert.ok(!facts.calls.includes("dashboard"), facts.calls.join());
    if (toast) assert.ok(facts.toasts.includes(toast), facts.toasts.join());
    assert.equal(facts.title, "", "nothing rendered before a first result");
    await assertClean(problems);
    await close();
  }
});

test("boot: with the shell's global present the sample back end is never requested", async () => {
  const { page, close } = await env.open({ init: shellScript(liveTable(), { countChart: true }) });
  const requested = [];
  page.on("request", (r) => requested.push(r.url()));
  await page.reload({ waitUntil: "load" });
  await page.waitForFunction(() => !document.body.classList.contains("booting"));
  assert.ok(!requested.some((u) => u.endsWith("/preview.js")), requested.join("\n"));
  const shown = await page.evaluate(() => ({
    version: document.getElementById("version").textContent,
    device: document.getElementById("device-fp").textContent,
    scripts: [...document.scripts].map((s) => s.getAttribute("src")),
  }));
  assert.deepEqual(shown, { version: "v1.4.0", device: "ab12-cd34-ef56-7890", scripts: ["i18n.js", "kit.js", "chart.js", "app.js"] });
  await close();
});

test("polling: 3000 ms after the previous call settled, never two at once", async () => {
  const { page, problems, close } = await openBooted(env, liveTable(good), { clock: T0 });
  await polled(page, 1);
  const count = () => page.evaluate(() => window.__fake.count("dashboard"));

  await page.clock.runFor(2999);
  assert.equal(await count(), 1, "not before 3000 ms");
  await page.clock.runFor(1);
  assert.equal(await count(), 2);

  // A call that takes 10 s: no second call meanwhile, also not from Retry or showing the page.
  await page.evaluate(() => (window.__fake.table.dashboard.hold = true));
  await page.clock.runFor(3000);
  assert.equal(await count(), 3);
  await page.evaluate(() => {
    window.__fake.setHidden(true);
    window.__fake.setHidden(false);
    document.getElementById("banner-retry").click();
  });
  await page.clock.runFor(10000);
  assert.equal(await count(), 3, "no overlap");
  await page.evaluate(() => window.__fake.release("dashboard"));
  await page.clock.runFor(2999);
  assert.equal(await count(), 3, "paced from the end of the slow call");
  await page.clock.runFor(1);
  assert.equal(await count(), 4);

  const gaps = await page.evaluate(() => {
    const at = window.__fake.calls.filter((c) => c.cmd === "dashboard").map((c) => c.at);
    return at.slice(1).map((t, i) => t - at[i]);
  });
  assert.deepEqual(gaps, [3000, 3000, 13000]);
  await assertClean(problems);
  await close();
});

test("polling: nothing while hidden, one call at once when shown, then the old schedule", async () => {
  const { page, close } = await openBooted(env, liveTable(good), { clock: T0 });
  await polled(page, 1);
  const count = () => page.evaluate(() => window.__fake.count("dashboard"));
  await page.evaluate(() => window.__fake.setHidden(true));
  await page.clock.runFor(60000);
  assert.equal(await count(), 1, "a hidden minute makes no call");
  await page.clock.runFor(500);
  await page.evaluate(() => window.__fake.setHidden(false));
  assert.equal(await count(), 2, "called at once when shown");
  // The loop's timer keeps its schedule: it passed at 63000 after the first call.
  await page.clock.runFor(2500);
  assert.equal(await count(), 3);
  await page.clock.runFor(3000);
  assert.equal(await count(), 4);
  await close();
});

test("alerts and asks are announced only after the first reachable poll", async () => {
  const alert = (seq, reason, fields = {}) => eventSummary({ seq, timestamp_ms: T0, kind: "alert", reason, host: "10.0.0.5", ...fields });
  const first = dashboard({
    events: [alert(1, "old one")],
    asks: [pendingAsk("a1", { reason: "r", created_at_ms: T0 })],
  });
  const { page, problems, close } = await openBooted(env, liveTable(first), { storage: EN, clock: T0 });
  await polled(page, 1);
  const shown = () =>
    page.evaluate(() => ({
      banner: document.getElementById("banner").hidden ? null : document.getElementById("banner-text").textContent,
      toasts: [...document.querySelectorAll("#toasts .toast:not(.leaving)")].map((n) => n.textContent),
    }));
  assert.deepEqual(await shown(), { banner: null, toasts: [] }, "the first poll announces nothing");

  // Two new alerts (one without reason, the later one) and a new ask on a listed machine.
  const now = await page.evaluate(() => Date.now());
  await page.evaluate((more) => {
    const d = window.__fake.table.dashboard.ok;
    d.events.push(...more.events);
    d.asks.push(more.ask);
  }, {
    events: [alert(2, "exfil", { timestamp_ms: now, host: null }), alert(3, "", { timestamp_ms: now, host: null })],
    ask: pendingAsk("a2", { tool: "Write", host: "10.0.0.6", reason: "r", created_at_ms: now }),
  });
  await page.clock.runFor(3000);
  await polled(page, 2);
  assert.deepEqual(await shown(), {
    banner: "Alert: critical finding",
    toasts: ["Alert: critical finding", "Write · on pc-6"],
  });

  // Same alerts and asks again: nothing new; the banner stays for 8 s.
  await page.clock.runFor(3000);
  assert.equal((await shown()).toasts.length, 2);
  await page.clock.runFor(5200);
  assert.equal((await shown()).banner, null, "the banner goes back to its other rows after 8 s");
  await assertClean(problems);
  await close();
});

test("an ask that leaves and comes back is announced again; a stale poll resets nothing", async () => {
  const ask = pendingAsk("a1", { host: "10.9.9.9", reason: "r", created_at_ms: T0 });
  const { page, close } = await openBooted(env, liveTable(dashboard({ asks: [ask] })), { storage: EN, clock: T0 });
  await polled(page, 1);
  const toasts = () => page.evaluate(() => [...document.querySelectorAll("#toasts .toast")].map((n) => n.textContent));
  await page.evaluate(() => (window.__fake.table.dashboard.fail = "boom"));
  await page.clock.runFor(3000);
  await page.evaluate(() => {
    delete window.__fake.table.dashboard.fail;
    window.__fake.table.dashboard.ok.asks = [];
  });
  await page.clock.runFor(3000);
  await page.evaluate((a) => window.__fake.table.dashboard.ok.asks.push(a), ask);
  await page.clock.runFor(3000);
  assert.deepEqual(await toasts(), ["Bash · on 10.9.9.9"], "an unlisted machine is named by its address");
  await close();
});

test("badges and the document title follow asks and machines awaiting approval", async () => {
  const ask = (id) => pendingAsk(id, { reason: "r", created_at_ms: T0 });
  const d = dashboard({ asks: [ask("a1"), ask("a2")], hosts: [host("10.0.0.5", { approved: false })] });
  const { page, close } = await openBooted(env, liveTable(d), { storage: EN, clock: T0 });
  await polled(page, 1);
  const badges = () =>
    page.evaluate(() => ({
      title: document.title,
      badges: [...document.querySelectorAll('.nav-item[data-view="overview"], .nav-item[data-view="hosts"]')].map((n) => {
        const b = n.querySelector(".badge");
        return `${n.dataset.view}:${b.hidden ? "-" : b.textContent}:${b.getAttribute("aria-label") || ""}`;
      }),
    }));
  const withAsks = await badges();
  assert.equal(withAsks.title, "(2) ZELK");
  assert.deepEqual(withAsks.badges, [
    "overview:2:2 pending",
    "hosts:1:1 awaiting approval",
    "overview:2:2 pending",
    "hosts:1:1 awaiting approval",
  ]);
  await page.evaluate(() => {
    window.__fake.table.dashboard.ok.asks = [];
    window.__fake.table.dashboard.ok.hosts[0].approved = true;
  });
  await page.clock.runFor(3000);
  const none = await badges();
  assert.equal(none.title, "ZELK");
  assert.deepEqual(none.badges, ["overview:-:", "hosts:-:", "overview:-:", "hosts:-:"]);
  await close();
});

test("stopRefresh stops every pass; after start/stop/start exactly one loop runs", async () => {
  const { page, close } = await openBooted(env, liveTable(good), { clock: T0 });
  await exposeSpine(page);
  await polled(page, 1);
  const count = () => page.evaluate(() => window.__fake.count("dashboard"));

  // Restart twice while a call is under way: that call's pass must not live on.
  await page.evaluate(() => (window.__fake.table.dashboard.hold = true));
  await page.clock.runFor(3000);
  assert.equal(await count(), 2);
  await page.evaluate(() => {
    window.__spine.stopRefresh();
    window.__spine.startRefresh();
    window.__spine.stopRefresh();
    window.__spine.startRefresh();
  });
  await page.evaluate(() => window.__fake.release("dashboard"));
  const before = await count();
  await page.clock.runFor(30000);
  assert.equal((await count()) - before, 10, "one call every 3000 ms");

  await page.evaluate(() => window.__spine.stopRefresh());
  await page.evaluate(() => {
    window.__fake.setHidden(true);
    window.__fake.setHidden(false);
  });
  const stopped = await count();
  await page.clock.runFor(30000);
  assert.equal(await count(), stopped, "nothing polls after stopRefresh, not even on showing the page");
  assert.equal(await page.evaluate(() => window.__spine.S.timer), null);
  await close();
});

test("navigation: fragment, history and the view shown", async () => {
  const cases = [
    ["#/record", "record", "#/record"],
    ["#events/whatever", "events", "#events/whatever"],
    ["#/nosuch", "overview", "#/nosuch"],
    ["#/Record", "overview", "#/Record"],
    ["", "overview", ""],
  ];
  for (const [hash, view, after] of cases) {
    const { page, close } = await openBooted(env, liveTable(good), { storage: EN, path: `index.html${hash}` });
    const seen = await page.evaluate(() => ({
      shown: [...document.querySelectorAll(".view")].filter((v) => !v.hidden).map((v) => v.dataset.view),
      current: [...document.querySelectorAll('.nav-item[aria-current="page"]')].map((n) => n.dataset.view),
      title: document.getElementById("screen-title").textContent,
      hash: location.hash,
    }));
    assert.deepEqual(seen.shown, [view], hash);
    assert.deepEqual(seen.current, [view, view], hash);
    assert.equal(seen.hash, after, `boot leaves the fragment ${hash} alone`);
    await close();
  }

  const { page, close } = await openBooted(env, liveTable(good), { storage: EN });
  const length = await page.evaluate(() => history.length);
  await page.click('#tabbar .nav-item[data-view="hosts"]');
  assert.deepEqual(await page.evaluate(() => [location.hash, history.length, document.getElementById("screen-title").textContent]), ["#/hosts", length, "Machines"]);
  await page.evaluate(() => document.querySelector('[data-go="events"]').click());
  assert.equal(await page.evaluate(() => location.hash), "#/events");
  await page.evaluate(() => (location.hash = "#/settings"));
  await page.waitForFunction(() => !document.getElementById("view-settings").hidden);
  await close();
});

test("a language change renders navigation, state, badges and the chart toggle anew", async () => {
  const { page, close } = await openBooted(env, liveTable(good), { storage: EN });
  await polled(page, 1);
  await page.evaluate(() => document.getElementById("chart-toggle").click());
  await page.evaluate(() => document.querySelector('#lang-seg [data-lang-choice="es"]').click());
  const seen = await page.evaluate(() => ({
    nav: [...document.querySelectorAll("#rail-nav .nav-label")].map((n) => n.textContent),
    current: document.querySelector('#rail-nav [aria-current="page"]').dataset.view,
    title: document.getElementById("state-title").textContent,
    screen: document.getElementById("screen-title").textContent,
    badge: document.querySelector('#rail-nav [data-view="overview"] .badge').getAttribute("aria-label"),
    toggle: document.getElementById("chart-toggle").textContent,
    pressed: document.getElementById("chart-toggle").getAttribute("aria-pressed"),
  }));
  assert.deepEqual(seen, {
    nav: ["Resumen", "Equipos", "Eventos", "Registro", "Ajustes"],
    current: "overview",
    title: "ZELK está activo",
    screen: "Resumen",
    badge: "1 pendiente",
    toggle: "Ver gráfica",
    pressed: "true",
  });
  await close();
});

test("markup in a Core name or an error text shows as text", async () => {
  const name = `${MARKUP}Taller`;
  const { page, problems, close } = await openBooted(env, liveTable(dashboard({ status: { paired: true, name } })), { storage: EN });
  await polled(page, 1);
  const seen = await page.evaluate(() => ({
    name: document.getElementById("core-name").textContent,
  }));
  assert.deepEqual(seen, { name });
  await assertShownAsText(page);
  await assertClean(problems);
  await close();
});

test("the hero names the Core by its status, else the pinned name, else the default", async () => {
  const cases = [
    [{ paired: true, name: "Bodega" }, "Bodega"],
    [{ paired: true, name: "" }, "Taller"],
    [{ paired: true }, "Taller"],
  ];
  const { page, close } = await openBooted(env, liveTable(dashboard()), { storage: EN, clock: T0 });
  for (const [status, expected] of cases) {
    await page.evaluate((d) => (window.__fake.table.dashboard.ok = d), dashboard({ status }));
    await page.clock.runFor(3000);
    const seen = await page.evaluate(() => [document.getElementById("core-name").textContent, document.getElementById("core-fp").textContent]);
    assert.deepEqual(seen, [expected, "9f3c-21aa-04be-77d0"], JSON.stringify(status));
  }
  await close();
});
