#include "src/shell/page_channel.h"

#include "protocol/json/json_reader.h"
#include "protocol/json/json_writer.h"

#include <vector>

namespace app {

namespace {

std::string read_mark(const protocol::Json& message, const char* key) {
  const protocol::Json* mark = message.find(key);
  if (!mark || !mark->string() || mark->string()->size() > kMaxMarkBytes) return {};
  return *mark->string();
}

bool is_mark_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
         c == '-' || c == '_';
}

// Just past the JSON string that opens at `at`.
std::size_t string_end(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') ++i;
    else if (text[i] == '"') return i + 1;
  }
  return text.size();
}

// One open object or list while an envelope is read; in an object, the key of the
// value now read.
struct Open {
  bool list;
  std::size_t at;  // its bracket
  std::string_view key;  // the key's JSON text
  bool want_key = false;
};

// The keys from the top to the value now read, as the JSON text of a list; all the
// open values are objects.
std::string path_text(const std::vector<Open>& open) {
  std::string out = "[";
  for (const Open& o : open) {
    if (out.size() > 1) out += ',';
    out.append(o.key);
  }
  out += ']';
  return out;
}

}  // namespace

PostedMessage split_posted_message(std::string_view text) {
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos || end == 0 || end > kMaxMarkBytes) return {{}, text};
  std::string_view mark = text.substr(0, end);
  for (char c : mark)
    if (!is_mark_char(c)) return {{}, text};
  return {mark, text.substr(end + 1)};
}

protocol::Result<CommandCall> read_page_message(std::string_view text, std::string* have) {
  if (text.size() > kMaxMessageBytes) return protocol::fail(std::string(kCallTooLarge));
  protocol::Result<protocol::Json> message = protocol::parse_json(text);
  if (!message || !message->object()) return protocol::fail(std::string(kMalformedCall));
  const protocol::Json* name = message->find("cmd");
  if (!name || !name->string() || name->string()->empty() ||
      name->string()->size() > kMaxCommandNameBytes)
    return protocol::fail(std::string(kMalformedCall));
  CommandCall call;
  call.name = *name->string();
  if (const protocol::Json* args = message->find("args")) call.args = *args;
  if (have) *have = read_mark(*message, "have");
  return call;
}

std::string reply_envelope(const CommandResult& outcome) {
  if (outcome) {
    // A dashboard's result runs to hundreds of kB: one allocation, one copy.
    constexpr std::string_view head = "{\"ok\":true,\"value\":";
    std::string out;
    out.reserve(head.size() + outcome->size() + 1);
    out.append(head).append(*outcome).push_back('}');
    return out;
  }
  std::string out = "{\"ok\":false,\"error\":";
  protocol::append_json_string(out, outcome.error());
  out += "}";
  return out;
}

std::optional<PartedReply> cut_reply(std::string_view envelope, std::size_t part_bytes) {
  // The largest list below the top, by its text: one inside no other list, since a
  // list that holds another is the larger.
  std::vector<Open> open;
  std::size_t lists = 0;         // open lists
  std::size_t from = 0, to = 0;  // its brackets
  std::string path;
  for (std::size_t i = 0; i < envelope.size(); ++i) {
    const char c = envelope[i];
    if (c == '"') {
      const std::size_t end = string_end(envelope, i);
      if (!open.empty() && open.back().want_key) {
        open.back().key = envelope.substr(i, end - i);
        open.back().want_key = false;
      }
      i = end - 1;
    } else if (c == '{' || c == '[') {
      open.push_back(Open{c == '[', i, {}, c == '{'});
      if (c == '[') ++lists;
    } else if (c == ',' && !open.empty() && !open.back().list) {
      open.back().want_key = true;
    } else if (c == '}' || c == ']') {
      if (open.empty() || open.back().list != (c == ']')) return std::nullopt;  // not JSON
      const Open closed = open.back();
      open.pop_back();
      if (!closed.list) continue;
      --lists;
      if (lists == 0 && !open.empty() && i - closed.at > to - from) {
        from = closed.at;
        to = i;
        path = path_text(open);
      }
    }
  }
  if (!open.empty() || to == 0) return std::nullopt;

  // Its elements in runs, each cut after the element that takes it to part_bytes.
  PartedReply out;
  std::size_t depth = 0, run = from + 1;
  for (std::size_t i = from + 1; i < to; ++i) {
    const char c = envelope[i];
    if (c == '"') i = string_end(envelope, i) - 1;
    else if (c == '{' || c == '[') ++depth;
    else if (c == '}' || c == ']') --depth;
    else if (c == ',' && depth == 0 && i - run >= part_bytes) {
      out.parts.push_back({run, i});
      run = i + 1;
    }
  }
  out.parts.push_back({run, to});
  if (out.parts.size() < 2) return std::nullopt;
  out.rest.reserve(envelope.size() - (to - from) + 1);
  out.rest.append(envelope.substr(0, from + 1)).append(envelope.substr(to));
  out.path = std::move(path);
  return out;
}

bool LastReplies::repeat(const std::string& command, const ReplyMarks& marks,
                         const std::shared_ptr<const std::string>& envelope) {
  auto last = last_.find(command);
  if (last != last_.end() && !marks.have.empty() && marks.have == last->second.id &&
      *last->second.envelope == *envelope)
    return true;
  if (!marks.id.empty()) last_[command] = Last{marks.id, envelope};
  return false;
}

}  // namespace app
