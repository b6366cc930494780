// The record view: the integrity card from the dashboard, and the sealed
// record opened on request through open_record, with its kinds, entries,
// bodies and failures; the Core's texts shown as text.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useEnv } from "./harness.mjs";
import {
  MARKUP, assertClean, assertShownAsText, callsOf, signedDashboard as dashboard, headView, openView, poll, recordEvent, recordView,
  setAnswer,
} from "./fake-shell.mjs";

const env = useEnv();

const heads = (n, invalid = []) => Array.from({ length: n }, (_, i) => headView(10 * i + 9, !invalid.includes(i)));

function readIntegrity(page) {
  return page.evaluate(() => {
    const chip = document.querySelector("#identity-chip .chip");
    const more = document.getElementById("heads-more");
    return {
      identity: [chip.className.replace("chip ", ""), chip.textContent],
      sum: document.getElementById("integrity-sum").textContent,
      heads: [...document.querySelectorAll("#heads > li")].map((li) => [
        li.querySelector(".chip").className.replace("chip ", ""),
        li.querySelector(".seq").textContent,
      ]),
      more: more.hidden ? null : more.textContent,
    };
  });
}

test("the integrity card follows the dashboard", async () => {
  const { page, problems, close } = await openView(env, "record", dashboard());
  const seven = heads(7, [5]);
  const listed = (hs) => hs.slice().reverse().map((h) => [h.valid ? "allow" : "deny", `#${h.seq}`]);
  const cases = [
    ["no heads", dashboard(),
      { identity: ["allow", "Identity matches the pinned one"], sum: "No signed heads yet.", heads: [], more: null }],
    ["not paired here, whatever the identity says", dashboard({ paired_here: false, identity_matches: false }),
      { identity: ["neutral", "Not paired with this app"], sum: "No signed heads yet.", heads: [], more: null }],
    ["identity unknown", dashboard({ identity_matches: null, heads: heads(1), heads_total: 1 }),
      { identity: ["allow", "Identity matches the pinned one"], sum: "1 signed head · signed #9", heads: listed(heads(1)), more: null }],
    ["identity differs", dashboard({ identity_matches: false, heads: heads(6) }),
      { identity: ["deny", "Identity differs from the pinned one"], sum: "6 signed heads · last signed #59", heads: listed(heads(6)), more: null }],
    ["seven heads, one invalid; the Core's total and seq", dashboard({ heads: seven, heads_total: 300, status: { ...dashboard().status, last_signed_seq: 2999 } }),
      { identity: ["allow", "Identity matches the pinned one"], sum: "300 signed heads · last signed #2999", heads: listed(seven).slice(0, 6), more: "Show all 7 heads" }],
    ["a status without last_signed_seq", dashboard({ heads: heads(2), status: { paired: true, name: "x" } }),
      { identity: ["allow", "Identity matches the pinned one"], sum: "2 signed heads · last signed #–", heads: listed(heads(2)), more: null }],
  ];
  for (const [what, d, expected] of cases) {
    await poll(page, d);
    assert.deepEqual(await readIntegrity(page), expected, what);
  }

  // The toggle lists all, is kept by polls, and folds again.
  await poll(page, dashboard({ heads: seven }));
  await page.click("#heads-more");
  let seen = await readIntegrity(page);
  assert.deepEqual([seen.heads, seen.more], [listed(seven), "Show fewer"]);
  await poll(page, dashboard({ heads: seven }));
  assert.deepEqual((await readIntegrity(page)).heads.length, 7);
  const invalid = await page.evaluate(() => {
    const li = [...document.querySelectorAll("#heads > li")][1];
    const hash = li.querySelector("code.hash");
    return [li.querySelector(".chip").textContent, hash.textContent, hash.title, li.querySelector("time").textContent];
  });
  const time = await page.evaluate((ms) => window.ZELK.kit.time(ms, true), seven[5].timestamp_ms);
  assert.deepEqual(invalid, ["Does not verify", seven[5].head, seven[5].head, time]);
  await page.click("#heads-more");
  seen = await readIntegrity(page);
  assert.deepEqual([seen.heads.length, seen.more], [6, "Show all 7 heads"]);
  await assertClean(problems);
  await close();
});

const DECISION = {
  call: { session: "ses-a", tool: "bash", args: { command: "cat ~/.ssh/id_ed25519" }, cwd: "/home/dev/app", host: null, call_id: "c-17" },
  decision: { decision: "deny", reason: "reads a private key" },
  findings: [{ rule: "secrets.read", severity: "high", reason: "private key file" }],
  contain: true,
};

