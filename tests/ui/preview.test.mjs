// The sample back end of a plain browser: its generator, the result shapes of
// every command, each scenario, the commands' delays, state changes and
// failure texts, live mode and the address parameters. The page's own script
// is left out so that nothing else calls the back end.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { setUp } from "./harness.mjs";
import { COMMAND_ARGUMENTS, CORE_RECORD_KEYS, FAILURE_TEXTS, RECORD_KEYS, previewCommands } from "./contract.mjs";
import { assertClean } from "./fake-shell.mjs";

const T0 = Date.UTC(2026, 5, 1, 12, 0, 0);
const HOUR = 3600000;

// One page on a paused fake clock serves most tests: each loads the back end
// afresh (see load), since opening a page costs seconds on a busy machine.
let env;
let shared;
before(async () => {
  env = await setUp();
  shared = await env.open({ clock: T0, without: ["app.js"] });
});
after(async () => {
  await assertClean(shared.problems);
  await shared.close();
  await env.tearDown();
});

async function openPreview(query = "", options = {}) {
  const opened = await env.open({ clock: T0, without: ["app.js"], query, ...options });
  await opened.page.addScriptTag({ url: "preview.js" });
  return opened;
}

// Runs the back end again in the shared page under this query, as a reload
// would: a fresh sample from the clock's present time, `start`.
async function load(query = "") {
  const { page } = shared;
  await page.evaluate((q) => history.replaceState(null, "", location.pathname + (q ? `?${q}` : "")), query);
  await page.addScriptTag({ url: "preview.js" });
  return { page, start: await page.evaluate(() => Date.now()) };
}

// The parts of a dashboard a test compares, computed in the page.
async function poll(page) {
  return page.evaluate(async () => {
    const d = await window.__OSTREL__.core.invoke("dashboard");
    return {
      ...d,
      events: d.events.length,
      hosts: d.hosts.length,
      asks: d.asks.length,
      heads: d.heads.length,
      newest: d.events.at(-1) || null,
    };
  });
}

// Calls a command and lets the fake clock run past every delay.
async function call(page, name, args) {
  const answer = page.evaluate(
    ([n, a]) =>
      window.__OSTREL__.core.invoke(n, a).then(
        (value) => ({ value }),
        (error) => ({ error, type: typeof error }),
      ),
    [name, args],
  );
  await page.clock.runFor(1200);
  return answer;
}

async function value(page, name, args) {
  const answer = await call(page, name, args);
  assert.ok(!("error" in answer), `${name} failed: ${answer.error}`);
  return answer.value;
}

const HEX64 = /^[0-9a-f]{64}$/;
const FP = /^[0-9a-f]{4}(-[0-9a-f]{4}){3}$/;
const MAC = /^[0-9a-f]{2}(:[0-9a-f]{2}){5}$/;
const fpOf = (id) => id.slice(0, 16).match(/.{4}/g).join("-");

// The native side's records, read from its sources, and the Core's two that the
// program passes on as they come.
const KEYS = { ...RECORD_KEYS, ...CORE_RECORD_KEYS };

function shape(record, type) {
  assert.deepEqual(Object.keys(record), KEYS[type], type);
}

test("every result has exactly the fields of the app's results, in their order", async () => {
  const { page } = await load();
  const info = await value(page, "app_info");
  shape(info, "AppInfo");
  shape(info.core, "PairedCore");
  assert.match(info.device_fingerprint, FP);
  assert.equal(info.version, "0.1.2");

  const d = await value(page, "dashboard");
  shape(d, "Dashboard");
  shape(d.status, "CoreStatus");
  assert.match(d.status.head, HEX64);
  assert.deepEqual(Object.keys(d.status.thresholds), ["ask_from", "deny_from"]);
  d.events.forEach((e) => shape(e, "EventSummary"));
  d.asks.forEach((a) => {
    shape(a, "PendingAsk");
    assert.match(a.id, /^[0-9a-f]{16}$/);
  });
  d.heads.forEach((h) => {
    shape(h, "HeadView");
    assert.match(h.head, HEX64);
  });
  for (const h of d.hosts) {
    shape(h, "HostInfo");
    h.nics.forEach((n) => {
      shape(n, "Nic");
      assert.match(n.mac, MAC);
    });
    assert.match(h.id, HEX64);
    assert.equal(h.fingerprint, fpOf(h.id));
    assert.match(h.hwid, /^[0-9a-f]{32}$/);
    assert.ok(h.mac === null || MAC.test(h.mac), h.mac);
  }
  assert.ok(d.hosts.every((h) => h.fingerprint !== info.device_fingerprint));

  const found = await value(page, "discover");
  found.forEach((c) => shape(c, "Discovered"));
  assert.equal(info.core.id, found[0].id);
  assert.equal(info.core.fingerprint, fpOf(found[0].id));
  shape(await value(page, "probe_core", { address: "192.168.88.20" }), "Discovered");
  const record = await value(page, "open_record");
  shape(record, "RecordView");
  record.events.forEach((e) => shape(e, "RecordEventView"));

  await value(page, "forget_core");
  const paired = await value(page, "pair_core", { id: found[0].id, address: found[0].address });
  shape(paired, "PairResult");
  assert.match(paired.confirmation_code, /^\d{6}$/);
  assert.equal(paired.fingerprint, found[0].fingerprint);
});

