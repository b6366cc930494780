#include "src/shell/page_channel.h"

#include "protocol/json/json_reader.h"
#include "protocol/json/json_writer.h"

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