const RECORD_EVENTS = [
  recordEvent(0, Date.now() - 600000, "LogOpened", { from_seq: 0, to_seq: 41 }),
  recordEvent(1, Date.now() - 500000, "Decision", DECISION),
  recordEvent(2, Date.now() - 400000, "Paired", null),
  recordEvent(3, Date.now() - 300000, "Decision", { ask: "a-1", allow: true, by: "owner", note: "" }),
  recordEvent(4, Date.now() - 200000, "Contained", { call: { tool: "git" }, host: "10.0.0.7", ok: false, mac: null, n: 0 }),
  recordEvent(5, Date.now() - 100000, "Alert", "the daemon stopped"),
  recordEvent(6, Date.now() - 50000, "Decision", { call: { tool: "read" }, decision: { decision: "allow" }, findings: [] }),
];

function readRecord(page) {
  return page.evaluate(() => {
    const status = document.getElementById("record-status");
    const tools = document.getElementById("record-tools");
    return {
      status: [status.dataset.kind, status.textContent, status.querySelector("use")?.getAttribute("href") || null],
      button: [document.getElementById("open-record").textContent, document.getElementById("open-record").getAttribute("aria-disabled") === "true"],
      tools: tools.hidden ? null : [...document.querySelectorAll("#r-kind option")].map((o) => [o.value, o.textContent]),
      kind: document.getElementById("r-kind").value,
      count: document.getElementById("record-count").textContent,
      entries: [...document.querySelectorAll("#record-list > li")].map((li) => {
        const summary = li.querySelector("summary");
        if (!summary) return [li.className, li.textContent];
        const chip = summary.querySelector(".chip");
        return [
          summary.querySelector(".seq").textContent,
          summary.querySelector(".rk").textContent,
          summary.querySelector(".rtool").textContent,
          chip ? chip.className.replace("chip ", "") : "",
          Boolean(summary.querySelector("time").textContent) && Boolean(summary.querySelector(".caret")),
        ];
      }),
    };
  });
}

const ALL_KINDS = [
  ["", "All"],
  ["LogOpened", "Record opened"],
  ["Decision", "Decision"],
  ["Paired", "Paired"],
  ["Contained", "Containment"],
  ["Alert", "Alert"],
];
const ENTRIES = [
  ["#6", "Decision", "read", "allow", true],
  ["#5", "Alert", "", "", true],
  ["#4", "Containment", "git", "", true],
  ["#3", "Decision", "", "", true],
  ["#2", "Paired", "", "", true],
  ["#1", "Decision", "bash", "deny", true],
  ["#0", "Record opened", "", "", true],
];

test("opening the record: verified and unverified, kinds, and a new open", async () => {
  const record = recordView(RECORD_EVENTS);
  const { page, problems, close } = await openView(env, "record", dashboard({ heads: heads(1) }), { ok: record });
  assert.deepEqual(await readRecord(page), {
    status: [undefined, "", null],
    button: ["Open record", false],
    tools: null,
    kind: "",
    count: "",
    entries: [],
  });

  await page.click("#open-record");
  assert.deepEqual(await readRecord(page), {
    status: ["good", "Chain verified · 7", "#i-check"],
    button: ["Open again", false],
    tools: ALL_KINDS,
    kind: "",
    count: "7 of 7 events",
    entries: ENTRIES,
  });

  await page.selectOption("#r-kind", "Decision");
  let seen = await readRecord(page);
  assert.deepEqual([seen.count, seen.entries], ["3 of 7 events", [ENTRIES[0], ENTRIES[3], ENTRIES[5]]]);

  // A new open keeps the chosen kind while it is still there; polls leave the card alone.
  await setAnswer(page, "open_record", { ok: recordView(RECORD_EVENTS, false) });
  await page.click("#open-record");
  await poll(page, dashboard({ heads: heads(2) }));
  seen = await readRecord(page);
  assert.deepEqual(
    [seen.status, seen.kind, seen.count, seen.entries.length],
    [["bad", "The chain does not verify", "#i-alert"], "Decision", "3 of 7 events", 3],
  );
  await page.selectOption("#r-kind", "");
  assert.deepEqual((await readRecord(page)).entries, ENTRIES, "an unverified record is listed in full");

  // Without a Decision any more, the select goes back to all kinds.
  await page.selectOption("#r-kind", "Decision");
  await setAnswer(page, "open_record", { ok: recordView([recordEvent(0, Date.now(), "Paired")]) });
  await page.click("#open-record");
  seen = await readRecord(page);
  assert.deepEqual([seen.tools, seen.kind, seen.count], [[["", "All"], ["Paired", "Paired"]], "", "1 of 1 events"]);

  // An empty record.
  await setAnswer(page, "open_record", { ok: recordView([]) });
  await page.click("#open-record");
  assert.deepEqual(await readRecord(page), {
    status: ["good", "Chain verified · 0", "#i-check"],
    button: ["Open again", false],
    tools: null,
    kind: "",
    count: "",
    entries: [["muted", "The record is empty."]],
  });

  // The language follows: status, button and kinds.
  await setAnswer(page, "open_record", { ok: record });
  await page.click("#open-record");
  await page.evaluate(() => document.querySelector('#lang-seg [data-lang-choice="es"]').click());
  seen = await readRecord(page);
  assert.deepEqual(
    [seen.status[1], seen.button[0], seen.tools[1], seen.count, seen.entries[2][1]],
    ["Cadena verificada · 7", "Abrir de nuevo", ["LogOpened", "Registro abierto"], "7 de 7 eventos", "Aislamiento"],
  );
  assert.equal(
    (await callsOf(page, "open_record")).length,
    5,
    "one call per press, none by itself",
  );
  await assertClean(problems);
  await close();
});