test("the sample hosts: one contained, two awaiting approval, one a known machine under a new key", async () => {
  const { page, start } = await load();
  const { hosts } = await value(page, "dashboard");
  const summary = hosts.map((h) => [h.hostname, h.address, h.os, h.connected, h.approved, h.contained, h.nics.map((n) => `${n.name}${n.virtual ? "*" : ""}`).join(" ")]);
  assert.deepEqual(summary, [
    ["dev-laptop", "10.0.0.7", "linux", true, true, false, "enp3s0 virbr0*"],
    ["dev-tower", "10.0.0.9", "windows", true, true, true, "Ethernet*"],
    ["ci-runner-02", "10.0.0.12", "linux", true, false, false, ""],
    ["dev-laptop", "10.0.0.31", "linux", true, false, false, ""],
    ["mac-notebook", "10.0.0.44", "macos", false, true, false, ""],
  ]);
  const [laptop, tower, runner, rekeyed, notebook] = hosts;
  assert.equal(laptop.nics[0].mac, laptop.mac);
  assert.notEqual(laptop.nics[1].mac, laptop.mac);
  assert.equal(tower.nics[0].mac, tower.mac);
  assert.equal(runner.mac, null);
  assert.deepEqual([rekeyed.mac, rekeyed.hwid], [laptop.mac, laptop.hwid]);
  assert.equal(new Set(hosts.map((h) => h.hwid)).size, 4);
  assert.equal(new Set(hosts.map((h) => h.id)).size, 5);
  assert.equal(rekeyed.conflict, `${rekeyed.fingerprint} reports the HWID of ${laptop.fingerprint}: the same machine with a new daemon key`);
  assert.deepEqual(hosts.map((h) => h.conflict === null), [true, true, true, false, true]);
  // Connected machines always look seen within the last minute.
  assert.deepEqual(hosts.map((h) => start - h.last_seen_ms), [4000, 41000, 12000, 30000, 26 * 60000]);
  await page.clock.runFor(50000);
  const later = (await value(page, "dashboard")).hosts;
  assert.deepEqual(later.map((h) => start + 51200 - h.last_seen_ms), [55200, 32200, 3200, 21200, 51200 + 26 * 60000]);
  assert.equal(later[4].last_seen_ms, notebook.last_seen_ms);
});

// Park–Miller in BigInt: the reference the page's doubles must match exactly.
function* parkMiller() {
  let seed = 11n;
  for (;;) {
    seed = (seed * 16807n) % 2147483647n;
    yield Number(seed) / 2147483647;
  }
}

