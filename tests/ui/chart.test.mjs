// The decisions chart: its buckets and the table twin agree for every range,
// the drawing's scale, segments, hatch, sizes and tooltip, grey and black only,
// and data written as text. The page's own script is left out so that only
// the test draws the chart.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { setUp } from "./harness.mjs";
import { MARKUP, assertClean, assertShownAsText, eventSummary } from "./fake-shell.mjs";

const T0 = Date.UTC(2026, 5, 1, 12, 0, 0);

let env;
let shared;
before(async () => {
  env = await setUp();
  shared = await env.open({ clock: T0, without: ["app.js"], language: "en" });
  await shared.page.evaluate(() => window.ZELK.i18n.apply());
});
after(async () => {
  await assertClean(shared.problems);
  await shared.close();
  await env.tearDown();
});

// Renders in the page and reads back what a reader can reach: the columns'
// labels, the segments, the ticks and the table's rows.
async function draw(page, decisions, rangeMin, wrapWidth) {
  return page.evaluate(
    ([list, range, width]) => {
      const $ = (id) => document.getElementById(id);
      document.body.classList.remove("booting");
      $("chart-wrap").style.width = width === null ? "" : `${width}px`;
      const totals = window.ZELK.chart.render({
        svg: $("chart"),
        wrap: $("chart-wrap"),
        tooltip: $("tooltip"),
        table: $("chart-table"),
        decisions: list,
        rangeMin: range,
      });
      const svg = $("chart");
      const cols = [...svg.querySelectorAll("g.col")];
      return {
        totals,
        viewBox: svg.getAttribute("viewBox"),
        height: svg.getAttribute("height"),
        labels: cols.map((g) => g.getAttribute("aria-label")),
        focusable: cols.filter((g) => g.getAttribute("tabindex") !== null && g.getAttribute("role") === "img").length,
        stops: cols.filter((g) => g.getAttribute("tabindex") === "0").length,
        segments: cols.map((g) =>
          [...g.querySelectorAll("path")].map((p) => {
            const box = p.getBBox();
            return { cls: p.getAttribute("class"), d: p.getAttribute("d"), top: box.y, h: box.height };
          }),
        ),
        ticks: [...svg.querySelectorAll("text.tick")].map((n) => n.textContent),
        lines: [...svg.querySelectorAll("line:not(.hatch-line)")].map((n) => [n.getAttribute("class"), Number(n.getAttribute("y1"))]),
        empty: [...svg.querySelectorAll("text.empty-text")].map((n) => [n.textContent, n.getAttribute("x"), n.getAttribute("y")]),
        rows: [...$("chart-table").tBodies[0].rows].map((r) => [...r.cells].map((c) => [c.textContent, c.className, c.colSpan])),
        heads: [...$("chart-table").tHead.rows[0].cells].map((c) => c.textContent),
      };
    },
    [decisions, rangeMin, wrapWidth === undefined ? null : wrapWidth],
  );
}

const decision = (ms, verdict, extra = {}) => eventSummary({ seq: 0, timestamp_ms: ms, kind: "decision", decision: verdict, ...extra });

// Decisions placed in known columns of a range ending now (T0, a whole multiple
// of every range's span): the last column begins at now, the first 29 spans
// before it. Returns the list and the counts each column must show.
function placed(rangeMin) {
  const span = (rangeMin * 60000) / 30;
  const start = T0 - 29 * span;
  const expected = Array.from({ length: 30 }, () => ({ allow: 0, ask: 0, deny: 0 }));
  const list = [];
  const put = (ms, verdict, column) => {
    list.push(decision(ms, verdict));
    if (column !== null) expected[column][verdict] += 1;
  };
  put(start, "allow", 0);
  put(start + span - 1, "deny", 0);
  put(start + span, "ask", 1);
  for (let i = 0; i < 7; i++) put(start + 4.5 * span, "allow", 4);
  put(start + 4.5 * span, "deny", 4);
  put(start + 12.2 * span, "deny", 12);
  put(start + 12.9 * span, "ask", 12);
  put(T0, "allow", 29);
  put(T0 + 5 * 60000, "deny", 29); // after the page's now: the last column
  put(start - 1, "deny", null); // before the first column, though in the range: nowhere
  list.push(decision(start + 3 * span, "contain"), decision(start + 3 * span, null), decision(Number.NaN, "allow"), { decision: "allow" });
  return { list, expected };
}

