// Translations: the two dictionaries, lookup with placeholders and plurals,
// the language choice, the filling of the document and the known failures.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useEnv } from "./harness.mjs";
import { KNOWN_FAILURES, pageDictionaries, pageKnownErrors, pageTextKeys, textKeysOf } from "./contract.mjs";
import { assertClean } from "./fake-shell.mjs";

const env = useEnv();

test("both dictionaries hold the same keys in the same order with the same placeholders", async () => {
  const { page, close } = await env.open();
  const report = await page.evaluate(() => {
    const { es, en } = window.ZELK.i18n.dicts;
    const names = (text) => (String(text ?? "").match(/\{[A-Za-z0-9_]+\}/g) || []).sort().join(" ");
    const keys = Object.keys(es);
    return {
      onlyEs: keys.filter((k) => !(k in en)),
      onlyEn: Object.keys(en).filter((k) => !(k in es)),
      sameOrder: JSON.stringify(keys) === JSON.stringify(Object.keys(en)),
      placeholderMismatch: keys.filter((k) => names(es[k]) !== names(en[k])),
      oddBraces: keys.filter((k) => /\{(?![A-Za-z0-9_]+\})/.test(es[k] + en[k])),
      emptyTexts: keys.filter((k) => es[k] === "" || en[k] === ""),
      oneWithCount: keys.filter((k) => k.endsWith(".one") && /\{n\}/.test(es[k] + en[k])),
    };
  });
  assert.deepEqual(report, {
    onlyEs: [],
    onlyEn: [],
    sameOrder: true,
    placeholderMismatch: [],
    oddBraces: [],
    emptyTexts: [],
    oneWithCount: [],
  });
  await close();
});