test("the sample is drawn from Park-Miller seeded with 11, the same on every load", async () => {
  const { page, start } = await load();
  const firstDashboard = await value(page, "dashboard");
  const record = await value(page, "open_record");
  const events = firstDashboard.events;

  // The first decision comes right after the two opening events, at now − 6 h:
  // a host (of the three approved), a tool, its call, r, then the call id.
  const draws = parkMiller();
  const next = () => draws.next().value;
  const host = ["10.0.0.7", "10.0.0.9", "10.0.0.44"][Math.floor(next() * 3)];
  const tool = ["bash", "read", "edit", "write", "grep", "webfetch"][Math.floor(next() * 6)];
  next();
  next();
  let callId = "call_";
  for (let i = 0; i < 8; i++) callId += "0123456789abcdef"[Math.floor(next() * 16)];
  assert.deepEqual(events.slice(0, 3).map((e) => [e.seq, e.kind, start - e.timestamp_ms]), [
    [0, "paired", 6 * HOUR + 60000],
    [1, "configured", 6 * HOUR + 30000],
    [2, "decision", 6 * HOUR],
  ]);
  assert.deepEqual([events[2].host, events[2].tool], [host, tool]);
  assert.equal(record.events[2].content.call.call_id, callId);
  const step = 40000 + next() * 100000;
  const second = events.slice(3).find((e) => e.kind === "decision");
  assert.equal(second.timestamp_ms, Math.round(start - 6 * HOUR + step));

  // A reload an hour later draws the same sample relative to its own clock.
  const shift = (value, now) =>
    JSON.parse(JSON.stringify(value), (key, v) => (key.endsWith("_ms") && typeof v === "number" ? v - now : v));
  await page.clock.runFor(HOUR);
  const again = await load();
  assert.equal(again.start, start + HOUR + 2400);
  const laterDashboard = await value(page, "dashboard");
  const laterRecord = await value(page, "open_record");
  assert.deepEqual(shift(laterDashboard, again.start), shift(firstDashboard, start));
  assert.deepEqual(shift(laterRecord, again.start), shift(record, start));
});

test("events and the record are kept in step: numbered by time, containments point at their decisions", async () => {
  const { page } = await load("s=heads");
  const d = await value(page, "dashboard");
  const { events: entries } = await value(page, "open_record");
  const events = d.events;
  assert.equal(d.status.events, events.length);
  assert.equal(entries.length, events.length);
  events.forEach((e, i) => {
    assert.equal(e.seq, i);
    assert.equal(entries[i].seq, i);
    assert.equal(entries[i].timestamp_ms, e.timestamp_ms);
    if (i > 0) assert.ok(e.timestamp_ms >= events[i - 1].timestamp_ms);
    assert.ok(Number.isInteger(e.timestamp_ms));
  });
  const kinds = { decision: "Decision", containment: "Contained", paired: "Paired", configured: "Configured", enrolled: "Configured", alert: "Alert", release: "Released", log_opened: "LogOpened" };
  assert.deepEqual(events.map((e) => kinds[e.kind]), entries.map((e) => e.kind));

  const contained = events.filter((e) => e.kind === "containment");
  assert.ok(contained.length > 0);
  for (const c of contained) {
    const content = entries[c.seq].content;
    const trigger = events[content.trigger_seq];
    assert.equal(trigger.kind, "decision");
    assert.equal(trigger.decision, "deny");
    assert.equal(trigger.severity, "critical");
    assert.equal(c.timestamp_ms - trigger.timestamp_ms, 300);
    assert.equal(c.reason, `contained: ${trigger.reason}`);
    assert.equal(entries[trigger.seq].content.contain, true);
    assert.deepEqual([content.host, content.ok, content.mac_contained, content.firewall], [trigger.host, true, true, "dry-run"]);
  }
  // Only critical denials contain; asks come with a reason.
  for (const e of events.filter((x) => x.kind === "decision")) {
    const content = entries[e.seq].content;
    assert.equal(content.contain, e.decision === "deny" && e.severity === "critical");
    assert.equal(content.decision.decision, e.decision);
    assert.equal(content.decision.reason, e.decision === "allow" ? undefined : e.reason);
    assert.deepEqual(content.findings.map((f) => f.rule), e.rule === null ? [] : [e.rule]);
    assert.equal(e.session, `s-${e.host.split(".").pop()}`);
    assert.equal(content.call.host, e.host);
  }
  // The rule follows from the call, first match; without one, chance decides.
  const RULE_OF = [[/--force/, "git.force-push"], [/rm -rf/, "logs.truncate"], [/\.ssh/, "secrets.read"], [/^curl -T \.env /, "net.exfiltrate"], [/zelk/, "brannic.hook.edit"]];
  const ARG_KEY = { bash: "command", webfetch: "url" };
  const byChance = new Set();
  for (const e of events.filter((x) => x.kind === "decision")) {
    const { call: judged } = entries[e.seq].content;
    assert.deepEqual(Object.keys(judged.args), [ARG_KEY[e.tool] || "path"]);
    const arg = Object.values(judged.args)[0];
    const rule = RULE_OF.find(([pattern]) => pattern.test(arg));
    if (rule) assert.equal(e.rule, rule[1], arg);
    else byChance.add(e.rule);
  }
  assert.deepEqual(byChance, new Set([null, "net.unusual-destination", "workspace.outside"]));
  const ruled = Object.fromEntries(events.filter((e) => e.rule).map((e) => [e.rule, [e.decision, e.severity]]));
  assert.deepEqual(ruled["git.force-push"], ["ask", "medium"]);
  assert.deepEqual(ruled["logs.truncate"], ["deny", "high"]);

  // A head for every tenth event, the three before the newest invalid here.
  const n = Math.floor(events.length / 10);
  assert.equal(d.heads_total, n);
  assert.equal(d.heads.length, 50);
  assert.equal(d.heads_invalid, 3);
  const last = d.heads.slice(-5);
  assert.deepEqual(last.map((h) => [h.seq, h.valid]), [
    [10 * (n - 4) - 1, true],
    [10 * (n - 3) - 1, false],
    [10 * (n - 2) - 1, false],
    [10 * (n - 1) - 1, false],
    [10 * n - 1, true],
  ]);
  assert.ok(d.heads.every((h) => h.timestamp_ms === events[h.seq].timestamp_ms));
  assert.equal(d.status.last_signed_seq, 10 * n - 1);
  assert.equal(d.status.head, last[4].head);
});

