// The page kit: builders that only ever write text, formats, storage that
// tolerates refusal, the one modal sheet and the toasts.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useEnv } from "./harness.mjs";
import { RECORD_KEYS } from "./contract.mjs";
import { MARKUP, assertClean, assertShownAsText } from "./fake-shell.mjs";

const env = useEnv();

test("no builder interprets markup from data", async () => {
  const { page, problems, close } = await env.open();
  const seen = await page.evaluate(async (markup) => {
    const { kit } = window.ZELK;
    const box = kit.el("div", null, "probe");
    document.getElementById("main").appendChild(box);
    const built = {
      el: kit.el("p", markup),
      chip: kit.chip("deny", markup),
      chipKind: kit.chip(markup, "x"),
      severity: kit.severity(markup),
      button: kit.button(markup, "pill", null, "check"),
      relabelled: kit.button("old", "pill"),
      svgText: kit.svgEl("text", { "aria-label": markup }),
    };
    kit.setButtonLabel(built.relabelled, markup);
    Object.values(built).forEach((node) => box.appendChild(node));
    const toastNode = kit.toast(markup, "error");
    kit.confirmSheet({ title: markup, text: markup, nodes: [kit.el("p", markup)], confirmLabel: markup, cancelLabel: markup });
    await new Promise((r) => setTimeout(r, 50));
    const sheet = document.getElementById("sheet");
    return {
      texts: {
        el: built.el.textContent,
        chip: built.chip.textContent,
        chipKind: built.chipKind.className === "chip " + markup,
        button: built.button.textContent,
        relabelled: built.relabelled.textContent,
        svgText: built.svgText.getAttribute("aria-label"),
        toast: toastNode.textContent,
        sheetTitle: document.getElementById("sheet-title").textContent,
        sheetText: sheet.querySelector(".sheet-text").textContent,
        actions: [...sheet.querySelectorAll("#sheet-actions button")].map((b) => b.textContent),
      },
    };
  }, MARKUP);
  assert.deepEqual(seen, {
    texts: {
      el: MARKUP,
      chip: MARKUP,
      chipKind: true,
      button: MARKUP,
      relabelled: MARKUP,
      svgText: MARKUP,
      toast: MARKUP,
      sheetTitle: MARKUP,
      sheetText: MARKUP,
      actions: [MARKUP, MARKUP],
    },
  });
  await assertShownAsText(page);
  await assertClean(problems);
  await close();
});

test("element builders: text, classes, glyphs and meters", async () => {
  const { page, close } = await env.open();
  const seen = await page.evaluate(() => {
    const { kit, i18n } = window.ZELK;
    i18n.setLang("en");
    const describe = (node) => ({
      cls: node.getAttribute("class"),
      glyph: node.querySelector("use")?.getAttribute("href") || null,
      text: node.textContent,
    });
    const meter = (node) => [...node.querySelectorAll(".meter i")].map((i) => (i.className === "on" ? 1 : 0)).join("");
    const zero = kit.el("span", 0);
    const empty = kit.el("span", "", "");
    const none = kit.el("span", null);
    const relabel = kit.button("Identify", "pill small", null, "eye");
    kit.setButtonLabel(relabel, "Sent");
    const plain = document.createElement("button");
    plain.textContent = "old";
    kit.setButtonLabel(plain, "new");
    let clicks = 0;
    const clicked = kit.button("Go", "pill", () => clicks++);
    clicked.click();
    return {
      el: [zero.textContent, zero.hasAttribute("class"), empty.textContent, empty.hasAttribute("class"), none.childNodes.length],
      icon: [kit.icon("shield").outerHTML, kit.icon("x", "big").getAttribute("class")],
      chips: ["allow", "ask", "deny", "contain", "pending", "neutral", "offline", "connected", "alert", "mystery"].map((k) => describe(kit.chip(k, k))),
      sev: ["low", "medium", "high", "critical", "", undefined, "bogus"].map((s) => {
        const node = kit.severity(s);
        return [node.getAttribute("class"), meter(node), node.lastChild.textContent, node.querySelector(".meter").getAttribute("aria-hidden")];
      }),
      button: [relabel.type, relabel.getAttribute("class"), describe(relabel).glyph, relabel.textContent, plain.textContent, clicks],
    };
  });
  assert.deepEqual(seen.el, ["0", false, "", false, 0]);
  assert.deepEqual(seen.icon, [
    '<svg aria-hidden="true" focusable="false" class="ic"><use href="#i-shield"></use></svg>',
    "ic big",
  ]);
  const glyphs = { allow: "check", ask: "ask", deny: "x", contain: "quarantine", pending: "approve", neutral: null, offline: "offline", connected: "check", alert: "alert", mystery: null };
  assert.deepEqual(
    seen.chips,
    Object.entries(glyphs).map(([kind, glyph]) => ({ cls: `chip ${kind}`, glyph: glyph && `#i-${glyph}`, text: kind })),
  );
  assert.deepEqual(seen.sev, [
    ["sev sev-low", "1000", "Low", "true"],
    ["sev sev-medium", "1100", "Medium", "true"],
    ["sev sev-high", "1110", "High", "true"],
    ["sev sev-critical", "1111", "Critical", "true"],
    ["sev sev-none", "0000", "", "true"],
    ["sev sev-none", "0000", "", "true"],
    ["sev sev-none", "0000", "sev.bogus", "true"],
  ]);
  assert.deepEqual(seen.button, ["button", "pill small", "#i-eye", "Sent", "new", 1]);
  await close();
});