test("events past the verified head stand apart; a head that does not verify verifies nothing", async () => {
  const { page, problems, close } = await openView(env, "record", dashboard({ heads: heads(1) }), { ok: recordView(RECORD_EVENTS, true, 4) });
  await page.click("#open-record");
  const read = () => page.evaluate(() => [...document.querySelectorAll("#record-list > li")].map((li) =>
    li.classList.contains("rec-apart") ? li.textContent : `${li.className || "-"} ${li.querySelector(".seq").textContent}`));
  let seen = await readRecord(page);
  assert.deepEqual([seen.status, seen.count], [["good", "Chain verified · 4", "#i-check"], "7 of 7 events"]);
  assert.deepEqual(await read(), [
    "3 later events, not covered by a signed head", "later #6", "later #5", "later #4",
    "Covered by signed head #3", "- #3", "- #2", "- #1", "- #0",
  ]);
  await page.selectOption("#r-kind", "Decision");
  assert.deepEqual(await read(), ["1 later event, not covered by a signed head", "later #6", "Covered by signed head #3", "- #3", "- #1"]);
  await page.evaluate(() => document.querySelector('#lang-seg [data-lang-choice="es"]').click());
  assert.deepEqual([(await readRecord(page)).status[1], (await read())[0]], ["Cadena verificada · 4", "1 evento posterior, no cubierto por una cabecera firmada"]);
  await page.evaluate(() => document.querySelector('#lang-seg [data-lang-choice="en"]').click());
  await page.selectOption("#r-kind", "");

  // Under a head whose signatures do not verify, nothing is verified and nothing stands apart.
  await setAnswer(page, "open_record", { ok: { ...recordView(RECORD_EVENTS, false), head_valid: false } });
  await page.click("#open-record");
  seen = await readRecord(page);
  assert.deepEqual([seen.status, seen.entries], [["bad", "The last signed head does not verify against the pinned keys", "#i-alert"], ENTRIES]);
  await setAnswer(page, "open_record", { ok: { ...recordView(RECORD_EVENTS, false), head_valid: false } });
  await page.evaluate(() => document.querySelector('#lang-seg [data-lang-choice="es"]').click());
  assert.equal((await readRecord(page)).status[1], "La última cabecera firmada no verifica con las claves fijadas");
  await assertClean(problems);
  await close();
});

// Walks the record list from its top to its end, half a window at a time,
// and returns the seqs of the entries met, in order, with the most entries
// the document held at once.
function walk(page) {
  return page.evaluate(async () => {
    const list = document.getElementById("record-list");
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0))));
    const seqs = [];
    let most = 0;
    for (let y = 0; ; y += innerHeight / 2) {
      scrollTo(0, y);
      await frame();
      most = Math.max(most, list.children.length);
      for (const li of list.children) {
        const seq = li.querySelector(".seq")?.textContent;
        if (seq && !seqs.includes(seq) && !li.classList.contains("held")) seqs.push(seq);
      }
      if (y >= document.scrollingElement.scrollHeight) break;
    }
    return { seqs, most };
  });
}