// Scenario: [query, core paired in app_info, reachable on polls 1..3, then
// the first poll's fields, the asks, the hosts, discovery and the record].
const SCENARIOS = [
  ["", true, [true, true, true], { paired_here: true, identity_matches: true, statusPaired: true }, 2, 5, 2, true],
  ["s=normal", true, [true, true, true], { paired_here: true, identity_matches: true, statusPaired: true }, 2, 5, 2, true],
  ["s=quiet", true, [true, true, true], { paired_here: true, identity_matches: true, statusPaired: true, events: 2, heads: 1 }, 0, 0, 2, true],
  ["s=dormant", true, [true, true, true], { paired_here: true, identity_matches: true, statusPaired: false, events: 0, heads: 0 }, 0, 0, 2, true],
  ["s=offline", true, [false, false, false], { paired_here: true, identity_matches: null }, 0, 0, 2, true],
  ["s=stale", true, [true, true, false], { paired_here: true, identity_matches: true, statusPaired: true }, 0, 5, 2, true],
  ["s=identity", true, [true, true, true], { paired_here: true, identity_matches: false, statusPaired: true }, 2, 5, 2, true],
  ["s=heads", true, [true, true, true], { paired_here: true, identity_matches: true, statusPaired: true, invalid: 3 }, 2, 5, 2, false],
  ["s=unread", true, [true, true, true], { paired_here: true, identity_matches: true, statusPaired: true, heads: 0 }, 2, 5, 2, true],
  ["s=elsewhere", true, [true, true, true], { paired_here: false, identity_matches: true, statusPaired: true }, 2, 5, 2, true],
  ["s=wizard", false, [true, true, true], { paired_here: true, identity_matches: true, statusPaired: true }, 0, 5, 2, true],
  ["wizard", false, [true, true, true], { paired_here: true, identity_matches: true, statusPaired: true }, 0, 5, 2, true],
  ["s=wizard-empty", false, [true, true, true], { paired_here: true, identity_matches: true, statusPaired: true }, 0, 5, 0, true],
  ["s=no-such-scenario", true, [true, true, true], { paired_here: true, identity_matches: true, statusPaired: true }, 0, 5, 2, true],
];

test("each scenario answers app_info, dashboard, discover and open_record as it should", async () => {
  for (const [query, hasCore, reach, first, asks, hosts, found, verified] of SCENARIOS) {
    const { page } = await load(query);
    const info = await value(page, "app_info");
    assert.equal(info.core !== null, hasCore, query);
    if (hasCore) assert.equal(info.core.name, "Lab Core");
    const polls = [];
    for (let i = 0; i < 4; i++) polls.push(await poll(page));
    assert.deepEqual(polls.map((d) => d.reachable), [...reach, reach[2]], query);
    const d = polls[0];
    assert.equal(d.paired_here, first.paired_here, query);
    assert.equal(d.identity_matches, first.identity_matches, query);
    if (d.reachable) {
      assert.equal(d.error, null);
      assert.equal(d.status.paired, first.statusPaired, query);
      assert.equal(d.asks, asks, query);
      assert.equal(d.hosts, hosts, query);
      assert.equal(d.heads_invalid, first.invalid || 0, query);
      if (first.events !== undefined) assert.equal(d.events, first.events, query);
      if (first.heads !== undefined) assert.equal(d.heads_total, first.heads, query);
      if (first.events === undefined) assert.ok(d.events > 400, query);
      assert.equal(d.status.events, d.events, query);
      assert.equal(d.status.firewall, "dry-run");
      assert.deepEqual(d.status.thresholds, { ask_from: "medium", deny_from: "high" });
    }
    for (const u of polls.filter((p) => !p.reachable)) {
      assert.deepEqual(u, {
        reachable: false, error: FAILURE_TEXTS.kNotOnNetwork, paired_here: true, identity_matches: null,
        status: null, events: 0, hosts: 0, asks: 0, heads_total: 0, heads_invalid: 0, heads: 0, heads_whole: true,
        unread: {}, newest: null,
      }, query);
    }
    assert.equal((await value(page, "discover")).length, found, query);
    const record = await call(page, "open_record");
    assert.equal(record.value.verified, verified, query);
    assert.ok(record.value.events.length >= 2, query);
  }
});

