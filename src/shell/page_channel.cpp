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

}  // namespace

protocol::Result<CommandCall> read_page_message(std::string_view text, ReplyMarks* marks) {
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
  if (marks) *marks = ReplyMarks{read_mark(*message, "id"), read_mark(*message, "have")};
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
