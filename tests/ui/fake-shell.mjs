// A stand-in for the window's command channel, for page tests that need
// exact answers and a record of every call. It is installed before the page
// scripts run, so the page never loads its sample back end. Each command is
// answered from a table that the test may change while the page runs:
// {ok: value} resolves, {fail: text} rejects with that text, and either with
// hold: true stays open until the test calls letGo(command).

function install(table) {
  const calls = [];
  const settled = {};
  const held = [];
  const copy = (value) => (value === undefined ? null : JSON.parse(JSON.stringify(value)));

  function answer(cmd) {
    const entry = fake.table[cmd];
    if (!entry) return Promise.reject(`no answer for ${cmd}`);
    if ("fail" in entry) return Promise.reject(entry.fail);
    return Promise.resolve(copy(entry.ok));
  }

  function invoke(cmd, args) {
    calls.push({ cmd, args: copy(args) });
    const entry = fake.table[cmd];
    const due = entry && entry.hold ? new Promise((go) => held.push({ cmd, go })) : Promise.resolve();
    const done = () => {
      settled[cmd] = (settled[cmd] || 0) + 1;
    };
    const reply = due.then(() => answer(cmd));
    reply.then(done, done);
    return reply;
  }

  const fake = {
    table,
    calls,
    settled,
    // While paused the page believes it is hidden, so its loop polls no more.
    paused: false,
    letGo(cmd) {
      for (let i = held.length - 1; i >= 0; i--) {
        if (held[i].cmd === cmd) held.splice(i, 1)[0].go();
      }
    },
    // One dashboard poll now, and its render: the page polls at once when it
    // becomes visible while its loop runs.
    async poll() {
      const paused = fake.paused;
      fake.paused = false;
      const before = settled.dashboard || 0;
      for (let i = 0; i < 100 && (settled.dashboard || 0) === before; i++) {
        document.dispatchEvent(new Event("visibilitychange"));
        await new Promise((r) => setTimeout(r, 20));
      }
      fake.paused = paused;
      await new Promise((r) => setTimeout(r, 0));
    },
  };
  Object.defineProperty(document, "hidden", { configurable: true, get: () => fake.paused });
  window.__fake = fake;
  window.__OSTREL__ = { core: { invoke } };
}

export function shellScript(table) {
  return `(${install})(${JSON.stringify(table)});`;
}

export const CORE_FP = "5c1f-2a90-d3b4-e817";
export const DEVICE_FP = "a1b2-c3d4-e5f6-0718";

export function appInfo(core = { id: "5c".repeat(32), fingerprint: CORE_FP, name: "Lab Core" }) {
  return { version: "0.1.2", core, device_fingerprint: DEVICE_FP };
}

export function status(fields = {}) {
  return {
    paired: true,
    name: "Lab Core",
    firewall: "dry-run",
    thresholds: { ask_from: "medium", deny_from: "high" },
    events: 0,
    last_signed_seq: null,
    head: "ab".repeat(32),
    ...fields,
  };
}

export function dashboard(fields = {}) {
  return {
    reachable: true,
    error: null,
    paired_here: true,
    identity_matches: true,
    status: status(),
    events: [],
    hosts: [],
    asks: [],
    heads_total: 0,
    heads_invalid: 0,
    heads: [],
    ...fields,
  };
}

// A paired app whose Core answers with the given dashboard.
export function pairedTable(board = dashboard(), extra = {}) {
  return { app_info: { ok: appInfo() }, dashboard: { ok: board }, ...extra };
}

// Opens the page on the fake and waits until the first poll is rendered.
export async function openOnFake(env, table, options = {}) {
  const opened = await env.open({ ...options, init: shellScript(table) });
  await opened.page.waitForFunction(() => (window.__fake.settled.dashboard || 0) > 0);
  await opened.page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  return opened;
}

export function callsOf(page, cmd) {
  return page.evaluate((name) => window.__fake.calls.filter((c) => c.cmd === name).map((c) => c.args), cmd);
}

export function setAnswer(page, cmd, entry) {
  return page.evaluate(([name, value]) => {
    window.__fake.table[name] = value;
  }, [cmd, entry]);
}

// Every toast shown since the last call, as [kind, text], kept even after it
// has left (a toast lives only seconds on a busy machine); the first call
// starts the record.
export function toasts(page) {
  return page.evaluate(() => {
    if (!window.__toastLog) {
      window.__toastLog = [];
      new MutationObserver((records) => records.forEach((r) => r.addedNodes.forEach((n) => {
        window.__toastLog.push([["error", "alert"].find((k) => n.classList.contains(k)) || "info", n.textContent]);
      }))).observe(document.getElementById("toasts"), { childList: true });
    }
    return window.__toastLog.splice(0);
  });
}
