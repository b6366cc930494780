// The events view: the three filters, paging by steps of 50, the rows' chips
// and machine names, the fact sheet, and the Core's texts shown as text.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useEnv } from "./harness.mjs";
import {
  MARKUP, assertClean, assertShownAsText, signedDashboard as dashboard, event, hostRecord as host, openView, poll,
} from "./fake-shell.mjs";

const env = useEnv();

const HOSTS = [host("10.0.0.5", "dev-laptop"), host("10.0.0.7", "build-box"), host("10.0.0.9", "")];

// Oldest first, as the Core lists them; the first one is outside the hour shown.
const EVENTS = [
  event(0, 120, "decision", { decision: "allow", severity: "high", tool: "old-tool", host: "10.0.0.5" }),
  event(1, 50, "decision", { decision: "allow", severity: "low", tool: "read", rule: "fs.read", host: "10.0.0.5", session: "ses-a" }),
  event(2, 45, "decision", { decision: "ask", severity: "medium", tool: "write", rule: "fs.outside", reason: "writes outside the project", host: "10.0.0.7", session: "ses-b" }),
  event(3, 40, "decision", { decision: "deny", severity: "high", tool: "bash", rule: "secrets.read", reason: "reads ~/.ssh", host: "10.0.0.5", session: "ses-a" }),
  event(4, 35, "answer", { decision: "allow", tool: "webfetch", reason: "owner allowed", host: "10.0.0.7", session: "ses-b" }),
  event(5, 30, "containment", { severity: "critical", reason: "contained: force push", host: "10.0.0.9" }),
  event(6, 25, "containment", { severity: "critical", reason: "containment_failed: router refused", host: "10.0.0.7" }),
  event(7, 20, "alert", { severity: "critical", reason: "tower tried to stop the daemon", host: "10.0.0.9" }),
  event(8, 15, "decision", { decision: "deny", severity: "critical", tool: "git", rule: "force.push", host: "10.0.0.44", session: "ses-c" }),
  event(9, 10, "paired"),
  event(10, 5, "decision", { tool: "grep", reason: "no verdict given" }),
  event(11, 4, "custom_kind"),
];

// What each row shows: main text, chip kind and text, machine, severity word.
const ROWS = {
  1: ["read fs.read", "allow", "Allowed", "dev-laptop", "Low"],
  2: ["write fs.outside", "ask", "Asked you", "build-box", "Medium"],
  3: ["bash secrets.read", "deny", "Denied", "dev-laptop", "High"],
  4: ["webfetch owner allowed", "neutral", "Owner's answer", "build-box", ""],
  5: ["contained: force push", "contain", "Contained", "10.0.0.9", "Critical"],
  6: ["containment_failed: router refused", "alert", "Containment failed", "build-box", "Critical"],
  7: ["tower tried to stop the daemon", "alert", "Alert", "10.0.0.9", "Critical"],
  8: ["git force.push", "deny", "Denied", "10.0.0.44", "Critical"],
  9: ["Paired", "neutral", "Paired", "", ""],
  10: ["grep no verdict given", "neutral", "Decision", "", ""],
  11: ["custom_kind", "neutral", "custom_kind", "", ""],
};

function readRows(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll("#event-list > li > button.event-row")].map((row) => {
      const chip = row.querySelector(".e-chip .chip");
      return [
        [...row.querySelector(".e-main").children].map((n) => n.textContent).join(" "),
        chip.className.replace("chip ", ""),
        chip.textContent,
        row.querySelector(".e-host").textContent,
        row.querySelector(".sev").textContent,
      ];
    }),
  );
}

async function setFilters(page, outcome, severity, text) {
  await page.selectOption("#f-outcome", outcome);
  await page.selectOption("#f-severity", severity);
  await page.fill("#f-text", text);
}

