/*
 * Reads the command calls a page posts and shapes the replies so that list elements from an
 * earlier reply need not be repeated. split_posted_message and read_page_message handle the
 * incoming text, and reply_envelope wraps the result. list_of finds the envelope's largest list,
 * LastReplies::repeat supplies the earlier reply if the page still names it, and plan_runs and
 * runs_text express the new list as fresh text and ranges of the old one. The ranges are offsets
 * into the envelope, which must stay unchanged while they are used.
 */
#include "src/shell/page_channel.h"

#include "protocol/json/json_reader.h"
#include "protocol/json/json_writer.h"

#include <unordered_map>
#include <vector>

namespace app {

namespace {

// A mark that is absent, not a string or too long reads as empty, which LastReplies::repeat takes
// as holding nothing.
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
  // A backslash skips the character after it, so an escaped quote does not end the string. An
  // unclosed string ends at the text's size, which also ends the callers' loops.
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
  // Set after '{' and after a comma in an object: the next string is then a key and not a value.
  bool want_key = false;
};

// The keys from the top to the value now read, as the JSON text of a list; all the
// open values are objects.
std::string path_text(const std::vector<Open>& open) {
  std::string out = "[";
  for (const Open& o : open) {
    if (out.size() > 1) out += ',';
    // The key still has its quotes and escapes, so the result is valid JSON as it stands, such as
    // ["value","rows"].
    out.append(o.key);
  }
  out += ']';
  return out;
}

}  // namespace

// Splits "a1\n{...}" into the mark "a1" and the rest. When the first line is empty, too long or
// has a character outside is_mark_char, the whole text comes back with an empty mark, so JSON that
// merely contains a line break stays intact. Both parts are views into text.
PostedMessage split_posted_message(std::string_view text) {
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos || end == 0 || end > kMaxMarkBytes) return {{}, text};
  std::string_view mark = text.substr(0, end);
  for (char c : mark)
    if (!is_mark_char(c)) return {{}, text};
  return {mark, text.substr(end + 1)};
}

protocol::Result<CommandCall> read_page_message(std::string_view text, std::string* have) {
  // Tested before parsing, so an oversized message costs no parse.
  if (text.size() > kMaxMessageBytes) return protocol::fail(std::string(kCallTooLarge));
  protocol::Result<protocol::Json> message = protocol::parse_json(text);
  if (!message || !message->object()) return protocol::fail(std::string(kMalformedCall));
  const protocol::Json* name = message->find("cmd");
  if (!name || !name->string() || name->string()->empty() ||
      name->string()->size() > kMaxCommandNameBytes)
    return protocol::fail(std::string(kMalformedCall));
  CommandCall call;
  call.name = *name->string();
  // Arguments are optional; without them call.args keeps its default.
  if (const protocol::Json* args = message->find("args")) call.args = *args;
  // Written on success only; after a failure the caller's string is unchanged.
  if (have) *have = read_mark(*message, "have");
  return call;
}

// A successful outcome is already JSON text and goes in as it is; an error is plain text and has
// to be quoted and escaped.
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