test("every key the document and the composing callers use exists in both languages", async () => {
  const { page, close } = await env.open();
  const missing = await page.evaluate(() => {
    const { es, en } = window.ZELK.i18n.dicts;
    const tpl = document.getElementById("tpl-config").content;
    const used = new Set();
    for (const attr of ["data-i18n", "data-i18n-ph", "data-i18n-label"]) {
      for (const root of [document, tpl]) {
        root.querySelectorAll(`[${attr}]`).forEach((n) => used.add(n.getAttribute(attr)));
      }
    }
    const composed = {
      nav: ["overview", "hosts", "events", "record", "settings"],
      state: ["good", "dormant", "identity", "integrity", "offline", "elsewhere"].flatMap((s) => [`${s}.title`, `${s}.sub`, `short.${s}`]).concat(["connecting", "short.connecting"]),
      range: ["15", "60", "360", "1440"],
      verdict: ["allow", "ask", "deny"],
      sev: ["low", "medium", "high", "critical"],
      kind: ["decision", "alert", "containment", "release", "proxy", "paired", "configured", "enrolled", "log_opened", "answer"],
      rk: ["ProxyRequest", "ProxyResponse", "HookRequest", "Decision", "Alert", "LogOpened", "Paired", "Contained", "Released", "Configured"],
      ago: ["now", "s", "m", "h"],
    };
    for (const [family, names] of Object.entries(composed)) names.forEach((n) => used.add(`${family}.${n}`));
    for (const plural of ["banner.heads", "kpi.containedSub", "kpi.integrityHeads", "asks.count", "hosts.pendingCount", "integrity.sum", "wiz.scanFound"]) {
      used.add(`${plural}.one`);
      used.add(`${plural}.other`);
    }
    const declared = [...used];
    return {
      missing: declared.filter((k) => !(k in es) || !(k in en)),
      declaredWithPlaceholder: [...document.querySelectorAll("[data-i18n]")]
        .map((n) => n.getAttribute("data-i18n"))
        .filter((k) => /\{/.test(es[k])),
    };
  });
  assert.deepEqual(missing, { missing: [], declaredWithPlaceholder: [] });
  await close();
});

test("every key the page's scripts look up by name is in both dictionaries", () => {
  const { es, en } = pageDictionaries();
  const used = pageTextKeys();
  assert.ok(used.length > 0, "read no t(…) or tn(…) call from ui/*.js");
  const missing = used
    .filter(({ key }) => !(key in es) || !(key in en))
    .map(({ key, at }) => `${key} (${at}) missing in ${[!(key in es) && "es", !(key in en) && "en"].filter(Boolean).join(" and ")}`);
  assert.deepEqual(missing, []);
});

// [source, the keys read from it]
const KEY_LOOKUPS = [
  ['K.button(t("asks.deny"), "pill", go)', ["asks.deny"]],
  ["i18n.t('a.b', { n: 1 })", ["a.b"]],
  ['t(allow ? "asks.allowed" : "asks.denied", { tool })', ["asks.allowed", "asks.denied"]],
  ['tn("asks.count", n)', ["asks.count.one", "asks.count.other"]],
  ['t(row.kind === "later" ? "x.later" : "x.covered")', ["x.later", "x.covered"]],
  ['t("kind." + kind)', []],
  ['t(key + (n === 1 ? ".one" : ".other"), all)', []],
  ['t(label)', []],
  ['setText(el, t("a.c")); format("a.d")', ["a.c"]],
  ["function t(key, vars) {}", []],
];

test("the reader of the page's lookups takes the keys named outright and nothing made", () => {
  for (const [text, keys] of KEY_LOOKUPS) assert.deepEqual(textKeysOf(text, "x.js").map((found) => found.key), keys, text);
});

// Texts that carry the system's typographic characters exactly.
const EXACT = [
  ["asks.allowed", "Permitiste «{tool}».", "You allowed “{tool}”."],
  ["asks.denied", "Negaste «{tool}».", "You denied “{tool}”."],
  ["common.none", "–", "–"],
  ["approve.title", "¿Aprobar {host}?", "Approve {host}?"],
  ["core.linkValue", "QUIC · TLS 1.3 mutuo", "QUIC · mutual TLS 1.3"],
  ["hosts.stats", "{os} · {calls} llamadas · {denied} negadas · visto {time}", "{os} · {calls} calls · {denied} denied · seen {time}"],
  ["wiz.pairWorking", "Creando las llaves de esta app y firmando el emparejamiento para este Core y este dispositivo…", "Creating this app's keys and signing the pairing for this Core and this device…"],
  ["state.identity.title", "La identidad del Core cambió", "The Core's identity changed"],
  ["err.codes", "Los códigos de confirmación no coinciden: alguien puede estar en medio.", "The confirmation codes differ: someone may be in the middle."],
  ["scope.notUnknown", "No detiene lo que ninguna regla reconoce: lo permite y lo registra.", "Stop what no rule recognises: it allows and records it."],
];

test("texts keep their typographic characters", async () => {
  const { page, close } = await env.open();
  const seen = await page.evaluate((keys) => {
    const { es, en } = window.ZELK.i18n.dicts;
    return keys.map((k) => [k, es[k], en[k]]);
  }, EXACT.map((row) => row[0]));
  assert.deepEqual(seen, EXACT);
  await close();
});

// [language, call, expected]; each call is [function, ...arguments].
const LOOKUPS = [
  ["es", ["t", "asks.left"], "Quedan {s} s"],
  ["en", ["t", "asks.left"], "{s} s left"],
  ["es", ["t", "asks.left", { s: 0 }], "Quedan 0 s"],
  ["es", ["t", "asks.left", { s: null }], "Quedan {s} s"],
  ["es", ["t", "asks.left", {}], "Quedan {s} s"],
  ["es", ["t", "approve.done", { host: "" }], " aprobado."],
  ["en", ["t", "approve.done", { host: false }], "false approved."],
  ["es", ["t", "kpi.integrityBad", { bad: 2 }], "2 de {n} no verifican"],
  ["en", ["t", "asks.on", { host: "{n}<b>x</b>" }], "on {n}<b>x</b>"],
  ["en", ["t", "hosts.count", { c: "{n}", n: 5 }], "{n} of 5 connected"],
  ["es", ["t", "no.such.key"], "no.such.key"],
  ["en", ["t", "no.such.key", { n: 1 }], "no.such.key"],
  ["en", ["t", "toString"], "toString"],
  ["es", ["tn", "asks.count", 1], "1 pendiente"],
  ["en", ["tn", "asks.count", 1], "1 pending"],
  ["es", ["tn", "asks.count", 0], "0 pendientes"],
  ["en", ["tn", "asks.count", 2], "2 pending"],
  ["es", ["tn", "asks.count", "1"], "1 pendientes"],
  ["en", ["tn", "asks.count", 1.5], "1.5 pending"],
  ["es", ["tn", "integrity.sum", 3, { seq: 41 }], "3 cabeceras firmadas · última firmada #41"],
  ["en", ["tn", "integrity.sum", 3, { n: "three", seq: 7 }], "three signed heads · last signed #7"],
  ["en", ["tn", "banner.heads", 1], "One signed head does not verify against the pinned identity."],
  ["es", ["has", "kind.decision"], true],
  ["en", ["has", "kind.bogus"], false],
  ["en", ["has", "constructor"], false],
  ["es", ["locale"], "es"],
  ["en", ["locale"], "en-US"],
];

test("t, tn, has and locale", async () => {
  const { page, close } = await env.open();
  const seen = await page.evaluate((cases) => {
    const i18n = window.ZELK.i18n;
    return cases.map(([lang, [fn, ...args]]) => {
      i18n.setLang(lang);
      return [lang, [fn, ...args], i18n[fn](...args)];
    });
  }, LOOKUPS.map(([lang, call]) => [lang, call]));
  assert.deepEqual(seen, LOOKUPS);
  await close();
});

// [stored value or null, navigator.language, chosen language]
const CHOICES = [
  [null, "en-GB", "en"],
  [null, "EN-us", "en"],
  [null, "es-MX", "es"],
  [null, "es-419", "es"],
  [null, "pt-BR", "es"],
  [null, "fr", "es"],
  [null, "", "es"],
  ["en", "es-ES", "en"],
  ["es", "en-US", "es"],
  ["EN", "es-ES", "es"],
  ["EN", "en-GB", "en"],
  ["fr", "en", "en"],
];

test("the language comes from storage, else from the browser, and is not stored by itself", async () => {
  for (const [stored, language, expected] of CHOICES) {
    const { page, problems, close } = await env.open({ language, storage: stored === null ? {} : { "zelk.lang": stored } });
    const seen = await page.evaluate(() => [window.ZELK.i18n.lang(), localStorage.getItem("zelk.lang")]);
    assert.deepEqual(seen, [expected, stored], `stored ${stored}, browser ${language}`);
    await assertClean(problems);
    await close();
  }
});

function refuseStorage() {
  Object.defineProperty(window, "localStorage", {
    configurable: true,
    get() {
      throw new DOMException("storage refused", "SecurityError");
    },
  });
}

test("without storage the browser decides and a change of language still works", async () => {
  const { page, problems, close } = await env.open({ language: "en-GB", init: refuseStorage });
  const seen = await page.evaluate(() => {
    const i18n = window.ZELK.i18n;
    const before = i18n.lang();
    let events = 0;
    document.addEventListener("zelk:lang", () => events++);
    i18n.setLang("es");
    return [before, i18n.lang(), events, document.documentElement.lang];
  });
  assert.deepEqual(seen, ["en", "es", 1, "es"]);
  await assertClean(problems);
  await close();
});

test("setLang stores, fills, then announces; other codes change nothing", async () => {
  const { page, close } = await env.open({ language: "es-ES" });
  const seen = await page.evaluate(() => {
    const i18n = window.ZELK.i18n;
    const seenAtEvent = [];
    document.addEventListener("zelk:lang", (event) => {
      seenAtEvent.push([event.detail, document.querySelector('[data-i18n="a11y.skip"]').textContent]);
    });
    i18n.setLang("en");
    const afterEn = [i18n.lang(), localStorage.getItem("zelk.lang"), document.documentElement.lang];
    i18n.setLang("en");
    i18n.setLang("fr");
    i18n.setLang("EN");
    i18n.setLang(undefined);
    return { seenAtEvent, afterEn, final: [i18n.lang(), localStorage.getItem("zelk.lang")] };
  });
  assert.deepEqual(seen, {
    seenAtEvent: [[null, "Skip to content"], [null, "Skip to content"]],
    afterEn: ["en", "en", "en"],
    final: ["en", "en"],
  });
  await close();
});

test("apply fills every declared text, placeholder and label in both languages", async () => {
  for (const lang of ["es", "en"]) {
    const { page, close } = await env.open();
    const wrong = await page.evaluate((lang) => {
      const i18n = window.ZELK.i18n;
      i18n.setLang(lang);
      const dict = i18n.dicts[lang];
      const bad = [];
      const check = (root) => {
        root.querySelectorAll("[data-i18n]").forEach((n) => {
          if (n.textContent !== dict[n.dataset.i18n]) bad.push(`text ${n.dataset.i18n}`);
        });
        root.querySelectorAll("[data-i18n-ph]").forEach((n) => {
          if (n.getAttribute("placeholder") !== dict[n.dataset.i18nPh]) bad.push(`placeholder ${n.dataset.i18nPh}`);
        });
        root.querySelectorAll("[data-i18n-label]").forEach((n) => {
          if (n.getAttribute("aria-label") !== dict[n.dataset.i18nLabel]) bad.push(`label ${n.dataset.i18nLabel}`);
        });
      };
      check(document);
      if (document.documentElement.lang !== lang) bad.push("document lang");

      // A copy of the form is filled by apply with the copy as root; the
      // document's language attribute stays as it is.
      document.documentElement.lang = "xx";
      const copy = document.getElementById("tpl-config").content.cloneNode(true);
      i18n.apply(copy);
      check(copy);
      if (copy.querySelectorAll("[data-i18n]").length === 0) bad.push("template texts");
      if (document.documentElement.lang !== "xx") bad.push("apply with a root changed lang");
      return bad;
    }, lang);
    assert.deepEqual(wrong, [], lang);
    await close();
  }
});

// Failure texts as the native side writes them, and the key each becomes.
const FAILURES = [
  ["this app is not paired with a Core", "err.notPaired"],
  ["the paired Core is not on this network", "err.notOnNetwork"],
  ["this app is already paired with a Core", "err.alreadyPaired"],
  ["confirmation codes differ: someone may be in the middle", "err.codes"],
  ["give the Core a name", "err.noName"],
  ["the Core has no signed heads yet", "err.noHeads"],
  ["type an address like 192.168.88.20 or 192.168.88.20:7443", "err.address"],
  ["only the paired ostrel may read this Core", "err.onlyOstrel"],
  ["the Core offered malformed head keys", "err.malformedKeys"],
  ["the device answering for the paired Core presents another identity", "err.anotherIdentity"],
  ["the record is larger than one opening may read", "err.recordTooLarge"],
  // A known text with what follows it as the program writes it.
  [
    "the device answering for the paired Core presents another identity (connection failed: certificate refused: peer presented a key that is not pinned)",
    "err.anotherIdentity",
  ],
  ["request failed: THIS APP IS NOT PAIRED WITH A CORE (retry)", "err.notPaired"],
  [{ message: "confirmation codes differ: someone may be in the middle" }, "err.codes"],
  // Two needles: the first of the list decides.
  ["this app is already paired with a Core; the paired Core is not on this network", "err.notOnNetwork"],
];

// Failures that no needle matches come back as they came.
const UNKNOWN = [
  ["timed out connecting to 192.168.88.20:7443", "timed out connecting to 192.168.88.20:7443"],
  [{ message: "connect: Network is unreachable" }, "connect: Network is unreachable"],
  [{ message: "" }, "[object Object]"],
  ["Unexpected Answer: Hosts", "Unexpected Answer: Hosts"],
];

test("friendlyError translates each known failure and passes any other through", async () => {
  const { page, close } = await env.open();
  for (const lang of ["es", "en"]) {
    const seen = await page.evaluate(([lang, failures, unknown]) => {
      const i18n = window.ZELK.i18n;
      i18n.setLang(lang);
      const asError = (e) => (typeof e === "object" && e.message ? Object.assign(new Error(e.message), e) : e);
      return {
        known: failures.map(([e, key]) => i18n.friendlyError(asError(e)) === i18n.dicts[lang][key]),
        unknown: unknown.map(([e]) => i18n.friendlyError(asError(e))),
      };
    }, [lang, FAILURES, UNKNOWN]);
    assert.deepEqual(seen.known, FAILURES.map(() => true), lang);
    assert.deepEqual(seen.unknown, UNKNOWN.map((row) => row[1]), lang);
  }
  await close();
});

test("the page knows exactly the failure texts the program lists for it", async () => {
  const texts = KNOWN_FAILURES.map((known) => known.text);
  // The table above names every listed text as the program writes it.
  assert.deepEqual(FAILURES.slice(0, texts.length).map((row) => row[0]).sort(), [...texts].sort());
  // Each of the page's needles finds a listed text.
  for (const [needle] of pageKnownErrors()) {
    assert.ok(texts.some((text) => text.toLowerCase().includes(needle.toLowerCase())), `not listed by the program: ${needle}`);
  }
  // Each listed text becomes the page's own words, a different one for each, in both languages.
  const { page, close } = await env.open();
  for (const lang of ["es", "en"]) {
    const shown = await page.evaluate(([lang, texts]) => {
      const i18n = window.ZELK.i18n;
      i18n.setLang(lang);
      const words = Object.entries(i18n.dicts[lang]).filter(([key]) => key.startsWith("err."));
      return texts.map((text) => {
        const found = words.find(([, value]) => value === i18n.friendlyError(text));
        return found ? found[0] : `unknown to the page: ${text}`;
      });
    }, [lang, texts]);
    assert.equal(new Set(shown).size, texts.length, `${lang}: ${shown}`);
    shown.forEach((key) => assert.match(key, /^err\./, lang));
  }
  await close();
});