// A fixed instant: 2026-12-16 21:05:09.400 UTC (the pages run in UTC).
const AT = Date.UTC(2026, 11, 16, 21, 5, 9, 400);

test("number and time formats follow the language", async () => {
  const { page, close } = await env.open();
  const seen = await page.evaluate((at) => {
    const { kit, i18n } = window.ZELK;
    const out = {};
    for (const lang of ["es", "en"]) {
      i18n.setLang(lang);
      out[lang] = [
        kit.number(9999), kit.number(10000), kit.number(1234567), kit.number(2.25), kit.number(0),
        kit.oneDecimal(3), kit.oneDecimal(2.5),
        kit.time(at, false), kit.time(at, true), kit.time(Date.UTC(2026, 0, 1, 0, 7), false), kit.dateTime(at),
      ].map((s) => s.replace(/\s/g, " "));
    }
    return out;
  }, AT);
  assert.deepEqual(seen, {
    es: ["9999", "10 mil", "1,2 M", "2,3", "0", "3", "2,5", "21:05", "21:05:09", "00:07", "16 dic, 21:05:09"],
    en: ["9,999", "10K", "1.2M", "2.3", "0", "3", "2.5", "09:05 PM", "09:05:09 PM", "12:07 AM", "Dec 16, 09:05:09 PM"],
  });
  await close();
});

// [seconds before now, Spanish, English]
const AGES = [
  [-30, "ahora", "now"],
  [4.4, "ahora", "now"],
  [4.6, "hace 5 s", "5 s ago"],
  [59, "hace 59 s", "59 s ago"],
  [90, "hace 2 min", "2 min ago"],
  [3570, "hace 60 min", "60 min ago"],
  [3599, "hace 60 min", "60 min ago"],
  [3600, "hace 1 h", "1 h ago"],
  [3 * 86400, "hace 72 h", "72 h ago"],
];

test("ago, niceCeil, shortHwid and pretty", async () => {
  const { page, close } = await env.open();
  const seen = await page.evaluate((ages) => {
    const { kit, i18n } = window.ZELK;
    const ago = {};
    for (const lang of ["es", "en"]) {
      i18n.setLang(lang);
      ago[lang] = ages.map(([s]) => kit.ago(Date.now() - s * 1000));
    }
    const circular = { a: 1 };
    circular.self = circular;
    return {
      ago,
      ceil: [0, 4, 4.5, 5, 7, 11, 21, 26, 51, 120, 250, 251, 1000, 1001, NaN].map(kit.niceCeil),
      hwid: [kit.shortHwid("0123456789abcdef0123456789abcdef"), kit.shortHwid(""), kit.shortHwid(null), kit.shortHwid("abc123")],
      pretty: [kit.pretty({ a: [1, "x"] }), kit.pretty(circular), kit.pretty(10n), kit.pretty(undefined)],
    };
  }, AGES);
  assert.deepEqual(seen.ago, { es: AGES.map((r) => r[1]), en: AGES.map((r) => r[2]) });
  assert.deepEqual(seen.ceil, [4, 4, 5, 5, 10, 20, 25, 50, 100, 200, 250, 500, 1000, 2000, 4]);
  assert.deepEqual(seen.hwid, ["01234567…cdef", "", "", "abc123"]);
  assert.deepEqual(seen.pretty, ['{\n  "a": [\n    1,\n    "x"\n  ]\n}', "[object Object]", "10", "undefined"]);
  await close();
});

