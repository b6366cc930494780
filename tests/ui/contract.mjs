// What the native side hands the page, read from the native sources so that the
// page tests cannot drift from them: the key order of every record a command
// returns, and the failure texts the page turns into its own words. Fixtures
// build their records through record(), which refuses a missing or unknown key.
import { readFileSync } from "node:fs";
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

// `fields` as the record `type`, its keys in the native order. Throws when a
// key is missing or is not one of the record's.
export function record(type, fields) {
  const keys = RECORD_KEYS[type];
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

// The page's own table of known failures in ui/i18n.js: [needle, key] rows.
export function pageKnownErrors() {
  const text = source("ui/i18n.js");
  const start = text.indexOf("var KNOWN_ERRORS = [");
  const end = text.indexOf("];", start);
  if (start < 0 || end < 0) throw new Error("no KNOWN_ERRORS in ui/i18n.js");
  return [...text.slice(start, end).matchAll(/\[\s*"([^"\\]*)"\s*,\s*"([^"\\]*)"\s*\]/g)].map((m) => [m[1], m[2]]);
}
