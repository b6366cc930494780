// What the native side and the page agree on, as the program states it in
// tests/ui/contract.json (written by `ostrel_command --contract`; a native test
// keeps the file the program's own): the commands and their argument keys, the
// key order of every record a command returns, and the failure texts. Beside it,
// what the page's own scripts use, read from their source: the commands they
// call, the translation keys they look up, their table of known failures and
// the commands the preview answers. Fixtures build their records through
// record(), which refuses a missing or unknown key.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { runInNewContext } from "node:vm";

const ROOT = join(dirname(fileURLToPath(import.meta.url)), "..", "..");

function source(path) {
  return readFileSync(join(ROOT, path), "utf8");
}

function freeze(value) {
  if (value && typeof value === "object") Object.values(value).forEach(freeze);
  return Object.freeze(value);
}

const CONTRACT = freeze(JSON.parse(source("tests/ui/contract.json")));
for (const section of ["commands", "records", "record_defaults", "failure_texts", "failure_text_forms", "texts_the_page_knows"]) {
  if (!CONTRACT[section]) throw new Error(`tests/ui/contract.json has no ${section}: write it again with ostrel_command --contract`);
}

// Every record a command hands the page, by its native name: its keys in order.
// The Core's status and its event summaries are not here: the program passes
// them on as the Core sent them.
export const RECORD_KEYS = CONTRACT.records;

// The Core's records that the program passes on as the Core sent them, by the
// names the page tests give them: their keys in the Core's order.
export const CORE_RECORD_KEYS = Object.freeze({
  CoreStatus: ["paired", "events", "head", "last_signed_seq", "firewall", "name", "thresholds"],
  EventSummary: ["seq", "timestamp_ms", "kind", "session", "tool", "decision", "rule", "severity", "reason", "host"],
});

// `fields` as the record `type`, its keys in the native (or the Core's) order;
// a key of a native record that `fields` leaves out has the value the program
// gives it before setting anything. Throws when a key is not one of the
// record's, or a key of the Core's record is missing.
export function record(type, fields) {
  const keys = RECORD_KEYS[type] || CORE_RECORD_KEYS[type];
  if (!keys) throw new Error(`no record ${type}`);
  fields = { ...structuredClone(CONTRACT.record_defaults[type] ?? {}), ...fields };
  const unknown = Object.keys(fields).filter((key) => !keys.includes(key));
  const missing = keys.filter((key) => !(key in fields));
  if (unknown.length || missing.length) {
    throw new Error(`${type}: unknown keys [${unknown}], missing keys [${missing}]`);
  }
  return Object.fromEntries(keys.map((key) => [key, fields[key]]));
}

// The program's fixed failure texts, by the names of their constants.
export const FAILURE_TEXTS = CONTRACT.failure_texts;

// The failure texts the page turns into its own words, as the program writes
// them, each with the name of its constant (null when it has none).
export const KNOWN_FAILURES = freeze(
  CONTRACT.texts_the_page_knows.map((text) => ({
    name: Object.keys(FAILURE_TEXTS).find((name) => FAILURE_TEXTS[name] === text) ?? null,
    text,
  })),
);

// The program's failure texts made from values, by the names of their
// functions, as functions of the same parameters.
export const FAILURE_TEXT_OF = Object.freeze(
  Object.fromEntries(
    Object.entries(CONTRACT.failure_text_forms).map(([name, { params, text }]) => [
      name,
      (...values) => text.replace(/\{(\w+)\}/g, (whole, param) => (params.includes(param) ? String(values[params.indexOf(param)]) : whole)),
    ]),
  ),
);

// The commands of the page, by name: the argument keys of each in the order
// the program reads them, and those of them that may be missing or null.
export const COMMAND_ARGUMENTS = CONTRACT.commands;

// The page's own table of known failures in ui/i18n.js: [needle, key] rows.
export function pageKnownErrors() {
  const text = source("ui/i18n.js");
  const start = text.indexOf("var KNOWN_ERRORS = [");
  const end = text.indexOf("];", start);
  if (start < 0 || end < 0) throw new Error("no KNOWN_ERRORS in ui/i18n.js");
  return [...text.slice(start, end).matchAll(/\[\s*"([^"\\]*)"\s*,\s*"([^"\\]*)"\s*\]/g)].map((m) => [m[1], m[2]]);
}

// The index of the quote that closes the string opening at `i` in `text`.
function stringEnd(text, i) {
  const quote = text[i];
  for (i++; i < text.length && text[i] !== quote; i++) if (text[i] === "\\") i++;
  return i;
}

// The index of the bracket that closes the one at `open` in `text`, past
// strings and comments.
function closing(text, open) {
  const pairs = { "(": ")", "[": "]", "{": "}" };
  const stack = [];
  for (let i = open; i < text.length; i++) {
    const c = text[i];
    if (c === '"' || c === "'" || c === "`") i = stringEnd(text, i);
    else if (text.startsWith("//", i)) i = text.indexOf("\n", i);
    else if (text.startsWith("/*", i)) i = text.indexOf("*/", i) + 1;
    else if (pairs[c]) stack.push(pairs[c]);
    else if (c === ")" || c === "]" || c === "}") {
      if (stack.pop() !== c) break;
      if (stack.length === 0) return i;
    }
  }
  throw new Error(`unbalanced ${text[open]} at ${open}`);
}

