// The document as the window loads it: clean load under the content policy,
// the declared structure the page scripts and the style sheet rely on, and
// the style sheet's themes and breakpoints.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { UI_DIR, useEnv } from "./harness.mjs";
import { assertClean } from "./fake-shell.mjs";

const env = useEnv();

test("loads without console error, failed request or policy violation", async () => {
  const { page, problems, close } = await env.open();
  await assertClean(problems);
  const loaded = await page.evaluate(() => ({
    i18n: typeof window.ZELK.i18n.t,
    kit: typeof window.ZELK.kit.el,
    saira: document.fonts.check('16px "Saira"'),
  }));
  assert.deepEqual(loaded, { i18n: "function", kit: "function", saira: true });
  await close();
});

test("the harness reports a policy violation when markup styles itself", async () => {
  const { page, problems, close } = await env.open();
  await page.evaluate(() => {
    const div = document.createElement("div");
    div.setAttribute("style", "color: red");
    document.body.appendChild(div);
  });
  await page.waitForFunction(() => window.__violations.length > 0);
  assert.match((await problems()).join("\n"), /style-src/);
  await close();
});

test("markup holds no inline script, handler, style or external reference", async () => {
  const html = await readFile(join(UI_DIR, "index.html"), "utf8");
  assert.doesNotMatch(html, /<style\b/i);
  assert.doesNotMatch(html, /\sstyle\s*=/i);
  assert.doesNotMatch(html, /\son[a-z]+\s*=/i);
  assert.doesNotMatch(html, /(href|src)\s*=\s*"(https?:)?\/\//i);
  const scripts = [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/gi)];
  assert.deepEqual(
    scripts.map((m) => m[1].trim()),
    ['src="i18n.js"', 'src="kit.js"', 'src="chart.js"', 'src="app.js"'],
  );
  assert.ok(scripts.every((m) => m[2].trim() === ""), "scripts have no inline body");
});

test("ids, symbols and translation attributes are as declared", async () => {
  const { page, close } = await env.open();
  // The markup as served, parsed without running its scripts.
  const facts = await page.evaluate(async () => {
    const html = await (await fetch("index.html")).text();
    const document = new DOMParser().parseFromString(html, "text/html");
    const ids = [...document.querySelectorAll("[id]")].map((n) => n.id);
    const symbols = [...document.querySelectorAll(".sprite symbol")].map((n) => n.id);
    const tpl = document.getElementById("tpl-config").content;
    const attrs = (name) => [
      ...document.querySelectorAll(`[${name}]`),
      ...tpl.querySelectorAll(`[${name}]`),
    ];
    const keys = new Set();
    let multi = 0;
    for (const name of ["data-i18n", "data-i18n-ph", "data-i18n-label"]) {
      for (const node of attrs(name)) keys.add(node.getAttribute(name));
    }
    for (const node of document.querySelectorAll("*")) {
      const n = ["data-i18n", "data-i18n-ph", "data-i18n-label"].filter((a) => node.hasAttribute(a)).length;
      if (n > 1) multi++;
    }
    const filledWithChildren = attrs("data-i18n").filter((n) => n.childNodes.length > 0).length;
    const brokenUses = [...document.querySelectorAll("use")]
      .map((u) => u.getAttribute("href"))
      .filter((ref) => !document.querySelector(`.sprite ${ref}`));
    return {
      elementIds: ids.length - symbols.length,
      symbols: symbols.length,
      unique: new Set(ids).size === ids.length,
      idsInTemplate: tpl.querySelectorAll("[id]").length,
      i18n: attrs("data-i18n").length,
      ph: attrs("data-i18n-ph").length,
      label: attrs("data-i18n-label").length,
      keys: keys.size,
      multi,
      filledWithChildren,
      brokenUses,
    };
  });
  assert.deepEqual(facts, {
    elementIds: 124,
    symbols: 21,
    unique: true,
    idsInTemplate: 0,
    i18n: 131,
    ph: 5,
    label: 6,
    keys: 127,
    multi: 0,
    filledWithChildren: 0,
    brokenUses: [],
  });
  await close();
});

test("hidden always wins, and booting hides the frame but keeps its layout", async () => {
  const { page, close } = await env.open();
  const looks = await page.evaluate(() => {
    const banner = document.getElementById("banner");
    banner.classList.add("banner");
    const hiddenDisplays = [...document.querySelectorAll("[hidden]")]
      .map((n) => getComputedStyle(n).display)
      .filter((d) => d !== "none");
    document.body.classList.add("booting");
    const app = document.getElementById("app");
    const booting = { visibility: getComputedStyle(app).visibility, height: app.getBoundingClientRect().height };
    const wizard = document.getElementById("wizard");
    wizard.hidden = false;
    const wizardVisibility = getComputedStyle(wizard).visibility;
    return { hiddenDisplays, booting, wizardVisibility };
  });
  assert.deepEqual(looks.hiddenDisplays, []);
  assert.equal(looks.booting.visibility, "hidden");
  assert.ok(looks.booting.height > 0, "the frame keeps its layout while booting");
  assert.equal(looks.wizardVisibility, "visible");
  await close();
});

test("the skip link is the first stop of the keyboard and leads to main", async () => {
  const { page, close } = await env.open();
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement.className), "skip");
  await page.keyboard.press("Enter");
  assert.equal(await page.evaluate(() => document.activeElement.id), "main");
  await close();
});