// Scrolls until the entry of seq is in the document and in view; false when it is nowhere.
function seek(page, seq) {
  return page.evaluate(async (s) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0))));
    const find = () => [...document.querySelectorAll("#record-list details.rec")].find((d) => d.querySelector(".seq").textContent === `#${s}`);
    for (let y = 0; !find() && y <= document.scrollingElement.scrollHeight; y += innerHeight / 2) {
      scrollTo(0, y);
      await frame();
    }
    const entry = find();
    if (!entry) return false;
    entry.scrollIntoView({ block: "center" });
    await frame();
    return true;
  }, seq);
}

test("a long record keeps only the entries near the view, keyed, and the focus stays on its entry", async () => {
  const events = Array.from({ length: 1000 }, (_, i) => recordEvent(i, Date.now() - 1000000 + i, i % 2 ? "Alert" : "Decision", { call: { tool: `t${i}` } }));
  const { page, problems, close } = await openView(env, "record", dashboard({ heads: heads(1) }), { ok: recordView(events) });
  await page.click("#open-record");
  const first = await page.evaluate(() => [document.querySelectorAll("#record-list > li").length, document.getElementById("record-count").textContent]);
  assert.ok(first[0] >= 10 && first[0] < 100, `${first[0]} entries drawn at first`);
  assert.equal(first[1], "1000 of 1000 events");
  const all = events.map((e) => `#${e.seq}`).reverse();
  let walked = await walk(page);
  assert.deepEqual(walked.seqs, all);
  assert.ok(walked.most < 100, `${walked.most} entries in the document at once`);

  // The focus on an entry far down the list stays on that entry's summary through a redraw.
  assert.ok(await seek(page, 10));
  await page.evaluate(() => [...document.querySelectorAll("#record-list details.rec")].find((d) => d.querySelector(".seq").textContent === "#10").querySelector("summary").focus());
  await page.evaluate(() => document.querySelector('#lang-seg [data-lang-choice="es"]').click());
  assert.equal(await page.evaluate(() => document.activeElement.closest("#record-list > li")?.querySelector(".seq").textContent), "#10");
  assert.deepEqual((await walk(page)).seqs, all);
  // A kind chosen far down the list redraws it from where it stands.
  await page.evaluate(() => {
    document.activeElement.blur();
    document.querySelector('#lang-seg [data-lang-choice="en"]').click();
    scrollTo(0, document.scrollingElement.scrollHeight / 2);
    const select = document.getElementById("r-kind");
    select.value = "Alert";
    select.dispatchEvent(new Event("change"));
  });
  assert.deepEqual((await walk(page)).seqs, all.filter((seq) => Number(seq.slice(1)) % 2 === 1));
  await assertClean(problems);
  await close();
});