// The comma-separated parts of `text` from `from` to `end`, outside brackets
// and strings, trimmed.
function topLevelParts(text, from, end) {
  const found = [];
  for (let i = from; i < end; i++) {
    if ("([{".includes(text[i])) i = closing(text, i);
    else if (text[i] === '"' || text[i] === "'" || text[i] === "`") i = stringEnd(text, i);
    else if (text[i] === ",") {
      found.push(text.slice(from, i).trim());
      from = i + 1;
    }
  }
  found.push(text.slice(from, end).trim());
  return found;
}

// The arguments of the call whose "(" is at `open`, as source texts.
const callArguments = (text, open) => topLevelParts(text, open + 1, closing(text, open)).filter(Boolean);

// The keys of an object literal's source text, or null when it is not one.
function literalKeys(text) {
  if (!text.startsWith("{")) return null;
  return topLevelParts(text, 1, text.length - 1).filter(Boolean).map((entry) => {
    const key = entry.match(/^(?:"([^"]+)"|(\w+))\s*(?::|$)/);
    if (!key) throw new Error(`cannot read the key of ${entry}`);
    return key[1] || key[2];
  });
}

// Every command call of the page's scripts (ui/*.js) as { name, keys, at }:
// each `.invoke(name, args)` with a literal name and argument object, and
// where the name and the arguments are parameters of the function around it,
// each call of that function.
export function pageCommandCalls() {
  const found = [];
  for (const file of readdirSync(join(ROOT, "ui")).filter((f) => f.endsWith(".js"))) {
    const text = source(`ui/${file}`);
    const line = (i) => `ui/${file}:${text.slice(0, i).split("\n").length}`;
    for (const m of text.matchAll(/\.invoke\(/g)) {
      const open = m.index + m[0].length - 1;
      const [name, args = "{}"] = callArguments(text, open);
      if (/^"\w+"$/.test(name)) {
        const keys = literalKeys(args);
        if (!keys) throw new Error(`${line(open)}: the arguments of ${name} are not an object literal`);
        found.push({ name: name.slice(1, -1), keys, at: line(open) });
        continue;
      }
      // A function that passes its parameters on: read its callers.
      const around = [...text.slice(0, open).matchAll(/function (\w+)\(([^)]*)\)/g)].pop();
      const params = around ? around[2].split(",").map((p) => p.trim()) : [];
      const nameAt = params.indexOf(name);
      const argsAt = params.indexOf(args);
      if (!around || nameAt < 0 || argsAt < 0) throw new Error(`${line(open)}: cannot read the command called`);
      const callers = [...text.matchAll(new RegExp(`\\b${around[1]}\\(`, "g"))].filter((c) => !text.slice(0, c.index).endsWith("function "));
      for (const c of callers) {
        const at = c.index + c[0].length - 1;
        const given = callArguments(text, at);
        const keys = literalKeys(given[argsAt] || "");
        if (!/^"\w+"$/.test(given[nameAt] || "") || !keys) throw new Error(`${line(at)}: cannot read the command called`);
        found.push({ name: given[nameAt].slice(1, -1), keys, at: line(at) });
      }
    }
  }
  return found;
}

// The translation keys that the script `text` (named `file`) looks up, as
// { key, at }: each string literal that is the first argument of a call of
// t(…) or tn(…), or a branch of a condition that is (outside brackets); tn's
// key with its two plural forms. A key made at run time ("kind." + kind) is not read.
export function textKeysOf(text, file) {
  const found = [];
  const line = (i) => `${file}:${text.slice(0, i).split("\n").length}`;
  for (const m of text.matchAll(/(?<![\w$.])(?:i18n\.)?(tn?)\(/g)) {
    if (text.slice(0, m.index).endsWith("function ")) continue;
    const open = m.index + m[0].length - 1;
    const [first = ""] = callArguments(text, open);
    for (let i = 0; i < first.length; i++) {
      if ("([{".includes(first[i])) i = closing(first, i);
      if (first[i] !== '"' && first[i] !== "'") continue;
      const end = stringEnd(first, i);
      const before = first.slice(0, i).trimEnd();
      const after = first.slice(end + 1).trimStart();
      if ((before === "" || /[?:]$/.test(before)) && (after === "" || /^[?:]/.test(after))) {
        const key = first.slice(i + 1, end);
        const keys = m[1] === "tn" ? [`${key}.one`, `${key}.other`] : [key];
        for (const k of keys) found.push({ key: k, at: line(open) });
      }
      i = end;
    }
  }
  return found;
}

// Every translation key the page's scripts (ui/*.js) look up by name.
export function pageTextKeys() {
  return readdirSync(join(ROOT, "ui"))
    .filter((f) => f.endsWith(".js"))
    .flatMap((file) => textKeysOf(source(`ui/${file}`), `ui/${file}`));
}

// The page's two dictionaries, { es, en }, as ui/i18n.js defines them.
export function pageDictionaries() {
  const window = {};
  runInNewContext(source("ui/i18n.js"), { window, navigator: {} });
  return window.ZELK.i18n.dicts;
}

// The names of the commands the preview back end answers: the keys of its
// table ANSWERS in ui/preview.js.
export function previewCommands() {
  const text = source("ui/preview.js");
  const start = text.indexOf("var ANSWERS = {");
  if (start < 0) throw new Error("no ANSWERS in ui/preview.js");
  const open = text.indexOf("{", start);
  return literalKeys(text.slice(open, closing(text, open) + 1));
}
