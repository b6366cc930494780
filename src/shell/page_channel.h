// The page-to-program channel's wire form. The page's bridge posts one text: the
// message's mark, a newline, then the call's JSON text {"cmd": <name>, "args": <value>,
// "have": <mark>}. The program answers the mark with one JSON text {"ok":true,"value":
// <result>} or {"ok":false,"error":"<failure text>"}, or with kSameReply when that text
// is, byte for byte, the one the bridge keeps for the command under "have" (optional);
// an envelope past kPartedReplyFrom goes in parts (cut_reply) and is never kept.
// Any script of the page can post to the channel, so every message is checked here
// before use. Pure functions, any thread; LastReplies on one thread.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/result.h"
#include "src/commands/dispatch.h"
#include "src/failure_texts.h"

namespace app {

inline constexpr std::size_t kMaxMessageBytes = 1 << 20;
inline constexpr std::size_t kMaxCommandNameBytes = 64;

inline constexpr std::size_t kMaxMarkBytes = 32;
// The answer instead of an envelope the bridge already keeps.
inline constexpr std::string_view kSameReply = "same";

// A message's own mark and the mark of the last full reply to its command that the
// bridge keeps; empty when not given (or not a short text).
struct ReplyMarks {
  std::string id;
  std::string have;
};

// A posted text cut at its first newline: the mark the reply must name, and the call.
// `mark` is empty when the text does not open with a mark of 1 to kMaxMarkBytes
// letters, digits, dots, dashes or underscores and a newline; nothing can answer such
// a message.
struct PostedMessage {
  std::string_view mark;
  std::string_view call;
};
PostedMessage split_posted_message(std::string_view text);

// The call a message's JSON text asks for, without its settle function; or why it is
// refused. `have`, when given, receives the mark the call names as kept ("" if none).
protocol::Result<CommandCall> read_page_message(std::string_view text, std::string* have = nullptr);

std::string reply_envelope(const CommandResult& outcome);

// Envelopes above this size go to the page in parts, so that no part takes the page
// long to parse; the others go whole.
inline constexpr std::size_t kPartedReplyFrom = 1 << 20;
inline constexpr std::size_t kReplyPartBytes = 512 << 10;

// An envelope cut for the page: the elements of its largest list in runs of about
// `part_bytes` each (byte ranges of the envelope, commas between elements kept, the
// brackets not), and the rest, the envelope with that list left empty, with the way
// to it from the top as the JSON text of a list of keys (the list is inside no other
// list: one that held it would be the larger). The page parses each run inside
// brackets, then the rest, and puts the elements back in order.
struct PartedReply {
  struct Range {
    std::size_t begin, end;
  };
  std::vector<Range> parts;
  std::string rest;
  std::string path;
};
// Nothing when the envelope, a JSON text as reply_envelope writes it, has no list
// below its top long enough for two runs.
std::optional<PartedReply> cut_reply(std::string_view envelope, std::size_t part_bytes = kReplyPartBytes);

// The last envelope sent in full for each command, under the mark of its message.
class LastReplies {
 public:
  // True when `envelope` is the one sent in full for `command` under `marks.have`:
  // the bridge has it. Otherwise it is sent in full now and is remembered under
  // `marks.id` (a message without a mark changes nothing).
  bool repeat(const std::string& command, const ReplyMarks& marks,
              const std::shared_ptr<const std::string>& envelope);

 private:
  struct Last {
    std::string id;
    std::shared_ptr<const std::string> envelope;
  };
  std::map<std::string, Last, std::less<>> last_;
};

}  // namespace app
