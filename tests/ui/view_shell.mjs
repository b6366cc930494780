// Sample records for the events and record view tests, and opening a view on
// the fake shell of fake-shell.mjs with a given dashboard and open_record answer.
import assert from "node:assert/strict";
import { appInfo, dashboard as emptyDashboard, openOnFake, setAnswer, status } from "./fake-shell.mjs";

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

// A reachable dashboard whose head counts and last signed seq follow its heads.
export function dashboard(fields = {}) {
  const heads = fields.heads || [];
  return emptyDashboard({
    status: status({ last_signed_seq: heads.length ? heads[heads.length - 1].seq : null }),
    heads_total: heads.length,
    heads_invalid: heads.filter((h) => !h.valid).length,
    ...fields,
  });
}

// Opens the page at the given view, in English unless told otherwise, on a
// Core with that dashboard whose open_record answers `record` (an entry of the
// fake's table), and waits for the first dashboard to be drawn.
export function openView(env, view, board, record, options = {}) {
  const table = { app_info: { ok: appInfo() }, dashboard: { ok: board } };
  if (record) table.open_record = record;
  return openOnFake(env, table, {
    path: `index.html#/${view}`,
    storage: { "zelk.lang": options.lang || "en" },
    viewport: options.viewport,
    colorScheme: options.colorScheme,
    scale: options.scale,
  });
}

// Serves a new dashboard and has the page poll for it and draw it.
export async function poll(page, next) {
  await setAnswer(page, "dashboard", { ok: next });
  await page.evaluate(() => window.__fake.poll());
}

export async function assertClean(problems) {
  assert.deepEqual(await problems(), []);
}