test("store reads and writes text, falls back and ignores failed writes", async () => {
  const { page, close } = await env.open();
  const normal = await page.evaluate(() => {
    const { store } = window.ZELK.kit;
    const missing = store.get("zelk.range", "60");
    store.set("zelk.range", 360);
    return [missing, store.get("zelk.range", "60"), localStorage.getItem("zelk.range")];
  });
  assert.deepEqual(normal, ["60", "360", "360"]);
  const full = await page.evaluate(() => {
    const { store } = window.ZELK.kit;
    Storage.prototype.setItem = () => {
      throw new DOMException("full", "QuotaExceededError");
    };
    store.set("zelk.theme", "dark");
    return store.get("zelk.theme", "auto");
  });
  assert.equal(full, "auto");
  await close();

  const refused = await env.open({
    init: () => {
      Object.defineProperty(window, "localStorage", {
        configurable: true,
        get() {
          throw new DOMException("refused", "SecurityError");
        },
      });
    },
  });
  const seen = await refused.page.evaluate(() => {
    const { store } = window.ZELK.kit;
    store.set("zelk.theme", "dark");
    return store.get("zelk.theme", "auto");
  });
  assert.equal(seen, "auto");
  await assertClean(refused.problems);
  await refused.close();
});

// Opens a sheet from the settings view's reconfigure button so that focus has
// somewhere to return to; resolves the sheet's promise into window.__settled.
async function openSheet(page, options) {
  await page.evaluate((options) => {
    const { kit } = window.ZELK;
    document.getElementById("view-settings").hidden = false;
    window.__outside = 0;
    const outside = document.getElementById("reconfigure");
    outside.addEventListener("click", () => window.__outside++);
    outside.focus();
    window.__settled = "pending";
    const body = options.withInput ? [kit.el("p", "text"), document.createElement("input")] : kit.el("p", "text");
    const call = options.confirm ? kit.confirmSheet({ title: "T", text: "x", confirmLabel: "Yes" }) : kit.sheet({ title: "T", body, actions: options.actions });
    call.then((value) => (window.__settled = value === undefined ? "undefined" : value));
  }, options);
}

const settled = (page) => page.waitForFunction(() => window.__settled !== "pending").then(() => page.evaluate(() => window.__settled));

test("the sheet traps focus and makes the rest of the page inert", async () => {
  const { page, close } = await env.open();
  await openSheet(page, {
    withInput: true,
    actions: [{ label: "Cancel", value: "no" }, { label: "Save", kind: "primary", value: "yes", icon: "check" }],
  });
  const state = await page.evaluate(() => ({
    focused: document.activeElement.textContent,
    modal: document.getElementById("sheet").matches(":modal"),
  }));
  assert.deepEqual(state, { focused: "Save", modal: true });

  const stops = [];
  for (let i = 0; i < 8; i++) {
    await page.keyboard.press("Tab");
    stops.push(await page.evaluate(() => {
      const a = document.activeElement;
      return a === document.body ? "body" : a.closest("#sheet") ? `sheet: ${a.textContent || a.tagName}` : `outside: ${a.id || a.className}`;
    }));
  }
  // Tabs in quick succession move on from the armed confirm: only the keys
  // that press it are refused as repeats.
  assert.ok(new Set(stops.filter((s) => s.startsWith("sheet"))).size >= 3, stops.join(", "));
  assert.deepEqual(stops.filter((s) => s.startsWith("outside")), []);

  // Where the Tabs left the focus (the sheet or the document itself) depends
  // on the browser's own stops; start from a control of the sheet.
  const blocked = await page.evaluate(() => {
    document.querySelector("#sheet input").focus();
    document.getElementById("reconfigure").focus();
    return document.activeElement === document.querySelector("#sheet input");
  });
  assert.equal(blocked, true, "an element beneath the sheet cannot take the focus");

  // A real pointer click over the page lands on the backdrop: the sheet is
  // dismissed and the button beneath never sees the click.
  const box = await page.locator("#reconfigure").boundingBox();
  if (box) await page.mouse.click(box.x + 5, box.y + 5);
  else await page.mouse.click(5, 5);
  assert.equal(await settled(page), "undefined");
  const after = await page.evaluate(() => ({
    outsideClicks: window.__outside,
    open: document.getElementById("sheet").open,
  }));
  assert.deepEqual(after, { outsideClicks: 0, open: false });
  await close();
});

// [how it closes, result of sheet(), result of confirmSheet()]
const DISMISSALS = [
  ["action", "yes", true],
  ["escape", "undefined", false],
  ["close button", "undefined", false],
  ["backdrop", "undefined", false],
  ["closeSheet", 42, false],
  ["cancel action", "no", false],
];

test("every way of closing settles the sheet once, and focus returns", async () => {
  const { page, close } = await env.open();
  for (const [how, plain, confirmed] of DISMISSALS) {
    for (const confirm of [false, true]) {
      await openSheet(page, {
        confirm,
        actions: [{ label: "Yes", kind: "primary", value: "yes" }, { label: "Cancel", value: "no" }],
      });
      if (how === "action") await page.click("#sheet-actions .pill.primary");
      else if (how === "cancel action") await page.click("#sheet-actions .pill.ghost");
      else if (how === "escape") await page.keyboard.press("Escape");
      else if (how === "close button") await page.click("#sheet-close");
      else if (how === "backdrop") await page.mouse.click(5, 5);
      else await page.evaluate(() => window.ZELK.kit.closeSheet(42));
      const value = await settled(page);
      assert.deepEqual(value, confirm ? confirmed : plain, `${how}, ${confirm ? "confirm" : "sheet"}`);
      const afterwards = await page.evaluate(() => [document.getElementById("sheet").open, document.activeElement.id]);
      assert.deepEqual(afterwards, [false, "reconfigure"], how);
    }
  }
  await close();
});