test("unread: the heads never read, the machines no longer after the second poll; the others say every list was read", async () => {
  let { page } = await load("s=unread");
  const polls = [];
  for (let i = 0; i < 3; i++) polls.push(await poll(page));
  assert.deepEqual(polls.map((d) => [d.unread, d.hosts, d.heads_total]), [
    [{ heads: "message too large" }, 5, 0],
    [{ heads: "message too large" }, 5, 0],
    [{ heads: "message too large", hosts: "request timed out" }, 0, 0],
  ]);
  ({ page } = await load("s=normal"));
  assert.deepEqual((await poll(page)).unread, {});
});

test("dormant: the Core answers, unpaired, with nothing listed and no signed seq", async () => {
  const { page, start } = await load("s=dormant");
  const d = await value(page, "dashboard");
  assert.deepEqual({ ...d, status: null }, {
    reachable: true, error: null, paired_here: true, identity_matches: true, status: null,
    events: [], hosts: [], asks: [], heads_total: 0, heads_invalid: 0, heads: [], heads_whole: true, unread: {},
  });
  assert.deepEqual([d.status.paired, d.status.events, d.status.last_signed_seq, d.status.name], [false, 0, null, "Lab Core"]);
  // Its record still holds the two opening events and their one head.
  const record = await value(page, "open_record");
  assert.deepEqual(record.events.map((e) => [e.kind, start - e.timestamp_ms]), [["Paired", 9 * 60000], ["Configured", 8 * 60000]]);
  assert.deepEqual(record.events[1].content, { summary: { name: "Lab Core", firewall: "dry-run", version: 1 }, source: "owner" });
});

test("the asks: two in the busy scenarios, held past their 60 s; without live mode nothing is added", async () => {
  const { page, start } = await load();
  const { asks } = await value(page, "dashboard");
  assert.deepEqual(asks.map((a) => [a.session, a.tool, a.reason, a.host, start - a.created_at_ms]), [
    ["s-7", "bash", "force push rewrites shared history", "10.0.0.7", 14000],
    ["s-31", "write", "writes outside the workspace", "10.0.0.31", 31000],
  ]);
  assert.notEqual(asks[0].id, asks[1].id);
  const before = await poll(page);
  await page.clock.runFor(120000);
  assert.deepEqual((await value(page, "dashboard")).asks, asks);
  assert.deepEqual([(await poll(page)).events, (await poll(page)).heads_total], [before.events, before.heads_total]);
});

const LONG = "Núcleo del laboratorio de pruebas número cuarenta y ocho!";

