// A stand-in for the window's page-side global in the view tests: answers
// app_info at once, dashboard with the dashboard the test set, and
// open_record with the record or failure the test set, optionally held until
// the test lets it go. Tests read the commands called from window.__shell.
import assert from "node:assert/strict";

function install(setup) {
  const copy = (value) => (value === undefined ? null : JSON.parse(JSON.stringify(value)));
  const shell = {
    dashboard: setup.dashboard,
    record: setup.record,
    recordError: setup.recordError,
    hold: false,
    held: [],
    calls: [],
    release() {
      shell.held.splice(0).forEach((go) => go());
    },
  };
  const answerRecord = () =>
    shell.recordError !== undefined && shell.recordError !== null
      ? Promise.reject(shell.recordError)
      : Promise.resolve(copy(shell.record));
  const invoke = (cmd) => {
    shell.calls.push(cmd);
    if (cmd === "app_info") {
      return Promise.resolve({
        version: "0.1.2",
        device_fingerprint: "aaaa-bbbb-cccc-dddd",
        core: { id: "ab".repeat(32), fingerprint: "1234-5678-9abc-def0", name: null },
      });
    }
    if (cmd === "dashboard") return Promise.resolve(copy(shell.dashboard));
    if (cmd === "open_record") {
      if (!shell.hold) return answerRecord();
      return new Promise((go) => shell.held.push(go)).then(answerRecord);
    }
    return Promise.reject(`${cmd} is not answered in this test`);
  };
  window.__shell = shell;
  Object.defineProperty(window, "__OSTREL__", { value: Object.freeze({ core: Object.freeze({ invoke }) }) });
}

export const MINUTE = 60000;

// A host record as the Core lists it.
export function host(address, hostname, extra = {}) {
  return {
    id: "cd".repeat(32),
    fingerprint: "0000-1111-2222-3333",
    address,
    hostname,
    os: "linux",
    connected: true,
    last_seen_ms: Date.now(),
    hwid: "",
    mac: null,
    nics: [],
    contained: false,
    approved: true,
    conflict: null,
    ...extra,
  };
}

// An event summary; every optional field null unless given.
export function event(seq, minutesAgo, kind, fields = {}) {
  return {
    seq,
    timestamp_ms: Date.now() - minutesAgo * MINUTE,
    kind,
    session: null,
    tool: null,
    decision: null,
    rule: null,
    severity: null,
    reason: null,
    host: null,
    ...fields,
  };
}

export function headView(seq, valid = true) {
  return { seq, timestamp_ms: Date.now() - (100 - seq) * 1000, head: seq.toString(16).padStart(64, "0"), valid };
}

// A reachable dashboard of a Core paired here.
export function dashboard(fields = {}) {
  const heads = fields.heads || [];
  return {
    reachable: true,
    error: null,
    paired_here: true,
    identity_matches: true,
    status: {
      paired: true,
      name: "Lab Core",
      firewall: "dry-run",
      thresholds: { ask_from: "medium", deny_from: "high" },
      events: 0,
      last_signed_seq: heads.length ? heads[heads.length - 1].seq : null,
      head: "0".repeat(64),
    },
    events: [],
    hosts: [],
    asks: [],
    heads_total: heads.length,
    heads_invalid: heads.filter((h) => !h.valid).length,
    heads,
    ...fields,
  };
}

// Opens the page on the stand-in shell at the given view, in English unless
// told otherwise, and waits for the first dashboard to be drawn.
export async function openView(env, view, setup, options = {}) {
  const opened = await env.open({
    path: `index.html#/${view}`,
    storage: { "zelk.lang": options.lang || "en", ...(options.storage || {}) },
    viewport: options.viewport,
    colorScheme: options.colorScheme,
    init: { content: `(${install})(${JSON.stringify(setup)});` },
  });
  await opened.page.waitForFunction(() => document.getElementById("rail-live").dataset.live === "on");
  return opened;
}

// Serves a new dashboard and has the page poll for it at once (a poll asked
// for when the page becomes visible); the stand-in answers without delay, so
// the render is done once the macrotask queue has turned.
export async function poll(page, next) {
  await page.evaluate(async (d) => {
    window.__shell.dashboard = d;
    document.dispatchEvent(new Event("visibilitychange"));
    await new Promise((resolve) => setTimeout(resolve, 0));
  }, next);
}

export async function assertClean(problems) {
  assert.deepEqual(await problems(), []);
}