// Finds the longest list, in bytes, that lies in no other list, and cuts it into elements. In
// {"value":{"a":[1],"b":[10,20]}} that is b: the path is ["value","b"], the elements are the
// ranges of 10 and 20, and rest is the envelope with b empty. The scan follows brackets and
// strings without checking the rest of the grammar.
std::optional<ListedReply> list_of(std::string_view envelope) {
  std::vector<Open> open;
  std::size_t lists = 0;         // open lists
  std::size_t from = 0, to = 0;  // the largest one's brackets
  std::string path;
  for (std::size_t i = 0; i < envelope.size(); ++i) {
    const char c = envelope[i];
    // Strings are jumped over whole, so brackets and commas inside them do not count.
    if (c == '"') {
      const std::size_t end = string_end(envelope, i);
      if (!open.empty() && open.back().want_key) {
        open.back().key = envelope.substr(i, end - i);
        open.back().want_key = false;
      }
      // One short of the end, because the loop adds one.
      i = end - 1;
    } else if (c == '{' || c == '[') {
      open.push_back(Open{c == '[', i, {}, c == '{'});
      if (c == '[') ++lists;
    } else if (c == ',' && !open.empty() && !open.back().list) {
      open.back().want_key = true;
    } else if (c == '}' || c == ']') {
      if (open.empty() || open.back().list != (c == ']')) return std::nullopt;  // not JSON
      // Copied, as pop_back destroys the original.
      const Open closed = open.back();
      open.pop_back();
      if (!closed.list) continue;
      --lists;
      // No list is open any more, so the values around this one are all objects, as path_text
      // needs. A list that is the whole envelope has no key and is passed over; of equally long
      // lists the first stays.
      if (lists == 0 && !open.empty() && i - closed.at > to - from) {
        from = closed.at;
        to = i;
        path = path_text(open);
      }
    }
  }
  // Gives nothing for unclosed brackets, for no list found and for "[]", where to is from + 1.
  if (!open.empty() || to <= from + 1) return std::nullopt;

  ListedReply out;
  std::size_t depth = 0, element = from + 1;
  for (std::size_t i = from + 1; i < to; ++i) {
    const char c = envelope[i];
    if (c == '"') {
      i = string_end(envelope, i) - 1;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == ',' && depth == 0) {
      out.elements.push_back({element, i});
      element = i + 1;
    }
  }
  // The last element has no comma after it and ends at the closing bracket.
  out.elements.push_back({element, to});
  // The exact size: from + 1 bytes up to the opening bracket and the bytes from the closing one
  // on. With from 10, to 30 and 40 bytes in all, that is 11 + 10 = 21.
  out.rest.reserve(envelope.size() - (to - from) + 1);
  out.rest.append(envelope.substr(0, from + 1)).append(envelope.substr(to));
  out.path = std::move(path);
  return out;
}

namespace {

std::string_view text_of(std::string_view envelope, TextRange r) { return envelope.substr(r.begin, r.end - r.begin); }

// The elements [from, to) of `listed` as runs of text of about part_bytes.
void add_text_runs(std::vector<ReplyRun>& runs, const ListedReply& listed, std::size_t from, std::size_t to,
                   std::size_t part_bytes) {
  std::size_t first = from;
  for (std::size_t i = from; i < to; ++i) {
    const bool last = i + 1 == to;
    // A run closes with the element that brings it to part_bytes, so it can be longer than that,
    // and one large element is never split. With part_bytes 10 and elements at 0-4, 5-9 and 10-14,
    // the first two span 9 bytes and the third completes a run of 14. The commas between them stay
    // in the text.
    if (last || listed.elements[i].end - listed.elements[first].begin >= part_bytes) {
      runs.push_back(ReplyRun{false, {listed.elements[first].begin, listed.elements[i].end}});
      first = i + 1;
    }
  }
}

// The longest run of `now`'s elements that stand, in order, as a run of `before`'s:
// where it starts in each, and its length.
struct SharedRun {
  // Positions count elements, not bytes; length 0 means that nothing is shared.
  std::size_t at_now = 0, at_before = 0, length = 0;
};

// Elements are equal when their text is, byte for byte. With before A B C D and now X B C Y, X is
// not found, B is found at 1 and C extends the run, giving at_now 1, at_before 1, length 2.
SharedRun longest_shared_run(std::string_view envelope, const ListedReply& now, std::string_view before_envelope,
                             const ListedReply& before) {
  // Each text of `before` to the first element that has it; a later equal one is
  // found by stepping on from there.
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(before.elements.size());
  for (std::size_t j = 0; j < before.elements.size(); ++j)
    index.emplace(text_of(before_envelope, before.elements[j]), j);
  SharedRun best;
  for (std::size_t i = 0; i < now.elements.size();) {
    auto found = index.find(text_of(envelope, now.elements[i]));
    if (found == index.end()) {
      ++i;
      continue;
    }
    std::size_t length = 1;
    while (i + length < now.elements.size() && found->second + length < before.elements.size() &&
           text_of(envelope, now.elements[i + length]) ==
               text_of(before_envelope, before.elements[found->second + length]))
      ++length;
    if (length > best.length) best = {i, found->second, length};
    // Steps over the whole run, so its inner elements are not searched again.
    i += length;
  }
  return best;
}

}  // namespace