test("themes: dark by attribute, light for anything else", async () => {
  const { page, close } = await env.open();
  const grounds = await page.evaluate(() => {
    const root = document.documentElement;
    const read = (value) => {
      if (value === null) root.removeAttribute("data-theme");
      else root.setAttribute("data-theme", value);
      return [getComputedStyle(document.body).backgroundColor, getComputedStyle(document.getElementById("hero")).backgroundColor];
    };
    return { light: read("light"), dark: read("dark"), none: read(null), other: read("sepia") };
  });
  const light = ["rgb(242, 242, 239)", "rgb(20, 21, 22)"];
  assert.deepEqual(grounds, { light, dark: ["rgb(20, 21, 22)", "rgb(46, 49, 53)"], none: light, other: light });
  await close();
});

// At each width: rail shown, tab bar shown, compact brand shown, KPI columns.
const LAYOUTS = [
  { width: 340, rail: false, tabbar: true, compact: true, kpiColumns: 2 },
  { width: 420, rail: false, tabbar: true, compact: true, kpiColumns: 2 },
  { width: 719, rail: false, tabbar: true, compact: true, kpiColumns: 2 },
  { width: 720, rail: false, tabbar: true, compact: true, kpiColumns: 4 },
  { width: 899, rail: false, tabbar: true, compact: true, kpiColumns: 4 },
  { width: 900, rail: true, tabbar: false, compact: false, kpiColumns: 4 },
  { width: 1099, rail: true, tabbar: false, compact: false, kpiColumns: 4 },
  { width: 1100, rail: true, tabbar: false, compact: false, kpiColumns: 5 },
];

test("layout follows the window width", async () => {
  const { page, close } = await env.open();
  for (const expected of LAYOUTS) {
    await page.setViewportSize({ width: expected.width, height: 760 });
    const seen = await page.evaluate((width) => {
      const shown = (sel) => getComputedStyle(document.querySelector(sel)).display !== "none";
      const columns = getComputedStyle(document.querySelector(".kpis")).gridTemplateColumns.split(" ").length;
      return { width, rail: shown(".rail"), tabbar: shown(".tabbar"), compact: shown(".brand-compact"), kpiColumns: columns };
    }, expected.width);
    assert.deepEqual(seen, expected);
  }
  await close();
});

// Each padding that clears a system bar, with the four insets told apart:
// [selector, side, expected] at top 11, right 5, bottom 17, left 30.
const INSET_PADDINGS = [
  ["body", "left", "30px"],
  ["body", "right", "5px"],
  [".topbar", "top", "11px"],
  [".main", "bottom", "113px"],
  [".tabbar", "left", "30px"],
  [".tabbar", "right", "8px"],
  [".tabbar", "bottom", "23px"],
  [".wizard", "top", "11px"],
  [".wizard", "bottom", "17px"],
  [".wizard", "left", "30px"],
  [".wizard", "right", "5px"],
  [".sheet-card", "bottom", "35px"],
];

test("safe-area insets pad the side they belong to", async () => {
  const { page, context, close } = await env.open();
  const cdp = await context.newCDPSession(page);
  await cdp.send("Emulation.setSafeAreaInsetsOverride", { insets: { top: 11, right: 5, bottom: 17, left: 30 } });
  const seen = await page.evaluate((cases) => {
    document.getElementById("wizard").hidden = false;
    return cases.map(([sel, side]) => [sel, side, getComputedStyle(document.querySelector(sel))["padding-" + side]]);
  }, INSET_PADDINGS);
  assert.deepEqual(seen, INSET_PADDINGS);
  await close();
});

test("reduced motion stops the spinner", async () => {
  const { page, close } = await env.open({ reducedMotion: "reduce" });
  const duration = await page.evaluate(() => {
    document.getElementById("wizard").hidden = false;
    return getComputedStyle(document.getElementById("scan-spinner")).animationDuration;
  });
  assert.ok(parseFloat(duration) < 0.001, `spinner still turns every ${duration}`);
  await close();
});

test("before any script runs the markup shows only its fixed texts", async () => {
  const { page, close } = await env.open();
  const seen = await page.evaluate(async () => {
    const html = await (await fetch("index.html")).text();
    const doc = new DOMParser().parseFromString(html, "text/html");
    const walker = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT);
    const texts = new Set();
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (n.textContent.trim()) texts.add(n.textContent.trim());
    }
    for (const tpl of doc.querySelectorAll("template")) {
      for (const n of tpl.content.querySelectorAll("*")) {
        for (const c of n.childNodes) if (c.nodeType === 3 && c.textContent.trim()) texts.add(c.textContent.trim());
      }
    }
    return { title: doc.title, texts: [...texts].sort() };
  });
  assert.deepEqual(seen, {
    title: "ZELK",
    texts: ["0", "1", "1 h", "15 min", "2", "24 h", "3", "4", "6 h", "English", "Español", "MikroTik (RouterOS 7)", "OpenWrt", "ZELK", "–"],
  });
  await close();
});

test("forms: the manual address needs a value, the configuration form validates itself", async () => {
  const { page, close } = await env.open();
  const seen = await page.evaluate(() => {
    const i18n = window.ZELK.i18n;
    const manual = document.getElementById("manual-form");
    const empty = manual.checkValidity();
    document.getElementById("manual-addr").value = "192.168.88.20";
    const filled = manual.checkValidity();
    const form = document.getElementById("tpl-config").content.querySelector("form");
    i18n.setLang("en");
    const langButtons = [...document.querySelectorAll("#lang-seg button")].map((b) => b.textContent);
    return { empty, filled, novalidate: form.noValidate, langButtons };
  });
  assert.deepEqual(seen, { empty: false, filled: true, novalidate: true, langButtons: ["Español", "English"] });
  await close();
});