const counts = (label) => {
  const m = label.match(/^(.+): (\d+) Allowed, (\d+) Asked you, (\d+) Denied$/);
  assert.ok(m, label);
  return { time: m[1], allow: Number(m[2]), ask: Number(m[3]), deny: Number(m[4]) };
};

test("for every range the columns, the totals and the table twin show the same numbers", async () => {
  for (const range of [15, 60, 360, 1440]) {
    const { list, expected } = placed(range);
    const seen = await draw(shared.page, list, range);
    const columns = seen.labels.map(counts);
    assert.equal(columns.length, 30, `range ${range}`);
    assert.deepEqual(columns.map(({ allow, ask, deny }) => ({ allow, ask, deny })), expected, `range ${range}`);
    const sum = (k) => expected.reduce((n, c) => n + c[k], 0);
    assert.deepEqual(seen.totals, { allow: sum("allow"), ask: sum("ask"), deny: sum("deny") }, `range ${range}`);
    const nonEmpty = columns.filter((c) => c.allow + c.ask + c.deny > 0);
    assert.deepEqual(
      seen.rows,
      nonEmpty.map((c) => [[c.time, "", 1], [String(c.allow), "num", 1], [String(c.ask), "num", 1], [String(c.deny), "num", 1]]),
      `range ${range}`,
    );
    // Column starts step by the range's 30th part, the last at now.
    const span = (range * 60000) / 30;
    const fmt = (ms) => new Intl.DateTimeFormat("en-US", { hour: "2-digit", minute: "2-digit", hourCycle: "h12", timeZone: "UTC" }).format(ms);
    assert.deepEqual([columns[0].time, columns[29].time], [fmt(T0 - 29 * span), fmt(T0)]);
    assert.deepEqual(seen.ticks.slice(-3), [columns[0].time, columns[15].time, columns[29].time]);
  }
  assert.deepEqual((await draw(shared.page, [], 60)).heads, ["From", "Allowed", "Asked you", "Denied"]);
});

test("an empty range: the empty text mid-plot, an axis of 0 to 4, 30 zero columns and one empty row", async () => {
  const seen = await draw(shared.page, [decision(T0 - 2 * 3600000, "deny")], 60, 600);
  assert.deepEqual(seen.totals, { allow: 0, ask: 0, deny: 0 });
  assert.deepEqual(seen.empty, [["No decisions in this range yet.", "300", String(10 + (224 - 34) / 2)]]);
  assert.deepEqual(seen.ticks.slice(0, 5), ["0", "1", "2", "3", "4"]);
  assert.deepEqual(seen.lines.map((l) => l[0]), ["baseline", "grid-line", "grid-line", "grid-line", "grid-line"]);
  assert.equal(seen.focusable, 30);
  assert.equal(seen.stops, 1, "the chart is one stop of the Tab order");
  assert.ok(seen.labels.every((l) => / 0 Allowed, 0 Asked you, 0 Denied$/.test(l)));
  assert.ok(seen.segments.every((s) => s.length === 0));
  assert.deepEqual(seen.rows, [[["No decisions in this range yet.", "empty-cell", 4]]]);
});

