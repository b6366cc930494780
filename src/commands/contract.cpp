/*
 * Builds the contract text by running the program's own code: the command table, the records'
 * writers and the failure text functions. Each piece is first made as a finished JSON value and
 * stored as an Entry, then section lays the entries out one to a line. The outer braces, commas
 * and indentation are written by hand around those values, so the pieces must already be valid
 * JSON when they arrive.
 */
#include "src/commands/contract.h"

#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "protocol/json/json_writer.h"
#include "protocol/wire/host_info.h"
#include "protocol/wire/pending_ask.h"
#include "src/commands/app_info.h"
#include "src/commands/dashboard.h"
#include "src/commands/discovered.h"
#include "src/commands/dispatch.h"
#include "src/commands/pair_result.h"
#include "src/commands/record_view.h"
#include "src/failure_texts.h"

namespace app {
namespace {

// `name` only borrows its characters, which must outlive the writing of the section. `value` is
// pasted into the output as it is, so plain text has to be quoted through a JsonWriter first.
struct Entry {
  std::string_view name;
  std::string value;  // JSON text
};

struct NamedText {
  std::string_view name;
  std::string_view text;
};

// Each constant of failure_texts.h by its name.
#define NAMED(constant) NamedText{#constant, constant}
// The macro turns the constant's identifier into the entry's name, so renaming a constant also
// renames its key in the contract. The list is kept by hand: a new constant appears in the
// contract only once it is added here.
constexpr NamedText kFailureTexts[] = {
    NAMED(kNotPaired),       NAMED(kAlreadyPaired),     NAMED(kPairingUnderWay),
    NAMED(kMalformedHeadKeys), NAMED(kBadNonce),        NAMED(kCodesDiffer),
    NAMED(kNotOnNetwork),    NAMED(kAnotherIdentity),   NAMED(kBadAddress),
    NAMED(kAddressForm),     NAMED(kBadCoreId),         NAMED(kNoHomeDirectory),
    NAMED(kDataDirectory),   NAMED(kNoName),            NAMED(kThresholdsRule),
    NAMED(kClockBefore1970), NAMED(kNoHeads),           NAMED(kBadPayloadHex),
    NAMED(kRecordPastLimits), NAMED(kUnexpectedAnswer), NAMED(kOnlyThePairedAppReads),
    NAMED(kNotForThisPage),  NAMED(kMalformedCall),     NAMED(kCallTooLarge),
    NAMED(kReplyNotText),
};
#undef NAMED

// Each call uses a fresh writer, so the callback must write exactly one complete value.
std::string json_text(auto write) {
  protocol::JsonWriter w;
  write(w);
  return w.take();
}

// An empty list comes out as [], which is how a command without optional keys is shown.
std::string string_list(std::span<const std::string_view> items) {
  return json_text([&](protocol::JsonWriter& w) {
    w.begin_array();
    for (std::string_view item : items) w.string(item);
    w.end_array();
  });
}

// The keys of the record R, and R as it is before anything is set.
template <class R>
void add_record(std::string_view name, std::vector<Entry>& keys, std::vector<Entry>& defaults) {
  // The type_identity argument carries no data; it only picks the record_keys overload for R. A
  // new record therefore needs both that overload and a way to be written as JSON.
  keys.push_back({name, string_list(record_keys(std::type_identity<R>()))});
  // R{} takes the member initialisers, so changing a default in the struct changes the contract
  // too.
  defaults.push_back({name, protocol::to_json_text(R{})});
}

// A text made from values: its parameters' names, and the text with each value
// written as {name}.
Entry form(std::string_view name, std::vector<std::string_view> params, const std::string& text) {
  // `params` is already JSON text and goes in raw, while `text` is plain and gets quoted and
  // escaped. The names in `params` are not checked against the placeholders in the text, so the
  // two must be kept in step at the call.
  return {name, json_text([&](protocol::JsonWriter& w) {
            w.begin_object();
            w.key("params").raw(string_list(params));
            w.key("text").string(text);
            w.end_object();
          })};
}

// `last` drops the comma after the closing brace, since JSON allows none before the end.
// contract_json passes false throughout because an array follows the final section.
void section(std::string& out, std::string_view name, const std::vector<Entry>& entries, bool last) {
  out += "  " + json_text([&](protocol::JsonWriter& w) { w.string(name); }) + ": {\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out += "    " + json_text([&](protocol::JsonWriter& w) { w.string(entries[i].name); }) + ": ";
    out += entries[i].value;
    // Comparing i + 1 with the size avoids subtracting from an unsigned value. With two entries, i
    // = 0 gets a comma and i = 1 only a line break.
    out += i + 1 < entries.size() ? ",\n" : "\n";
  }
  out += last ? "  }\n" : "  },\n";
}

}  // namespace