test("the end of a large record is one key away, and the focused entry survives scrolling away and back", async () => {
  // 3,000 events, the last 10 past the verified head.
  const events = Array.from({ length: 3000 }, (_, i) => recordEvent(i, Date.now() - 3000000 + i, "Decision", { call: { tool: `t${i}` }, decision: { decision: "allow" } }));
  const { page, problems, close } = await openView(env, "record", dashboard({ heads: heads(1) }), { ok: recordView(events, true, 2990) });
  await page.click("#open-record");
  const frames = () => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0)))));
  const rows = () => page.evaluate(() => [...document.querySelectorAll("#record-list > li")].map((li) => ({
    text: li.classList.contains("rec-apart") ? li.textContent : li.querySelector(".seq").textContent,
    at: `${li.getAttribute("aria-posinset")}/${li.getAttribute("aria-setsize")}`,
    held: li.classList.contains("held"),
  })));
  const focused = () => page.evaluate(() => {
    const a = document.activeElement;
    const r = a.getBoundingClientRect();
    const top = document.querySelector(".topbar").getBoundingClientRect().bottom;
    const tabbar = document.querySelector(".tabbar");
    const bottom = getComputedStyle(tabbar).display === "none" ? innerHeight : tabbar.getBoundingClientRect().top;
    return { seq: a.closest("#record-list > li")?.querySelector(".seq").textContent, clear: r.top >= top && r.bottom <= bottom, summary: a.tagName === "SUMMARY" };
  });
  const seen = await page.evaluate(() => document.getElementById("record-status").textContent);
  assert.equal(seen, "Chain verified · 2990");
  let drawn = await rows();
  assert.deepEqual(drawn.slice(0, 3).map((r) => [r.text, r.at]), [
    ["10 later events, not covered by a signed head", "1/3002"], ["#2999", "2/3002"], ["#2998", "3/3002"],
  ]);
  assert.deepEqual(drawn.slice(10, 13).map((r) => [r.text, r.at]), [["#2990", "11/3002"], ["Covered by signed head #2989", "12/3002"], ["#2989", "13/3002"]]);

  // The focus on the newest entry; End goes to the last event, drawn and in view.
  await page.evaluate(() => document.querySelector("#record-list li:nth-child(2) summary").focus());
  await page.evaluate(() => scrollTo(0, document.scrollingElement.scrollHeight));
  await page.waitForFunction(() => {
    const last = document.querySelector("#record-list > li:last-child");
    return last.querySelector(".seq")?.textContent === "#0" && last.getBoundingClientRect().bottom <= innerHeight && scrollY + innerHeight >= document.scrollingElement.scrollHeight - 1;
  });
  await frames();
  drawn = await rows();
  assert.ok(drawn.length < 100, `${drawn.length} entries in the document at the end`);
  assert.deepEqual(drawn.at(-1), { text: "#0", at: "3002/3002", held: false });
  assert.deepEqual(drawn[0], { text: "#2999", at: "2/3002", held: true }, "the focused entry stays, set apart");
  assert.deepEqual(await focused(), { seq: "#2999", clear: false, summary: true });

  // Tab goes on from the focused entry to the one after it, brought into view; Shift+Tab back.
  await page.keyboard.press("Tab");
  assert.deepEqual(await focused(), { seq: "#2998", clear: true, summary: true });
  await page.keyboard.press("Shift+Tab");
  assert.deepEqual(await focused(), { seq: "#2999", clear: true, summary: true });
  await frames();
  assert.equal((await rows()).some((r) => r.held), false);

  // Scrolled away to the end and back: the same entry keeps the focus, and opens with Enter.
  const back = await page.evaluate(() => scrollY);
  await page.evaluate(() => scrollTo(0, document.scrollingElement.scrollHeight));
  await frames();
  await page.evaluate((y) => scrollTo(0, y), back);
  await frames();
  assert.deepEqual(await focused(), { seq: "#2999", clear: true, summary: true });
  assert.equal((await rows()).some((r) => r.held), false);
  await page.keyboard.press("Enter");
  assert.equal(await page.evaluate(() => document.activeElement.closest("details").open), true);
  // An opened entry that scrolls out of the window comes back open, with its one body.
  await page.evaluate(() => document.activeElement.blur());
  await page.evaluate(() => scrollTo(0, document.scrollingElement.scrollHeight));
  await frames();
  assert.equal(await page.evaluate(() => document.querySelectorAll("#record-list .rec-body").length), 0);
  await page.evaluate((y) => scrollTo(0, y), back);
  await frames();
  assert.deepEqual(await page.evaluate(() => {
    const entry = document.querySelector("#record-list li:nth-child(2) details.rec");
    return [entry.querySelector(".seq").textContent, entry.open, entry.querySelectorAll(".rec-body").length];
  }), ["#2999", true, 1]);
  assert.ok((await rows()).length < 100);
  await assertClean(problems);
  await close();
});

