// The page-to-program channel's wire form. The page's bridge posts one text: the
// message's mark, a newline, then the call's JSON text {"cmd": <name>, "args": <value>,
// "have": <mark>}. The program answers the mark with one JSON text {"ok":true,"value":
// <result>} or {"ok":false,"error":"<failure text>"}, or with kSameReply when that text
// is, byte for byte, the one the bridge keeps for the command under "have" (optional).
// An envelope past kListedReplyFrom goes as its largest list's elements and the rest
// (list_of, plan_runs): elements the bridge holds from the reply under "have" are
// named, not sent again; runs small together go as one text (runs_text).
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

// Envelopes above this size go to the page as a list and the rest, so that a later
// one names the elements it shares with it instead of sending them again.
inline constexpr std::size_t kListedReplyFrom = 64 << 10;
// No run of elements sent as text is much longer than this, so that none takes the
// page long to parse.
inline constexpr std::size_t kReplyPartBytes = 512 << 10;

// A byte range of an envelope.
struct TextRange {
  std::size_t begin, end;
};

// An envelope's largest list below its top (one inside no other list: one that held
// it would be the larger): each element's text, commas and brackets left out; the
// rest, the envelope with that list left empty; and the way to it from the top as
// the JSON text of a list of keys.
struct ListedReply {
  std::vector<TextRange> elements;
  std::string rest;
  std::string path;
};
// Nothing when the envelope, a JSON text as reply_envelope writes it, has no list
// with an element below its top.
std::optional<ListedReply> list_of(std::string_view envelope);

// How the list's elements reach the page, in order: runs of text (each cut after the
// element that takes it to part_bytes), or a run of the elements [from, to) of the
// list the bridge holds from an earlier reply, equal byte for byte.
struct ReplyRun {
  bool kept = false;
  TextRange text{0, 0};  // unless kept: the elements, commas between them kept
  std::size_t from = 0, to = 0;  // when kept
};
// The runs of `now`'s elements in `envelope`; with `before` (an earlier listed reply
// under the same path, and its envelope), its longest run of elements that reappears
// whole in `now` is kept when it carries at least a quarter of the list's text.
std::vector<ReplyRun> plan_runs(std::string_view envelope, const ListedReply& now,
                                std::size_t part_bytes = kReplyPartBytes, std::string_view before_envelope = {},
                                const ListedReply* before = nullptr);

// The runs as the JSON text of one list, to go in one call: each run of text as the
// list of its elements, each kept run as {"from":a,"to":b}. Nothing when their text
// together passes part_bytes: then each run goes in a call of its own.
std::optional<std::string> runs_text(std::string_view envelope, const std::vector<ReplyRun>& runs,
                                     std::size_t part_bytes = kReplyPartBytes);

// An envelope and its list, as sent to the page.
struct SentReply {
  std::shared_ptr<const std::string> envelope;
  std::shared_ptr<const ListedReply> listed;  // null when it went whole
};

// The last envelope sent for each command, under the mark of its message.
class LastReplies {
 public:
  // True when `reply.envelope` is the one sent for `command` under `marks.have`: the
  // bridge has it. Otherwise it is sent now and is remembered under `marks.id` (a
  // message without a mark changes nothing); `kept`, when given, receives the listed
  // reply the bridge holds under `marks.have`, if there is one.
  bool repeat(const std::string& command, const ReplyMarks& marks, const SentReply& reply,
              SentReply* kept = nullptr);

 private:
  struct Last {
    std::string id;
    SentReply reply;
  };
  std::map<std::string, Last, std::less<>> last_;
};

}  // namespace app