test("the scale and the segments: nice axis top, flat bottoms, a gap of 2, rounded tops, at least 1.5 tall", async () => {
  const span = 120000;
  const start = T0 - 29 * span;
  const list = [];
  for (let i = 0; i < 300; i++) list.push(decision(start + 0.5 * span, "allow"));
  for (let i = 0; i < 30; i++) list.push(decision(start + 2.5 * span, "deny"));
  for (let i = 0; i < 40; i++) list.push(decision(start + 4.5 * span, "allow"));
  for (let i = 0; i < 20; i++) list.push(decision(start + 4.5 * span, "ask"));
  for (let i = 0; i < 30; i++) list.push(decision(start + 4.5 * span, "deny"));
  list.push(decision(start + 6.5 * span, "ask"));
  const seen = await draw(shared.page, list, 60, 600);
  // Largest column 300: the axis tops out at 500, its lines labelled in quarters.
  assert.deepEqual(seen.ticks.slice(0, 5), ["0", "125", "250", "375", "500"]);
  const plotH = 224 - 10 - 24;
  const y = (v) => 10 + plotH - (v / 500) * plotH;
  assert.deepEqual(seen.lines.map((l) => l[1]), [0, 125, 250, 375, 500].map((v) => Math.round(y(v)) + 0.5));

  const near = (a, b, what) => assert.ok(Math.abs(a - b) < 0.02, `${what}: ${a} vs ${b}`);
  const [only] = seen.segments[0];
  assert.equal(seen.segments[0].length, 1);
  assert.equal(only.cls, "seg allow");
  near(only.top, y(300), "tall column top");
  near(only.h, y(0) - y(300), "tall column height");

  const denials = seen.segments[2];
  assert.deepEqual(denials.map((s) => s.cls), ["seg deny"]);
  assert.match(denials[0].d, /Q/);
  near(denials[0].top + denials[0].h, y(0), "denials stand on the baseline");

  const [allow, ask, deny] = seen.segments[4];
  assert.deepEqual([allow.cls, ask.cls, deny.cls], ["seg allow", "seg ask", "seg deny"]);
  near(allow.top + allow.h, y(0), "allowed on the baseline");
  near(ask.top + ask.h, allow.top - 2, "gap under asked");
  near(deny.top + deny.h, ask.top - 2, "gap under denied");
  near(deny.top, y(90), "column top");
  // Only the top segment has rounded corners: the others' curves have no radius.
  const corner = (s) => {
    const [, top] = s.d.match(/^M \S+ \S+ L \S+ (\S+)/).map(Number);
    return top - s.top;
  };
  near(corner(allow), 0, "allowed corner");
  near(corner(ask), 0, "asked corner");
  near(corner(deny), 4, "top corner radius");

  const lone = seen.segments[6];
  assert.equal(lone.length, 1);
  near(lone[0].h, 1.5, "one decision among hundreds");
  near(corner(lone[0]), 1.5, "radius of a 1.5-high segment");
});

test("drawing size: 176 high below 480 wide, 224 from 480, never narrower than 280, 600 while hidden", async () => {
  const sizes = [];
  for (const width of [479, 480, 200, 1000]) {
    const seen = await draw(shared.page, [], 60, width);
    sizes.push([width, seen.viewBox, seen.height]);
  }
  await shared.page.evaluate(() => (document.getElementById("chart-wrap").hidden = true));
  const hidden = await draw(shared.page, [decision(T0, "ask")], 60, 420);
  await shared.page.evaluate(() => (document.getElementById("chart-wrap").hidden = false));
  sizes.push(["hidden", hidden.viewBox, hidden.height]);
  assert.deepEqual(sizes, [
    [479, "0 0 479 176", "176"],
    [480, "0 0 480 224", "224"],
    [200, "0 0 280 176", "176"],
    [1000, "0 0 1000 224", "224"],
    ["hidden", "0 0 600 224", "224"],
  ]);
  assert.deepEqual(hidden.rows, [[["12:00 PM", "", 1], ["0", "num", 1], ["1", "num", 1], ["0", "num", 1]]]);
  // Each call starts from nothing.
  const again = await shared.page.evaluate(() => document.getElementById("chart").querySelectorAll("g.col").length);
  assert.equal(again, 30);
});