test("one call at a time, and failures through the known texts", async () => {
  const record = recordView(RECORD_EVENTS);
  const { page, problems, close } = await openView(env, "record", dashboard({ heads: heads(1) }), { ok: record });
  await page.click("#open-record");

  // Held: the button is busy, the status says so, the list stays; a second press does nothing.
  await setAnswer(page, "open_record", { fail: "the Core has no signed heads yet", hold: true });
  await page.evaluate(() => {
    document.getElementById("open-record").click();
    document.getElementById("open-record").click();
  });
  let seen = await readRecord(page);
  assert.deepEqual(
    [seen.status, seen.button, seen.entries.length],
    [["good", "Opening…", null], ["Open again", true], 7],
  );
  // A kind change meanwhile redraws the record held, keeping the status.
  await page.evaluate(() => {
    const select = document.getElementById("r-kind");
    select.value = "Alert";
    select.dispatchEvent(new Event("change"));
  });
  seen = await readRecord(page);
  assert.deepEqual([seen.status[1], seen.entries.length], ["Opening…", 1]);

  await page.evaluate(async () => {
    window.__fake.letGo("open_record");
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
  seen = await readRecord(page);
  assert.deepEqual([seen.status, seen.button, seen.tools, seen.entries], [
    ["bad", "Could not open it: The Core has no signed heads yet.", null],
    ["Open record", false],
    null,
    [],
  ]);
  assert.equal((await callsOf(page, "open_record")).length, 2);

  const failures = [
    ["this app is not paired with a Core", "Could not open it: This app is not paired with a Core."],
    ["the paired Core is not on this network", "Could not open it: The paired Core is not on this network."],
    ["unknown event kind 11", "Could not open it: unknown event kind 11"],
    ["bad payload hex", "Could not open it: bad payload hex"],
    ["<b>refused</b>", "Could not open it: <b>refused</b>"],
  ];
  for (const [error, shown] of failures) {
    await setAnswer(page, "open_record", { fail: error });
    await page.click("#open-record");
    seen = await readRecord(page);
    assert.deepEqual([seen.status[0], seen.status[1], seen.button[0]], ["bad", shown, "Open record"], error);
  }
  assert.equal(await page.evaluate(() => document.querySelectorAll("#record-status b").length), 0);
  await assertClean(problems);
  await close();
});

// Opens the entry of seq and returns what its body shows, part by part.
async function readBody(page, seq) {
  // Opened entries above may have pushed it out of the window: go to it.
  assert.ok(await seek(page, seq), `#${seq} is in the list`);
  return page.evaluate(async (s) => {
    const entry = [...document.querySelectorAll("#record-list details.rec")].find((d) => d.querySelector(".seq").textContent === `#${s}`);
    entry.querySelector("summary").click();
    await new Promise((resolve) => setTimeout(resolve, 0));
    const body = entry.querySelectorAll(".rec-body");
    const part = (node) => {
      if (node.matches("section.rec-sec")) {
        const inner = [...node.children].slice(1).map((n) => {
          if (n.matches("dl.kv")) return [...n.children].map((row) => [row.querySelector("dt").textContent, row.querySelector("dd > code") ? `code:${row.querySelector("dd").textContent}` : row.querySelector("dd").textContent]);
          if (n.matches(".chip")) return `chip ${n.className.replace("chip ", "")}: ${n.textContent}`;
          if (n.matches("ul.findings")) return [...n.children].map((li) => (li.className === "muted" ? `muted: ${li.textContent}` : [...li.children].map((c) => c.textContent)));
          return `${n.tagName.toLowerCase()}.${n.className}: ${n.textContent}`;
        });
        return [node.querySelector("h4").textContent, ...inner];
      }
      if (node.matches("details.raw")) return ["raw", node.querySelector("summary").textContent, node.querySelector("pre.json").textContent];
      return `${node.tagName.toLowerCase()}.${node.className}: ${node.textContent}`;
    };
    return { bodies: body.length, parts: body.length ? [...body[0].children].map(part) : [] };
  }, seq);
}

test("entry bodies by content, built once when first opened", async () => {
  const record = recordView(RECORD_EVENTS);
  const { page, problems, close } = await openView(env, "record", dashboard({ heads: heads(1) }), { ok: record });
  await page.click("#open-record");
  const json = (v) => JSON.stringify(v, null, 2);
  const raw = (v) => ["raw", "Show JSON", json(v)];
  const cases = [
    [1, "a judged call", [
      ["Call", [["Tool", "code:bash"], ["Folder", "code:/home/dev/app"], ["Session", "code:ses-a"], ["Call id", "code:c-17"]]],
      ["Arguments", `pre.json: ${json(DECISION.call.args)}`],
      ["Decision", "chip deny: Denied", "p.sheet-text: reads a private key"],
      ["Findings", [["High", "secrets.read", "private key file"]]],
      ["Containment", "chip contain: The machine was contained"],
      raw(DECISION),
    ]],
    [6, "an allowed call without findings", [
      ["Call", [["Tool", "code:read"]]],
      ["Decision", "chip allow: Allowed"],
      ["Findings", ["muted: No findings: nothing to object to."]],
      ["Containment", "chip neutral: Not contained"],
      raw(RECORD_EVENTS[6].content),
    ]],
    [3, "an owner's answer sealed as a decision", [
      ["Content", [["ask", "code:a-1"], ["allow", "code:true"], ["by", "code:owner"]]],
      raw(RECORD_EVENTS[3].content),
    ]],
    [4, "a call under another kind", [
      ["Content", [["host", "code:10.0.0.7"], ["ok", "code:false"], ["mac", "code:–"], ["n", "code:0"]]],
      ["call", `pre.json: ${json({ tool: "git" })}`],
      raw(RECORD_EVENTS[4].content),
    ]],
    [5, "a plain string", [`pre.json: "the daemon stopped"`, raw("the daemon stopped")]],
    [2, "no readable content", ["p.muted: No content readable with this app's key."]],
  ];
  for (const [seq, what, parts] of cases) {
    assert.deepEqual(await readBody(page, seq), { bodies: 1, parts }, what);
  }
  // Closed and opened again: still one body. A kind change closes every entry.
  await readBody(page, 1);
  assert.equal((await readBody(page, 1)).bodies, 1);
  await page.selectOption("#r-kind", "Decision");
  assert.deepEqual(
    await page.evaluate(() => [...document.querySelectorAll("#record-list details.rec")].map((d) => [d.open, d.querySelectorAll(".rec-body").length])),
    [[false, 0], [false, 0], [false, 0]],
  );
  await assertClean(problems);
  await close();
});

test("markup in record contents shows as text", async () => {
  const content = { call: { tool: MARKUP, cwd: MARKUP, session: MARKUP, host: MARKUP, args: MARKUP }, decision: { decision: "ask", reason: MARKUP }, findings: [{ rule: MARKUP, severity: "low", reason: MARKUP }] };
  const record = recordView([recordEvent(0, Date.now(), "Decision", content), recordEvent(1, Date.now(), MARKUP, { [MARKUP]: MARKUP })]);
  const { page, problems, close } = await openView(env, "record", dashboard({ heads: heads(1) }), { ok: record });
  await page.click("#open-record");
  await page.evaluate(() => document.querySelectorAll("#record-list summary").forEach((s) => s.click()));
  const seen = await page.evaluate(() => ({
    tool: document.querySelectorAll("#record-list .rtool")[1].textContent,
    kind: document.querySelectorAll("#record-list .rk")[0].textContent,
    option: document.querySelectorAll("#r-kind option")[2].textContent,
    texts: [...document.querySelectorAll("#record-list dd, #record-list h4, #record-list .sheet-text, #record-list .findings span")].map((n) => n.textContent),
  }));
  assert.equal(seen.tool, MARKUP);
  assert.equal(seen.kind, MARKUP);
  assert.equal(seen.option, MARKUP);
  assert.ok(seen.texts.filter((text) => text === MARKUP).length >= 7, JSON.stringify(seen.texts));
  await assertShownAsText(page);
  await assertClean(problems);
  await close();
});

test("on the sample back end: the chain verifies, except where heads do not", async () => {
  const cases = [
    // scenario, identity chip, invalid heads listed, record status
    ["normal", "allow", 0, ["good", /^Chain verified · \d+$/]],
    ["heads", "allow", 3, ["bad", /^The chain does not verify$/]],
  ];
  for (const [scenario, identity, invalid, [kind, text]] of cases) {
    const { page, problems, close } = await env.open({ query: `s=${scenario}&lang=en&v=record` });
    await page.waitForFunction(() => document.querySelectorAll("#heads > li").length > 0);
    await page.click("#heads-more");
    const card = await page.evaluate(() => ({
      identity: document.querySelector("#identity-chip .chip").className.replace("chip ", ""),
      invalid: document.querySelectorAll("#heads .chip.deny").length,
    }));
    assert.deepEqual(card, { identity, invalid }, scenario);
    await page.click("#open-record");
    await page.waitForFunction(() => document.getElementById("open-record").getAttribute("aria-disabled") !== "true");
    const drawn = (await walk(page)).seqs.length;
    const seen = await page.evaluate(() => ({
      kind: document.getElementById("record-status").dataset.kind,
      text: document.getElementById("record-status").textContent,
      entries: document.querySelectorAll("#record-list details.rec").length,
      count: document.getElementById("record-count").textContent,
    }));
    assert.equal(seen.kind, kind, scenario);
    assert.match(seen.text, text, scenario);
    assert.equal(seen.count, `${drawn} of ${drawn} events`, scenario);
    assert.ok(drawn > 100 && seen.entries < 100, `${scenario}: ${drawn} entries, ${seen.entries} in the document`);
    await assertClean(problems);
    await close();
  }
});