// Commands: [title, scenario, steps(page) → observed, expected].
const COMMAND_CASES = [
  ["probe_core adds the port to a bare address", "", async (p) => {
    const c = await value(p, "probe_core", { address: "  192.168.88.20 " });
    return [c.name, c.state, c.address, c.id === (await value(p, "discover"))[0].id];
  }, ["ZELK Core", "unpaired", "192.168.88.20:7443", true]],
  ["probe_core keeps a typed port", "", async (p) => (await value(p, "probe_core", { address: "10.1.2.3:9000" })).address, "10.1.2.3:9000"],
  ["probe_core refuses what is not an address", "", async (p) => {
    const out = [];
    for (const address of ["zelk.local", "192.168.88", "1234.1.1.1", "1.2.3.4:", "1.2.3.4:x", "", undefined]) {
      out.push(await call(p, "probe_core", address === undefined ? undefined : { address }));
    }
    return out;
  }, Array(7).fill({ error: FAILURE_TEXTS.kAddressForm, type: "string" })],
  ["pair_core pairs and leaves the Core unnamed", "s=wizard", async (p) => {
    const before = (await value(p, "app_info")).core;
    await value(p, "pair_core", { id: "x", address: "y" });
    const info = await value(p, "app_info");
    const status = (await value(p, "dashboard")).status;
    return [before, info.core.name, status.name, info.core.fingerprint === (await value(p, "discover"))[0].fingerprint];
  }, [null, null, null, true]],
  ["forget_core unpairs", "", async (p) => [await value(p, "forget_core"), (await value(p, "app_info")).core], [null, null]],
  ["configure_core trims the name and takes a router's kind as its label", "", async (p) => {
    const saved = await value(p, "configure_core", {
      name: "  Bench Core\t", firewall: { kind: "mikrotik", url: "https://192.0.2.1", user: "a", password: "b" }, thresholds: null,
    });
    const { status } = await value(p, "dashboard");
    return [saved, status.name, status.firewall, status.thresholds, (await value(p, "app_info")).core.name];
  }, ["Bench Core", "Bench Core", "mikrotik", { ask_from: "medium", deny_from: "high" }, "Bench Core"]],
  ["configure_core cuts the name to 48 characters, names dry_run dry-run and takes valid thresholds", "", async (p) => {
    await value(p, "configure_core", { name: "x", firewall: { kind: "openwrt" } });
    const saved = await value(p, "configure_core", { name: LONG, firewall: { kind: "dry_run" }, thresholds: { ask_from: "low", deny_from: "critical" } });
    const { status } = await value(p, "dashboard");
    return [saved, status.firewall, status.thresholds];
  }, [[...LONG].slice(0, 48).join(""), "dry-run", { ask_from: "low", deny_from: "critical" }]],
  ["configure_core refuses a blank name and changes nothing", "", async (p) => {
    const refused = await call(p, "configure_core", { name: " \t ", firewall: { kind: "openwrt" } });
    const { status } = await value(p, "dashboard");
    return [refused, status.name, status.firewall];
  }, [{ error: FAILURE_TEXTS.kNoName, type: "string" }, "Lab Core", "dry-run"]],
  ["configure_core refuses thresholds out of order, after taking the name and label", "", async (p) => {
    const out = [];
    for (const thresholds of [
      { ask_from: "critical", deny_from: "critical" },
      { ask_from: "high", deny_from: "medium" },
      { ask_from: "severe", deny_from: "high" },
      { ask_from: "medium" },
      { ask_from: "Medium", deny_from: "high" },
    ]) {
      out.push((await call(p, "configure_core", { name: "Named", firewall: { kind: "openwrt" }, thresholds })).error);
    }
    const { status } = await value(p, "dashboard");
    return [new Set(out), status.name, status.firewall, status.thresholds];
  }, [new Set([FAILURE_TEXTS.kThresholdsRule]), "Named", "openwrt", { ask_from: "medium", deny_from: "high" }]],
  ["configure_core without a firewall it can read changes nothing", "", async (p) => {
    const out = [];
    for (const firewall of [undefined, null, "dry_run", { url: "x" }]) {
      out.push((await call(p, "configure_core", { name: "Other", firewall })).error);
    }
    return [out, (await value(p, "dashboard")).status.name];
  }, [[
    "command configure_core is missing the argument firewall",
    "command configure_core is missing the argument firewall",
    "invalid argument firewall of command configure_core: missing field `kind`",
    "invalid argument firewall of command configure_core: missing field `kind`",
  ], "Lab Core"]],
  ["approve_host approves by id, adds an event, keeps the conflict and adds no head", "", async (p, start) => {
    const before = await value(p, "dashboard");
    const target = before.hosts[3];
    const done = await value(p, "approve_host", { host: target.id, hwid: target.hwid });
    const after = await value(p, "dashboard");
    const record = await value(p, "open_record");
    const added = after.events.at(-1);
    return [
      done, after.hosts[3].approved, after.hosts[3].conflict === target.conflict,
      added.seq === before.events.length, [added.kind, added.reason, added.host, added.decision, added.timestamp_ms - start],
      record.events.at(-1).kind, record.events.at(-1).content, after.heads_total === before.heads_total,
    ];
  }, [null, true, true, true, ["enrolled", "approved by the owner", "10.0.0.31", null, 1700], "Configured", { host: "10.0.0.31", hwid: "9f3b6c0e2d8a417593e1c6b04a2f7d58" }, true]],
  ["approve_host refuses an unknown id and adds nothing", "", async (p) => {
    const before = (await value(p, "dashboard")).events.length;
    const refused = await call(p, "approve_host", { host: "0".repeat(64), hwid: "" });
    return [refused, (await value(p, "dashboard")).events.length - before];
  }, [{ error: "unknown host", type: "string" }, 0]],
  ["release_host frees the contained machine by address, and records a release for one that was not", "", async (p) => {
    const first = await value(p, "release_host", { host: "10.0.0.9" });
    await value(p, "release_host", { host: "10.0.0.7" });
    const d = await value(p, "dashboard");
    const record = await value(p, "open_record");
    return [first, d.hosts.map((h) => h.contained), d.events.slice(-2).map((e) => [e.kind, e.host]), record.events.slice(-2).map((e) => [e.kind, e.content])];
  }, [null, [false, false, false, false, false], [["release", "10.0.0.9"], ["release", "10.0.0.7"]], [["Released", { firewall: "dry-run", host: "10.0.0.9" }], ["Released", { firewall: "dry-run", host: "10.0.0.7" }]]]],
  ["release_host refuses an address it does not know", "", async (p) => call(p, "release_host", { host: "10.0.0.99" }), { error: "bad host address", type: "string" }],
  ["answer_ask removes the ask and records the owner's answer", "", async (p) => {
    const [deny, allow] = (await value(p, "dashboard")).asks;
    await value(p, "answer_ask", { id: allow.id, allow: true });
    await value(p, "answer_ask", { id: deny.id, allow: false });
    const d = await value(p, "dashboard");
    const record = await value(p, "open_record");
    return [
      d.asks, d.events.slice(-2).map((e) => [e.kind, e.decision, e.reason, e.host]),
      record.events.slice(-2).map((e) => [e.kind, e.content.ask_id === allow.id, e.content.allow]),
      await call(p, "answer_ask", { id: allow.id, allow: true }),
    ];
  }, [[], [["answer", "allow", "the owner answered the ask", null], ["answer", "deny", "the owner answered the ask", null]],
    [["Decision", true, true], ["Decision", false, false]], { error: "no such ask", type: "string" }]],
  ["identify_host answers null", "", async (p) => value(p, "identify_host", { host: "anything" }), null],
  ["an unknown command is refused by name", "", async (p) => call(p, "format_disk", {}), { error: "preview: format_disk not available", type: "string" }],
];