test("the three filters, one after the other, newest first", async () => {
  const { page, problems, close } = await openView(env, "events", dashboard({ events: EVENTS, hosts: HOSTS }));
  const cases = [
    // outcome, severity, search text, seqs listed
    ["", "", "", [11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1]],
    ["allow", "", "", [4, 1]],
    ["ask", "", "", [2]],
    ["deny", "", "", [8, 3]],
    ["containment", "", "", [6, 5]],
    ["alert", "", "", [7]],
    ["", "critical", "", [8, 7, 6, 5]],
    ["", "low", "", [1]],
    ["deny", "critical", "", [8]],
    ["", "", "dev-laptop", [3, 1]],
    ["", "", "10.0.0.7", [6, 4, 2]],
    ["", "", "  SES-B ", [4, 2]],
    ["", "", "secrets", [3]],
    ["", "", "ssh", [3]],
    ["", "", "WebFetch", [4]],
    ["containment", "", "build-box", [6]],
    ["", "", "old-tool", []],
    ["alert", "low", "", []],
  ];
  for (const [outcome, severity, text, seqs] of cases) {
    await setFilters(page, outcome, severity, text);
    const label = `outcome "${outcome}", severity "${severity}", text "${text}"`;
    assert.deepEqual(await readRows(page), seqs.map((s) => ROWS[s]), label);
    const around = await page.evaluate(() => ({
      count: document.getElementById("events-count").textContent,
      empty: document.getElementById("events-empty").hidden,
      more: document.getElementById("events-more").hidden,
    }));
    assert.deepEqual(
      around,
      { count: seqs.length ? `${seqs.length} events in this range` : "", empty: seqs.length > 0, more: true },
      label,
    );
  }
  await assertClean(problems);
  await close();
});

test("paging: 50 at a time, kept by polls, range and language, reset by every filter", async () => {
  const many = (n, from) =>
    Array.from({ length: n }, (_, i) => event(from + i, 55 - (i * 50) / n, "decision", { decision: "deny", severity: "high", tool: `tool-${from + i}` }));
  const first = dashboard({ events: many(120, 0) });
  const { page, problems, close } = await openView(env, "events", first);
  const look = () =>
    page.evaluate(() => {
      const rows = [...document.querySelectorAll("#event-list .e-tool")].map((n) => n.textContent);
      const more = document.getElementById("events-more");
      return {
        rows: rows.length,
        newest: rows[0],
        oldest: rows[rows.length - 1],
        count: document.getElementById("events-count").textContent,
        more: more.hidden ? null : more.textContent,
      };
    });
  const more = () => page.click("#events-more");
  // The range and language buttons live in other views.
  const press = (selector) => page.evaluate((s) => document.querySelector(s).click(), selector);
  const steps = [
    ["first render", async () => {}, { rows: 50, newest: "tool-119", oldest: "tool-70", count: "Showing the latest 50 of 120", more: "Show 50 more" }],
    ["one press", more, { rows: 100, newest: "tool-119", oldest: "tool-20", count: "Showing the latest 100 of 120", more: "Show 20 more" }],
    ["a poll with five new events", () => poll(page, dashboard({ events: many(125, 0) })),
      { rows: 100, newest: "tool-124", oldest: "tool-25", count: "Showing the latest 100 of 125", more: "Show 25 more" }],
    ["a change of range", () => press('#range [data-min="1440"]'),
      { rows: 100, newest: "tool-124", oldest: "tool-25", count: "Showing the latest 100 of 125", more: "Show 25 more" }],
    ["a change of language", () => press('#lang-seg [data-lang-choice="es"]'),
      { rows: 100, newest: "tool-124", oldest: "tool-25", count: "Mostrando los últimos 100 de 125", more: "Ver 25 más" }],
    ["back to English", () => press('#lang-seg [data-lang-choice="en"]'),
      { rows: 100, newest: "tool-124", oldest: "tool-25", count: "Showing the latest 100 of 125", more: "Show 25 more" }],
    ["a second press", more, { rows: 125, newest: "tool-124", oldest: "tool-0", count: "125 events in this range", more: null }],
    ["the outcome filter", () => page.selectOption("#f-outcome", "deny"),
      { rows: 50, newest: "tool-124", oldest: "tool-75", count: "Showing the latest 50 of 125", more: "Show 50 more" }],
    ["one press", more, { rows: 100, newest: "tool-124", oldest: "tool-25", count: "Showing the latest 100 of 125", more: "Show 25 more" }],
    ["the severity filter", () => page.selectOption("#f-severity", "high"),
      { rows: 50, newest: "tool-124", oldest: "tool-75", count: "Showing the latest 50 of 125", more: "Show 50 more" }],
    ["one press", more, { rows: 100, newest: "tool-124", oldest: "tool-25", count: "Showing the latest 100 of 125", more: "Show 25 more" }],
    ["typing in the search field", () => page.type("#f-text", "t"),
      { rows: 50, newest: "tool-124", oldest: "tool-75", count: "Showing the latest 50 of 125", more: "Show 50 more" }],
  ];
  for (const [what, act, expected] of steps) {
    await act();
    assert.deepEqual(await look(), expected, what);
  }
  await assertClean(problems);
  await close();
});

