// Lists the Core could not give: a dashboard that names a list among its unread
// ones keeps that list's last reading on screen, dimmed under a note with the
// reason, or says plainly it could not be read; and heads past one reply count
// only the latest ones, in words that say so.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useEnv } from "./harness.mjs";
import { openLive, pollByRetry, liveDashboard as dashboard, listedHost as host, headView, pendingAsk, showView } from "./fake-shell.mjs";

const env = useEnv();

const T0 = Date.UTC(2026, 5, 1, 10, 0, 0);

function openAt(d, lang = "en") {
  return openLive(env, d, { storage: { "zelk.lang": lang }, clock: T0 });
}

// A poll now, through Retry, brings d.
const show = pollByRetry;

// What the overview, the machines and the record views show, each in turn; the
// overview again at the end.
async function seen(page) {
  const read = () => page.evaluate(() => {
    const note = (id) => {
      const n = [...document.querySelectorAll(".unread-note")].find((p) => p.nextElementSibling && p.nextElementSibling.id === id);
      return n && !n.hidden ? n.textContent : null;
    };
    const shown = (id) => !document.getElementById(id).hidden;
    const views = {
      overview: () => ({
        banner: shown("banner") ? document.getElementById("banner-text").textContent : null,
        asksCard: shown("asks"),
        asks: [...document.querySelectorAll("#ask-list .ask button")].map((b) => (b.disabled ? "off" : "on")).join(" "),
        asksNote: note("ask-list"),
        integrity: [document.getElementById("k-integrity").textContent, document.getElementById("k-integrity-sub").textContent],
        integrityDim: document.getElementById("k-integrity").parentNode.dataset.unread || null,
      }),
      hosts: () => ({
        hosts: document.querySelectorAll("#host-list > li").length,
        hostsDim: document.getElementById("host-list").dataset.unread || null,
        hostsNote: note("host-list"),
        hostsEmpty: shown("hosts-empty"),
      }),
      record: () => ({
        sum: document.getElementById("integrity-sum").textContent,
        heads: document.querySelectorAll("#heads > li").length,
        headsNote: note("heads"),
      }),
    };
    return views[document.querySelector(".view:not([hidden])").dataset.view]();
  });
  const out = await read();
  for (const view of ["hosts", "record"]) {
    await showView(page, view);
    Object.assign(out, await read());
  }
  await showView(page, "overview");
  return out;
}

const ask = (id) => pendingAsk(id, { created_at_ms: T0 - 10000 });
const ten = Array.from({ length: 10 }, (_, i) => headView(i));

test("a list that could not be read keeps its last reading, dimmed under the reason, until it is read again", async () => {
  const good = dashboard({ asks: [ask("a")], heads: ten, heads_total: 10 });
  const { page, problems, close } = await openAt(good);
  const read = await seen(page);
  assert.deepEqual([read.banner, read.asks, read.asksNote, read.hosts, read.hostsDim, read.heads], [null, "on on", null, 2, null, 6]);

  // The heads not read: those of the first poll stay, dimmed, the figure too.
  await show(page, dashboard({ asks: [ask("a")], heads: [], heads_total: 0, unread: { heads: "request timed out" } }));
  const heads = await seen(page);
  assert.deepEqual([heads.heads, heads.integrity, heads.integrityDim], [6, ["Verified", "10 signed heads"], "1"]);
  assert.match(heads.headsNote, /^Could not read the signed heads: request timed out\. Showing what was read at /);

  await show(page, dashboard({ asks: [], hosts: [], heads: [], heads_total: 0, unread: { asks: "request timed out", hosts: "message too large" } }));
  const after = await seen(page);
  assert.equal(after.banner, "Could not read from the Core: the machines, the pending asks. Showing what was read last.");
  assert.equal(after.asksCard, true);
  assert.equal(after.asks, "off off", "an older reading of the asks is not answered");
  assert.match(after.asksNote, /^Could not read the pending asks: request timed out\. Showing what was read at 10:00:00\sAM\.$/);
  assert.equal(after.hosts, 2);
  assert.equal(after.hostsDim, "1");
  assert.match(after.hostsNote, /^Could not read the machines: message too large\. Showing what was read at /);
  // The heads were read: the Core has none now, and that is shown as such.
  assert.deepEqual([after.heads, after.sum, after.headsNote], [0, "No signed heads yet.", null]);


  await show(page, dashboard({ asks: [], hosts: [host("10.0.0.7")] }));
  const again = await seen(page);
  assert.deepEqual([again.banner, again.asksCard, again.asksNote, again.hosts, again.hostsDim, again.hostsNote],
    [null, false, null, 1, null, null]);
  assert.deepEqual(await problems(), []);
  await close();
});

test("a list never read says plainly it could not be read, in both languages", async () => {
  const d = dashboard({ asks: [], hosts: [], heads: [], heads_total: 0, unread: { asks: "request timed out", hosts: "request timed out", heads: "message too large" } });
  for (const [lang, texts] of [
    ["en", { asks: "Could not read the pending asks: request timed out.", heads: "Could not read the signed heads: message too large.", integrity: ["–", "could not be read"] }],
    ["es", { asks: "No se pudieron leer las preguntas pendientes: request timed out.", heads: "No se pudieron leer las cabeceras firmadas: message too large.", integrity: ["–", "no se pudieron leer"] }],
  ]) {
    const { page, problems, close } = await openAt(d, lang);
    const s = await seen(page);
    assert.equal(s.asksCard, true, lang);
    assert.equal(s.asksNote, texts.asks);
    assert.equal(s.headsNote, texts.heads);
    assert.equal(s.sum, "", "no claim that the Core has no heads");
    assert.deepEqual(s.integrity, texts.integrity);
    assert.equal(s.hostsEmpty, false, "no claim that no machine has connected");
    assert.equal(s.hostsDim, null, "nothing older to dim");
    assert.ok(s.banner.length > 0);
    assert.deepEqual(await problems(), []);
    await close();
  }
});

test("heads past one reply: the counts say they are of the last ones", async () => {
  const last = (invalid) => dashboard({
    heads: Array.from({ length: 50 }, (_, i) => headView(1950 + i, !invalid.includes(i))),
    heads_total: 50,
    heads_invalid: invalid.length,
    heads_whole: false,
    status: { ...dashboard().status, last_signed_seq: 1999 },
  });
  const { page, problems, close } = await openAt(last([]));
  let s = await seen(page);
  assert.deepEqual(s.integrity, ["Verified", "the last 50 signed heads"]);
  assert.equal(s.sum, "Checked the last 50 signed heads · last signed #1999");
  await show(page, last([3, 4]));
  s = await seen(page);
  assert.deepEqual(s.integrity, ["Failed", "2 of the last 50 do not verify"]);
  assert.deepEqual(await problems(), []);
  await close();

  const es = await openAt(last([]), "es");
  s = await seen(es.page);
  assert.deepEqual(s.integrity, ["Verificada", "las últimas 50 cabeceras firmadas"]);
  assert.equal(s.sum, "Verificadas las últimas 50 cabeceras firmadas · última firmada #1999");
  await es.close();
});