std::string contract_json() {
  std::vector<Entry> commands;
  for (const CommandKeys& command : command_keys()) {
    commands.push_back({command.name, json_text([&](protocol::JsonWriter& w) {
                          w.begin_object();
                          w.key("keys").raw(string_list(command.keys));
                          w.key("optional").raw(string_list(command.optional));
                          w.end_object();
                        })});
  }
  std::vector<Entry> records;
  std::vector<Entry> defaults;
  add_record<AppInfo>("AppInfo", records, defaults);
  add_record<PairedCore>("PairedCore", records, defaults);
  add_record<Dashboard>("Dashboard", records, defaults);
  add_record<HeadView>("HeadView", records, defaults);
  add_record<protocol::HostInfo>("HostInfo", records, defaults);
  add_record<protocol::Nic>("Nic", records, defaults);
  add_record<protocol::PendingAsk>("PendingAsk", records, defaults);
  add_record<Discovered>("Discovered", records, defaults);
  add_record<PairResult>("PairResult", records, defaults);
  add_record<RecordView>("RecordView", records, defaults);
  add_record<RecordEventView>("RecordEventView", records, defaults);
  std::vector<Entry> texts;
  for (const NamedText& text : kFailureTexts)
    texts.push_back({text.name, json_text([&](protocol::JsonWriter& w) { w.string(text.text); })});
  // The real text functions are called with placeholders in place of values, so
  // unknown_command_text("{name}") yields the wording with {name} where the page puts the actual
  // name. A change of wording in the function reaches the contract by itself.
  const std::vector<Entry> forms = {
      form("another_identity_text", {"refused"}, another_identity_text("{refused}")),
      form("symbolic_link_text", {"path"}, symbolic_link_text("{path}")),
      form("not_regular_file_text", {"path"}, not_regular_file_text("{path}")),
      form("other_users_text", {"path"}, other_users_text("{path}")),
      form("too_long_text", {"path"}, too_long_text("{path}")),
      form("unknown_command_text", {"name"}, unknown_command_text("{name}")),
      form("missing_argument_text", {"command", "key"}, missing_argument_text("{command}", "{key}")),
      form("invalid_argument_text", {"command", "key", "reason"},
           invalid_argument_text("{command}", "{key}", "{reason}")),
      form("refused_plugin_text", {"key", "window"}, refused_plugin_text("{key}", "{window}")),
      form("not_available_text", {"key"}, not_available_text("{key}")),
      form("command_threw_text", {"command", "what"}, command_threw_text("{command}", "{what}")),
  };

  std::string out = "{\n";
  section(out, "commands", commands, false);
  section(out, "records", records, false);
  section(out, "record_defaults", defaults, false);
  section(out, "failure_texts", texts, false);
  section(out, "failure_text_forms", forms, false);
  out += "  \"texts_the_page_knows\": [\n";
  // Written here instead of by section because these are bare strings in an array, without names.
  for (std::size_t i = 0; i < std::size(kTextsThePageKnows); ++i) {
    out += "    " + json_text([&](protocol::JsonWriter& w) { w.string(kTextsThePageKnows[i]); });
    out += i + 1 < std::size(kTextsThePageKnows) ? ",\n" : "\n";
  }
  out += "  ]\n}\n";
  return out;
}

}  // namespace app