test("the fact sheet of an event, opened by click or keyboard", async () => {
  const { page, problems, close } = await openView(env, "events", dashboard({ events: EVENTS, hosts: HOSTS }));
  // No poll of its own redraws the rows between a focus and its key press.
  await page.evaluate(() => window.__fake.setHidden(true));
  const sheetFacts = () =>
    page.evaluate(() => {
      const sheet = document.getElementById("sheet");
      return {
        open: sheet.open,
        title: document.getElementById("sheet-title").textContent,
        facts: [...sheet.querySelectorAll("#sheet-body dl.kv > div")].map((row) => {
          const dd = row.querySelector("dd");
          const shape = dd.querySelector(".chip") ? "chip" : dd.querySelector(".sev") ? "sev" : dd.querySelector("code") ? "code" : "text";
          return [row.querySelector("dt").textContent, dd.textContent, shape];
        }),
        seal: sheet.querySelector("#sheet-body p.sheet-text.muted")?.textContent,
        focused: document.activeElement.textContent,
      };
    });
  const rowOf = (tool) => page.locator("#event-list button.event-row", { hasText: tool });
  const time = (i) => page.evaluate((ms) => window.ZELK.kit.dateTime(ms), EVENTS[i].timestamp_ms);
  const seal = "The full content is in the sealed record (Record section).";

  await rowOf("bash").click();
  assert.deepEqual(await sheetFacts(), {
    open: true,
    title: "Event #3",
    facts: [
      ["Time", await time(3), "text"],
      ["Type", "Decision", "text"],
      ["Outcome", "Denied", "chip"],
      ["Machine", "dev-laptop (10.0.0.5)", "text"],
      ["Session", "ses-a", "code"],
      ["Tool", "bash", "code"],
      ["Rule", "secrets.read", "code"],
      ["Severity", "High", "sev"],
      ["Reason", "reads ~/.ssh", "text"],
    ],
    seal,
    focused: "Close",
  });
  await page.keyboard.press("Enter");
  assert.equal(await page.evaluate(() => document.getElementById("sheet").open), false);

  // An address no listed machine has, and one whose machine has no name.
  await rowOf("git").focus();
  await page.keyboard.press("Enter");
  const git = await sheetFacts();
  assert.deepEqual(git.facts.find((f) => f[0] === "Machine"), ["Machine", "10.0.0.44", "text"]);
  await page.keyboard.press("Escape");
  await rowOf("tower tried").click();
  assert.deepEqual((await sheetFacts()).facts.slice(2, 4), [
    ["Outcome", "Alert", "chip"],
    ["Machine", "10.0.0.9", "text"],
  ]);
  await page.keyboard.press("Escape");

  // No host: no Machine row; no severity: no Severity row.
  await rowOf("no verdict given").click();
  assert.deepEqual(await sheetFacts(), {
    open: true,
    title: "Event #10",
    facts: [
      ["Time", await time(10), "text"],
      ["Type", "Decision", "text"],
      ["Outcome", "Decision", "chip"],
      ["Tool", "grep", "code"],
      ["Reason", "no verdict given", "text"],
    ],
    seal,
    focused: "Close",
  });

  // A poll behind the open sheet leaves it as it was opened.
  const changed = EVENTS.map((e) => (e.seq === 10 ? { ...e, reason: "changed" } : e));
  await poll(page, dashboard({ events: changed, hosts: HOSTS }));
  assert.equal((await sheetFacts()).facts.at(-1)[1], "no verdict given");
  await assertClean(problems);
  await close();
});