test("the preview answers exactly the commands of the program", () => {
  const answered = previewCommands();
  const commands = Object.keys(COMMAND_ARGUMENTS);
  assert.deepEqual(
    { lacking: commands.filter((name) => !answered.includes(name)), extra: answered.filter((name) => !commands.includes(name)) },
    { lacking: [], extra: [] },
  );
});

test("each command's result, change of state and failure text", async () => {
  for (const [title, query, steps, expected] of COMMAND_CASES) {
    const { page, start } = await load(query);
    assert.deepEqual(await steps(page, start), expected, title);
  }
});

const DELAYS = [
  ["app_info", {}, 0],
  ["dashboard", {}, 0],
  ["forget_core", {}, 0],
  ["no_such_command", {}, 0],
  ["discover", {}, 900],
  ["probe_core", { address: "192.168.88.20" }, 500],
  ["probe_core", { address: "nowhere" }, 500],
  ["pair_core", { id: "", address: "" }, 1100],
  ["configure_core", { name: "", firewall: { kind: "dry_run" } }, 500],
  ["identify_host", { host: "" }, 400],
  ["approve_host", { host: "", hwid: "" }, 500],
  ["release_host", { host: "" }, 500],
  ["answer_ask", { id: "", allow: true }, 400],
  ["open_record", {}, 700],
];

test("each command answers after its delay, refusals too", async () => {
  const { page } = await load();
  const settled = [];
  for (const [name, args, delay] of DELAYS) {
    await page.evaluate(([n, a]) => {
      window.__settled = false;
      window.__OSTREL__.core.invoke(n, a).then(
        () => (window.__settled = true),
        () => (window.__settled = true),
      );
    }, [name, args]);
    const early = delay > 0 ? (await page.clock.runFor(delay - 1), await page.evaluate(() => window.__settled)) : false;
    await page.clock.runFor(1);
    settled.push([name, early, await page.evaluate(() => window.__settled)]);
  }
  assert.deepEqual(settled, DELAYS.map(([name]) => [name, false, true]));
});