// Between two draws only the columns whose figures changed are drawn again, unless
// the scale, the labels, the width or the language changed; either way the chart is
// the one a first draw makes of the same decisions.
test("drawn again after each change, the chart is the one drawn from nothing", async () => {
  const span = (60 * 60000) / 30;
  const at = (column) => T0 - (29 - column) * span;
  const steps = [
    [decision(at(3), "allow"), decision(at(29), "deny")],
    [decision(at(3), "allow"), decision(at(29), "deny"), decision(at(29), "ask")], // the last column only
    [decision(at(3), "deny"), decision(at(29), "deny"), decision(at(29), "ask")], // same count, other outcome
    [decision(at(3), "deny"), ...Array.from({ length: 9 }, () => decision(at(10), "allow"))], // a new scale
    [], // empty: the empty text, and from here in Spanish
    [decision(at(0), "ask")],
  ];
  const seen = await shared.page.evaluate(
    ({ steps, range }) => {
      const $ = (id) => document.getElementById(id);
      document.body.classList.remove("booting");
      $("chart-wrap").style.width = "400px";
      const opts = { svg: $("chart"), wrap: $("chart-wrap"), tooltip: $("tooltip"), table: $("chart-table"), rangeMin: range };
      // Each element with its attributes in name order, so that a patched node and a
      // fresh one compare whatever order their attributes were written in.
      const shape = (node) =>
        node.nodeType === 1
          ? [node.nodeName, [...node.attributes].map((a) => `${a.name}=${a.value}`).sort(), [...node.childNodes].map(shape)]
          : node.nodeValue;
      const fresh = (decisions) => {
        const svg = opts.svg.cloneNode(false);
        opts.svg.after(svg);
        window.ZELK.chart.render({ ...opts, svg, decisions });
        const out = JSON.stringify(shape(svg));
        svg.remove();
        return out;
      };
      return steps.map((decisions, i) => {
        if (i === 4) window.ZELK.i18n.setLang("es");
        const before = [...opts.svg.querySelectorAll("g.col")];
        window.ZELK.chart.render({ ...opts, decisions });
        const after = [...opts.svg.querySelectorAll("g.col")];
        return {
          same: JSON.stringify(shape(opts.svg)) === fresh(decisions),
          kept: after.filter((g, k) => g === before[k]).length,
        };
      });
    },
    { steps, range: 60 },
  );
  await shared.page.evaluate(() => window.ZELK.i18n.setLang("en"));
  assert.deepEqual(seen.map((s) => s.same), steps.map(() => true));
  // Patched in place, the columns keep their nodes all along.
  assert.deepEqual(seen.map((s) => s.kept), [30, 30, 30, 30, 30, 30]);
});