std::vector<ReplyRun> plan_runs(std::string_view envelope, const ListedReply& now, std::size_t part_bytes,
                                std::string_view before_envelope, const ListedReply* before) {
  std::vector<ReplyRun> runs;
  SharedRun shared;
  // Lists at different paths are different data, so their elements are not compared.
  if (before && before->path == now.path && !now.elements.empty()) {
    shared = longest_shared_run(envelope, now, before_envelope, *before);
    if (shared.length > 0) {
      const std::size_t list_bytes = now.elements.back().end - now.elements.front().begin;
      const std::size_t shared_bytes =
          now.elements[shared.at_now + shared.length - 1].end - now.elements[shared.at_now].begin;
      // A shared run below a quarter of the list is dropped: of 1000 bytes, 240 are sent as text
      // again while 250 are kept.
      if (shared_bytes * 4 < list_bytes) shared = {};
    }
  }
  if (shared.length == 0) {
    add_text_runs(runs, now, 0, now.elements.size(), part_bytes);
    return runs;
  }
  add_text_runs(runs, now, 0, shared.at_now, part_bytes);
  // The kept run names element positions in the earlier list, end excluded. It stands between the
  // text before and after it, so the runs in order rebuild the new list.
  runs.push_back(ReplyRun{true, {0, 0}, shared.at_before, shared.at_before + shared.length});
  add_text_runs(runs, now, shared.at_now + shared.length, now.elements.size(), part_bytes);
  return runs;
}

// Writes the runs as one JSON list, such as [[1,2],{"from":3,"to":8},[9]]: an inner list holds new
// elements, an object a range of the earlier list. Gives nothing when the new text exceeds
// part_bytes; kept runs do not count towards it.
std::optional<std::string> runs_text(std::string_view envelope, const std::vector<ReplyRun>& runs,
                                     std::size_t part_bytes) {
  std::size_t bytes = 0;
  for (const ReplyRun& run : runs)
    if (!run.kept) bytes += run.text.end - run.text.begin;
  if (bytes > part_bytes) return std::nullopt;
  std::string out;
  // An estimate for brackets, commas and numbers; the string grows if it falls short.
  out.reserve(bytes + 2 + runs.size() * 32);
  out += '[';
  for (const ReplyRun& run : runs) {
    if (out.size() > 1) out += ',';
    if (run.kept) {
      out.append("{\"from\":").append(std::to_string(run.from)).append(",\"to\":").append(std::to_string(run.to));
      out += '}';
    } else {
      out.append("[").append(text_of(envelope, run.text)).append("]");
    }
  }
  out += ']';
  return out;
}

// Returns true when the page holds the last reply recorded for this command and the new envelope
// has the same bytes; the record and *kept then stay as they are. Otherwise *kept receives that
// earlier reply if the page holds it and it has a list, or an empty one.
bool LastReplies::repeat(const std::string& command, const ReplyMarks& marks, const SentReply& reply,
                         SentReply* kept) {
  auto last = last_.find(command);
  const bool held = last != last_.end() && !marks.have.empty() && marks.have == last->second.id;
  if (held && *last->second.reply.envelope == *reply.envelope) return true;
  // Must come before the next line, which overwrites the entry that last points to. A reply
  // without an id is not recorded, since no later call could name it.
  if (kept) *kept = held && last->second.reply.listed ? last->second.reply : SentReply{};
  if (!marks.id.empty()) last_[command] = Last{marks.id, reply};
  return false;
}

}  // namespace app