test("a command answers from the state when its delay ends, not when it was called", async () => {
  const { page } = await load();
  const before = await poll(page);
  const id = (await value(page, "dashboard")).asks[0].id;
  const during = await page.evaluate(async (ask) => {
    const invoke = window.__OSTREL__.core.invoke;
    window.__record = invoke("open_record");
    window.__answer = invoke("answer_ask", { id: ask, allow: true });
    return (await invoke("dashboard")).asks.length;
  }, id);
  assert.equal(during, 2);
  await page.clock.runFor(700);
  const seen = await page.evaluate(async () => [await window.__answer, (await window.__record).events.at(-1).kind]);
  assert.deepEqual(seen, [null, "Decision"]);
  const after = await poll(page);
  assert.deepEqual([after.asks, after.events], [1, before.events + 1]);
});

test("live mode adds a decision every 3500 ms and a head whenever the newest seq ends in 9", async () => {
  const { page, close } = await openPreview("live");
  const look = (after) =>
    page.evaluate(async (seq) => {
      const d = await window.__OSTREL__.core.invoke("dashboard");
      return {
        fresh: d.events.filter((e) => e.seq > seq),
        newest: d.events.at(-1).seq,
        heads_total: d.heads_total,
        heads: d.heads.length,
        lastHead: d.heads.at(-1),
        lastSigned: d.status.last_signed_seq,
      };
    }, after);
  let previous = await look(Infinity);
  let headsSeen = 0;
  for (let tick = 1; tick <= 40; tick++) {
    await page.clock.runFor(3500);
    const d = await look(previous.newest);
    const { fresh } = d;
    assert.ok(fresh.length === 1 || fresh.length === 2, `tick ${tick}`);
    assert.equal(fresh[0].kind, "decision");
    assert.equal(fresh[0].timestamp_ms, T0 + tick * 3500);
    assert.ok(["10.0.0.7", "10.0.0.9"].includes(fresh[0].host), fresh[0].host);
    if (fresh.length === 2) assert.equal(fresh[1].kind, "containment");
    const headAdded = d.heads_total - previous.heads_total;
    assert.equal(headAdded, d.newest % 10 === 9 ? 1 : 0, `tick ${tick}, seq ${d.newest}`);
    if (headAdded) {
      headsSeen += 1;
      assert.deepEqual(d.lastHead, { seq: d.newest, timestamp_ms: fresh.at(-1).timestamp_ms, head: d.lastHead.head, valid: true });
      assert.equal(d.lastSigned, d.newest);
    }
    assert.equal(d.heads, 50);
    previous = d;
  }
  assert.ok(headsSeen >= 2, `heads added: ${headsSeen}`);
  await close();
});

// Address parameters: [query, init script, expected page facts].
const PARAMS = [
  ["", null, { lang: "es", theme: null, range: null, hash: "", embed: false }],
  ["lang=fr&s=quiet", null, { lang: "es", theme: null, range: null, hash: "", embed: false }],
  ["lang=en&theme=dark&range=360&v=events&embed", null, { lang: "en", theme: "dark", range: "360", hash: "#/events", embed: true }],
  ["theme=light&range=15&lang=en", () => {
    Storage.prototype.setItem = () => {
      throw new Error("storage refused");
    };
  }, { lang: "en", theme: null, range: null, hash: "", embed: false }],
];

test("address parameters set the language, stored theme and range, the view and the embed class", async () => {
  for (const [query, init, expected] of PARAMS) {
    const { page, problems, close } = await openPreview(query, { language: "es", init });
    const facts = await page.evaluate(() => ({
      lang: window.ZELK.i18n.lang(),
      theme: localStorage.getItem("zelk.theme"),
      range: localStorage.getItem("zelk.range"),
      hash: location.hash,
      embed: document.documentElement.classList.contains("embed"),
    }));
    assert.deepEqual(facts, expected, query);
    await assertClean(problems, query);
    await close();
  }
});

test("the page boots on the sample back end, busy or with no Core, without an error", async () => {
  for (const [query, title] of [["lang=en", "ZELK is active"], ["s=wizard-empty&lang=en", ""]]) {
    const { page, problems, close } = await env.open({ query });
    await page.waitForFunction(() => !document.body.classList.contains("booting"));
    const facts = await page.evaluate(() => [typeof window.__OSTREL__.core.invoke, document.getElementById("state-title").textContent]);
    assert.deepEqual(facts, ["function", title], query);
    await assertClean(problems, query);
    await close();
  }
});