test("a new sheet dismisses the open one; focus goes to the strongest action", async () => {
  const { page, close } = await env.open();
  const seen = await page.evaluate(async () => {
    const { kit } = window.ZELK;
    const first = kit.confirmSheet({ title: "One", confirmLabel: "Yes" });
    const second = kit.sheet({ title: "Two", body: null, actions: [], wide: true });
    const firstResult = await first;
    const noActions = [
      document.getElementById("sheet-actions").hidden,
      document.activeElement.id,
      document.getElementById("sheet").classList.contains("wide"),
      document.getElementById("sheet-body").childNodes.length,
    ];
    kit.sheet({ title: "Three", actions: [{ label: "Only", value: 1 }] });
    const secondResult = await second;
    const ghostOnly = [document.activeElement.textContent, document.getElementById("sheet").classList.contains("wide")];
    kit.sheet({ title: "Four", actions: [{ label: "Later", value: 0 }, { label: "Forget", kind: "danger", value: 1 }] });
    const danger = document.activeElement.textContent;
    kit.closeSheet();
    kit.closeSheet("again");
    return { firstResult, secondResult, noActions, ghostOnly, danger, open: document.getElementById("sheet").open };
  });
  assert.deepEqual(seen, {
    firstResult: false,
    secondResult: undefined,
    noActions: [true, "sheet-close", true, 0],
    ghostOnly: ["Only", false],
    danger: "Forget",
    open: false,
  });
  await close();
});

test("toasts: one per text, three at most, and each leaves after its life", async () => {
  const { page, close } = await env.open();
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(1000); // time moves only when the test says so
  const texts = () => page.evaluate(() => [...document.querySelectorAll("#toasts .toast")].map((n) => `${n.className}|${n.querySelector("use").getAttribute("href")}|${n.textContent}`));

  await page.evaluate(() => {
    const { kit } = window.ZELK;
    kit.toast("saved");
    window.__first = kit.toast("same");
    window.__second = kit.toast("same", "error");
  });
  assert.deepEqual(await texts(), ["toast info|#i-check|saved", "toast error|#i-alert|same"]);
  assert.equal(await page.evaluate(() => window.__first.isConnected), false);

  await page.evaluate(() => {
    window.ZELK.kit.toast("third", "info", 0);
    window.ZELK.kit.toast("alert!", "alert", 7000);
  });
  assert.deepEqual(await texts(), ["toast error|#i-alert|same", "toast info|#i-check|third", "toast alert|#i-alert|alert!"]);

  await page.clock.runFor(4199);
  assert.equal((await texts()).some((t) => t.includes("leaving")), false);
  await page.clock.runFor(1); // 4200: the default life of "third" is over
  assert.deepEqual(await texts(), ["toast error|#i-alert|same", "toast info leaving|#i-check|third", "toast alert|#i-alert|alert!"]);
  await page.clock.runFor(400);
  assert.deepEqual(await texts(), ["toast error|#i-alert|same", "toast alert|#i-alert|alert!"]);
  await page.clock.runFor(2399); // 6999
  assert.deepEqual(await texts(), ["toast error|#i-alert|same", "toast alert|#i-alert|alert!"]);
  await page.clock.runFor(1); // 7000: the error's default life and the alert's own
  assert.deepEqual(await texts(), ["toast error leaving|#i-alert|same", "toast alert leaving|#i-alert|alert!"]);
  await page.clock.runFor(399);
  assert.equal((await texts()).length, 2);
  await page.clock.runFor(1);
  await assertClean(texts);
  await close();
});

test("the empty dashboard has the command's keys in their order and takes no other", async () => {
  const { page, close } = await env.open();
  const built = await page.evaluate(() => {
    const { emptyDashboard } = window.ZELK.kit;
    return [emptyDashboard(), emptyDashboard({ reachable: true, heads_total: 3, extra: 1 })];
  });
  for (const d of built) assert.deepEqual(Object.keys(d), RECORD_KEYS.Dashboard);
  assert.deepEqual(built[0], {
    reachable: false, error: null, paired_here: false, identity_matches: null, status: null,
    events: [], hosts: [], asks: [], heads_total: 0, heads_invalid: 0, heads: [], heads_whole: true, unread: {},
  });
  assert.deepEqual([built[1].reachable, built[1].heads_total], [true, 3]);
  await close();
});