test("asked is hatched, the legend names the three outcomes, and every tone is grey or black", async () => {
  const list = [decision(T0 - 60000, "allow"), decision(T0 - 60000, "ask"), decision(T0 - 60000, "deny")];
  for (const theme of ["light", "dark"]) {
    await shared.page.evaluate((name) => (document.documentElement.dataset.theme = name), theme);
    await draw(shared.page, list, 15, 420);
    const seen = await shared.page.evaluate(() => {
      const svg = document.getElementById("chart");
      const pattern = svg.querySelector("defs pattern#hatch");
      const paint = [];
      for (const node of svg.querySelectorAll("*")) {
        const style = getComputedStyle(node);
        paint.push(style.fill, style.stroke);
      }
      const legend = [...document.querySelectorAll("#legend li")].map((li) => {
        const style = getComputedStyle(li.querySelector(".sw"));
        paint.push(style.backgroundColor, style.backgroundImage, getComputedStyle(li).color);
        return [li.querySelector(".sw").className, li.textContent];
      });
      const col = svg.querySelectorAll("g.col")[29];
      col.focus();
      const tip = document.getElementById("tooltip");
      for (const node of [tip, ...tip.querySelectorAll("*")]) {
        const style = getComputedStyle(node);
        paint.push(style.color, style.backgroundColor, style.backgroundImage, style.boxShadow);
      }
      col.blur();
      return {
        pattern: pattern && [pattern.getAttribute("width"), pattern.getAttribute("height"), pattern.getAttribute("patternUnits"), pattern.getAttribute("patternTransform")],
        hatch: [...pattern.children].map((n) => [n.tagName, n.getAttribute("class"), n.getAttribute("stroke-width")]),
        askFill: getComputedStyle(svg.querySelector("path.seg.ask")).fill,
        legend,
        legendLabel: document.getElementById("legend").getAttribute("aria-label"),
        paint,
      };
    });
    assert.deepEqual(seen.pattern, ["5", "5", "userSpaceOnUse", "rotate(45)"], theme);
    assert.deepEqual(seen.hatch, [["rect", "hatch-base", null], ["line", "hatch-line", "2"]], theme);
    assert.match(seen.askFill, /url\(.*#hatch.*\)/, theme);
    assert.deepEqual(seen.legend, [["sw allow", "Allowed"], ["sw ask", "Asked you"], ["sw deny", "Denied"]], theme);
    assert.equal(seen.legendLabel, "Legend");
    const colours = seen.paint.join(" ").match(/rgba?\([^)]*\)/g);
    assert.ok(colours.length > 20, theme);
    for (const colour of colours) {
      const [r, g, b] = colour.match(/[\d.]+/g).map(Number);
      assert.ok(Math.max(r, g, b) - Math.min(r, g, b) <= 12, `${theme}: ${colour} is not a grey`);
    }
  }
  await shared.page.evaluate(() => delete document.documentElement.dataset.theme);
});

test("focus moves the tooltip from column to column, kept inside the wrapper at both ends", async () => {
  // In the first, the middle and the last of the hour's two-minute columns.
  const list = [decision(T0 - 29 * 120000, "deny"), decision(T0 - 14 * 120000, "allow"), decision(T0 - 14 * 120000, "ask"), decision(T0, "ask")];
  await draw(shared.page, list, 60, 420);
  const seen = await shared.page.evaluate(() => {
    const wrap = document.getElementById("chart-wrap");
    const tip = document.getElementById("tooltip");
    const cols = [...document.querySelectorAll("#chart g.col")];
    const shown = [0, 15, 29].map((i) => {
      cols[i].focus();
      const box = tip.getBoundingClientRect();
      const w = wrap.getBoundingClientRect();
      const col = cols[i].querySelector("rect.hit").getBoundingClientRect();
      return {
        hidden: tip.hidden,
        head: tip.querySelector(".t-head").textContent,
        rows: [...tip.querySelectorAll(".t-row")].map((r) => [r.querySelector("i").className, r.querySelector("b").textContent, r.querySelector("span").textContent]),
        left: box.left - w.left,
        right: w.right - box.right,
        top: box.top - w.top,
        offCentre: box.left + box.width / 2 - (col.left + col.width / 2),
        label: cols[i].getAttribute("aria-label"),
      };
    });
    cols[29].blur();
    return { shown, hiddenAfter: tip.hidden };
  });
  const [first, middle, last] = seen.shown;
  assert.deepEqual(first.rows, [["sw deny", "1", "Denied"], ["sw ask", "0", "Asked you"], ["sw allow", "0", "Allowed"]]);
  assert.deepEqual(middle.rows, [["sw deny", "0", "Denied"], ["sw ask", "1", "Asked you"], ["sw allow", "1", "Allowed"]]);
  assert.deepEqual(last.rows.map((r) => r[1]), ["0", "1", "0"]);
  for (const s of seen.shown) {
    assert.equal(s.hidden, false);
    assert.equal(s.head, `From ${s.label.split(": ")[0]}`);
    assert.ok(Math.abs(s.top) < 0.5, `top ${s.top}`);
  }
  assert.ok(Math.abs(first.left) < 0.5, `first column's tooltip at the left edge: ${first.left}`);
  assert.ok(Math.abs(last.right) < 0.5, `last column's tooltip at the right edge: ${last.right}`);
  assert.ok(Math.abs(middle.offCentre) < 0.5, `middle tooltip centred on its column: ${middle.offCentre}`);
  assert.equal(seen.hiddenAfter, true);

  const hovered = await shared.page.evaluate(() => {
    const col = document.querySelectorAll("#chart g.col")[15].querySelector("rect.hit").getBoundingClientRect();
    return [col.left + col.width / 2, col.top + col.height / 2];
  });
  await shared.page.mouse.move(...hovered);
  assert.equal(await shared.page.evaluate(() => document.getElementById("tooltip").hidden), false);
  await shared.page.mouse.move(0, 0);
  assert.equal(await shared.page.evaluate(() => document.getElementById("tooltip").hidden), true);
});

test("data holding markup is written as text or not at all", async () => {
  const list = [decision(T0 - 60000, "deny", { tool: MARKUP, reason: MARKUP, host: MARKUP }), decision(T0 - 60000, MARKUP)];
  const seen = await draw(shared.page, list, 60, 420);
  assert.deepEqual(seen.totals, { allow: 0, ask: 0, deny: 1 });
  await shared.page.evaluate(() => document.querySelectorAll("#chart g.col")[29].focus());
  await assertShownAsText(shared.page);
});