test("markup in the Core's texts shows as text", async () => {
  const events = [event(1, 5, "decision", { decision: "deny", severity: "high", tool: MARKUP, rule: MARKUP, reason: MARKUP, host: "10.0.0.5", session: MARKUP })];
  const hosts = [host("10.0.0.5", MARKUP)];
  const { page, problems, close } = await openView(env, "events", dashboard({ events, hosts }));
  await page.click("#event-list button.event-row");
  const seen = await page.evaluate(() => ({
    row: document.querySelector("#event-list .e-tool").textContent,
    host: document.querySelector("#event-list .e-host").textContent,
    facts: [...document.querySelectorAll("#sheet-body dd")].slice(3, 7).map((n) => n.textContent),
  }));
  assert.deepEqual(seen, {
    row: MARKUP,
    host: MARKUP,
    facts: [`${MARKUP} (10.0.0.5)`, MARKUP, MARKUP, MARKUP],
  });
  await assertShownAsText(page);
  await assertClean(problems);
  await close();
});

test("filters and rows keep their layout at every width, in both languages", async () => {
  const { page, problems, close } = await openView(env, "events", dashboard({ events: EVENTS, hosts: HOSTS }));
  const measure = () =>
    page.evaluate(() => {
      const box = (n) => n.getBoundingClientRect();
      const select = box(document.getElementById("f-severity"));
      const input = document.getElementById("f-text");
      const search = box(input.closest(".search"));
      // The placeholder, typed in, fits the field when it does not scroll.
      input.value = input.placeholder;
      const fits = input.scrollWidth <= input.clientWidth;
      input.value = "";
      const rows = [...document.querySelectorAll("#event-list .event-row")];
      const oneLine = rows.every((row) => box(row.querySelector(".e-host")).top < box(row.querySelector(".e-main")).bottom);
      // On one line the main text has the third column; stacked, the whole row.
      const mainColumn = (row) => (oneLine ? parseFloat(getComputedStyle(row).gridTemplateColumns.split(" ")[2]) : box(row).width);
      return {
        searchRow: Math.abs(search.bottom - select.bottom) < 0.5 ? "beside" : search.top >= select.bottom ? "below" : "off",
        fits,
        oneLine,
        narrowestMain: Math.min(...rows.map(mainColumn)),
      };
    });
  const cases = [
    // width, search field beside the selects, rows on one line
    [420, "below", false],
    [720, "below", true],
    [832, "beside", true],
    [900, "below", false],
    [1100, "beside", true],
    [1280, "beside", true],
  ];
  for (const lang of ["en", "es"]) {
    await page.evaluate((l) => document.querySelector(`#lang-seg [data-lang-choice="${l}"]`).click(), lang);
    for (const [width, searchRow, oneLine] of cases) {
      await page.setViewportSize({ width, height: 800 });
      const seen = await measure();
      const label = `${width}px, ${lang}`;
      assert.deepEqual([seen.searchRow, seen.oneLine], [searchRow, oneLine], label);
      // At the window's own width the Spanish text, typed in, leaves no room for the clear button.
      if (width >= 720) assert.ok(seen.fits, `${label}: the placeholder is cut`);
      assert.ok(seen.narrowestMain >= 120, `${label}: main text ${seen.narrowestMain}px wide`);
    }
  }
  await assertClean(problems);
  await close();
});
