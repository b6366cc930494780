// What the native side and the page agree on, read from the native sources so
// that the page tests cannot drift from them: the commands and their argument
// keys, the key order of every record a command returns, and the failure texts
// the page turns into its own words. Fixtures build their records through
// record(), which refuses a missing or unknown key.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const ROOT = join(dirname(fileURLToPath(import.meta.url)), "..", "..");

function source(path) {
  return readFileSync(join(ROOT, path), "utf8");
}

const quoted = (text, pattern) => [...text.matchAll(pattern)].map((m) => m[1]);

// A record read and written through a field table: the names of its
// `field<&Type::member>("name", …)` rows, in order.
function tableKeys(path, type) {
  const text = source(path);
  const start = text.search(new RegExp(`Field<${type}> \\w+\\[\\] = \\{`));
  const end = text.indexOf("};", start);
  if (start < 0 || end < 0) throw new Error(`no field table of ${type} in ${path}`);
  return quoted(text.slice(start, end), /field<&\w+::\w+>\("([^"]+)"/g);
}

// A record with a writer of its own: the keys its write_json writes, in order.
function writerKeys(path, type) {
  const text = source(path);
  const start = text.search(new RegExp(`void write_json\\(protocol::JsonWriter& w, const ${type}& \\w+\\) \\{`));
  const end = text.indexOf("\n}\n", start);
  if (start < 0 || end < 0) throw new Error(`no write_json of ${type} in ${path}`);
  return quoted(text.slice(start, end), /\.key\("([^"]+)"\)/g);
}

// Every record a command hands the page, by its native name. The Core's status
// and its event summaries are not here: the program passes them on as the Core
// sent them.
export const RECORD_KEYS = Object.freeze({
  AppInfo: writerKeys("src/commands/app_info.cpp", "AppInfo"),
  PairedCore: writerKeys("src/commands/app_info.cpp", "PairedCore"),
  Dashboard: writerKeys("src/commands/dashboard_record.cpp", "Dashboard"),
  HeadView: writerKeys("src/commands/dashboard_record.cpp", "HeadView"),
  HostInfo: tableKeys("protocol/wire/host_info.cpp", "HostInfo"),
  Nic: tableKeys("protocol/wire/host_info.cpp", "Nic"),
  PendingAsk: tableKeys("protocol/wire/pending_ask.cpp", "PendingAsk"),
  Discovered: writerKeys("src/commands/discovered.cpp", "Discovered"),
  PairResult: writerKeys("src/commands/pair_result.cpp", "PairResult"),
  RecordView: writerKeys("src/commands/record_view.cpp", "RecordView"),
  RecordEventView: writerKeys("src/commands/record_view.cpp", "RecordEventView"),
});

for (const [type, keys] of Object.entries(RECORD_KEYS)) {
  if (keys.length < 2) throw new Error(`read only ${keys.length} keys of ${type} from the native sources`);
}

// The Core's records that the program passes on as the Core sent them, by the
// names the page tests give them: their keys in the Core's order.
export const CORE_RECORD_KEYS = Object.freeze({
  CoreStatus: ["paired", "events", "head", "last_signed_seq", "firewall", "name", "thresholds"],
  EventSummary: ["seq", "timestamp_ms", "kind", "session", "tool", "decision", "rule", "severity", "reason", "host"],
});

// `fields` as the record `type`, its keys in the native (or the Core's) order.
// Throws when a key is missing or is not one of the record's.
export function record(type, fields) {
  const keys = RECORD_KEYS[type] || CORE_RECORD_KEYS[type];
  if (!keys) throw new Error(`no record ${type}`);
  const unknown = Object.keys(fields).filter((key) => !keys.includes(key));
  const missing = keys.filter((key) => !(key in fields));
  if (unknown.length || missing.length) {
    throw new Error(`${type}: unknown keys [${unknown}], missing keys [${missing}]`);
  }
  return Object.fromEntries(keys.map((key) => [key, fields[key]]));
}

// The program's fixed failure texts, by the names of their constants in
// src/failure_texts.h.
export const FAILURE_TEXTS = Object.freeze(
  Object.fromEntries(
    [...source("src/failure_texts.h").matchAll(/inline constexpr std::string_view (k\w+) =\s*"([^"\\]*)";/g)].map(
      (m) => [m[1], m[2]],
    ),
  ),
);

// The failure texts the page knows, as the program writes them: the constants
// listed in kTextsThePageKnows of src/failure_texts.h, each with its name.
function textsThePageKnows() {
  const text = source("src/failure_texts.h");
  const constants = FAILURE_TEXTS;
  const start = text.indexOf("kTextsThePageKnows[] = {");
  const end = text.indexOf("};", start);
  if (start < 0 || end < 0) throw new Error("no kTextsThePageKnows in src/failure_texts.h");
  const names = [...text.slice(text.indexOf("{", start), end).matchAll(/\b(k\w+)\b/g)].map((m) => m[1]);
  return names.map((name) => {
    if (!(name in constants)) throw new Error(`${name} is not a text of src/failure_texts.h`);
    return { name, text: constants[name] };
  });
}

export const KNOWN_FAILURES = Object.freeze(textsThePageKnows());

// The program's failure texts made from a value, by the names of their
// functions in src/failure_texts.h: those that join literals and their
// parameters, as functions of the same parameters.
export const FAILURE_TEXT_OF = Object.freeze(
  Object.fromEntries(
    [...source("src/failure_texts.h").matchAll(/inline std::string (\w+)\(([^)]*)\) \{\s*return ([^;]+);\s*\}/g)].flatMap((m) => {
      const params = m[2].split(",").map((p) => p.trim().split(/\s+/).pop());
      const parts = m[3].split(/\s*\+\s*/).map((part) => {
        const literal = part.match(/^"([^"\\]*)"$/);
        if (literal) return literal[1];
        const param = part.match(/^(?:std::string\((\w+)\)|(\w+))$/);
        const index = param ? params.indexOf(param[1] || param[2]) : -1;
        return index < 0 ? null : index;
      });
      if (parts.includes(null)) return [];
      return [[m[1], (...values) => parts.map((p) => (typeof p === "number" ? String(values[p]) : p)).join("")]];
    }),
  ),
);

for (const name of ["unknown_command_text", "missing_argument_text"]) {
  if (!FAILURE_TEXT_OF[name]) throw new Error(`no text function ${name} read from src/failure_texts.h`);
}

// The commands of the page, as the dispatcher knows them: the rows of its
// table kCommands (src/commands/dispatch.cpp), each with the page's argument
// keys in order, and the declarations of src/commands/commands.h, whose
// parameters after `app` and `link` say how each key is read: an
// std::optional one may be missing or null, every other one must be given.
function readCommands() {
  const text = source("src/commands/dispatch.cpp");
  const start = text.indexOf("const Command kCommands[] = {");
  const end = text.indexOf("};", start);
  if (start < 0 || end < 0) throw new Error("no kCommands in src/commands/dispatch.cpp");
  const rows = [...text.slice(text.indexOf("{", start) + 1, end).matchAll(/\{"(\w+)",\s*\{([^}]*)\},/g)];
  const declared = source("src/commands/commands.h");
  return Object.fromEntries(
    rows.map(([, name, list]) => {
      const keys = quoted(list, /"([^"]+)"/g);
      const declaration = declared.match(new RegExp(`\\b${name}\\(([^)]*)\\);`));
      if (!declaration) throw new Error(`no declaration of ${name} in src/commands/commands.h`);
      const params = declaration[1].split(/,(?![^<]*>)/).map((p) => p.trim()).filter((p) => !/^(const )?App&? app$|^Link& link$/.test(p));
      if (params.length !== keys.length) {
        throw new Error(`${name}: the table names ${keys.length} keys, the command takes ${params.length} arguments`);
      }
      const optional = keys.filter((key, i) => params[i].startsWith("std::optional<"));
      return [name, Object.freeze({ keys: Object.freeze(keys), optional: Object.freeze(optional) })];
    }),
  );
}

export const COMMANDS = Object.freeze(readCommands());

if (Object.keys(COMMANDS).length < 2) throw new Error("read fewer than two commands from src/commands/dispatch.cpp");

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
