/*
 * Follows record events from their wire form to the JSON text of a record view. record_chain_input
 * checks kinds and decodes payload hex, and refuses the whole list at the first bad event.
 * record_event_view opens a payload with the epoch secret and is lenient instead: content it
 * cannot open or parse becomes null and the event stays in the list. record_view_to_json then
 * writes the finished view.
 */
#include "src/commands/record_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/bytes.h"
#include "protocol/crypto/pairing.h"
#include "protocol/crypto/sealed_payload.h"

namespace app {
namespace {

// Different fill values give different secrets, which is how a test gets a payload sealed to a key
// other than the one used for opening.
protocol::Secret<32> secret_of(std::uint8_t fill) {
  protocol::Secret<32> s;
  s.bytes.fill(fill);
  return s;
}

// The payload text of `plaintext` sealed to the epoch key of `secret`.
std::string sealed_hex(const protocol::Secret<32>& secret, std::string_view plaintext) {
  // Sealing needs only the public half of the epoch key; the views later open the payload with the
  // secret half.
  auto blob = protocol::seal(protocol::epoch_public_key(secret), protocol::to_bytes(plaintext));
  EXPECT_TRUE(blob.ok());
  // A fatal assertion cannot be used in a function that returns a value, so a failed seal is
  // recorded above and yields empty text here rather than reading a result that is not there.
  return blob.ok() ? protocol::to_hex(*blob) : std::string();
}

// The timestamp is derived from seq, so event(3, ...) is stamped 1'700'000'000'003 and a mixed-up
// event shows in either field.
protocol::RecordEvent event(std::uint64_t seq, std::uint8_t kind, std::string payload) {
  return {seq, 1'700'000'000'000 + seq, kind, std::move(payload)};
}

// One view per event, in order.
std::vector<RecordEventView> record_event_views(const std::vector<protocol::RecordEvent>& events,
                                                const protocol::Secret<32>& epoch_secret) {
  // Calls record_event_view once per event with the same secret, so one unreadable payload has no
  // effect on its neighbours.
  std::vector<RecordEventView> views;
  for (const protocol::RecordEvent& event : events) views.push_back(record_event_view(event, epoch_secret));
  return views;
}

struct InputCase {
  std::vector<protocol::RecordEvent> events;
  const char* failure;  // nullptr: accepted
};

TEST(RecordChainInput, TestsKindBeforePayloadAndStopsAtTheFirstBadEvent) {
  // Kinds 1 and 10 pass while 0 and 11 fail. Kind 12 with payload "zz" is wrong twice and reports
  // the kind, so the kind is tested first. A bad payload at seq 0 wins over a bad kind at seq 1,
  // so events are taken in order. An odd digit count is bad hex, but an empty payload or an empty
  // list is fine.
  const InputCase cases[] = {
      {{event(0, 0, "00")}, "unknown event kind 0"},
      {{event(0, 6, "00"), event(1, 11, "00")}, "unknown event kind 11"},
      {{event(0, 12, "zz")}, "unknown event kind 12"},
      {{event(0, 255, "")}, "unknown event kind 255"},
      {{event(0, 6, "zz"), event(1, 0, "00")}, "bad payload hex"},
      {{event(0, 6, "abc")}, "bad payload hex"},
      {{event(0, 6, "0g")}, "bad payload hex"},
      {{event(0, 1, "ABCDEF"), event(1, 10, "")}, nullptr},
      {{}, nullptr},
  };
  for (const InputCase& c : cases) {
    auto input = record_chain_input(c.events);
    if (c.failure) {
      ASSERT_FALSE(input.ok()) << c.failure;
      EXPECT_EQ(input.error(), c.failure);
    } else {
      ASSERT_TRUE(input.ok()) << input.error();
      ASSERT_EQ(input->size(), c.events.size());
    }
  }
  // Mixed-case hex decodes to the same bytes as lower case, and seq, timestamp and kind are
  // carried over unchanged.
  auto input = record_chain_input(std::vector{event(3, 4, "ABcd01")});
  ASSERT_TRUE(input.ok());
  EXPECT_EQ((*input)[0].seq, 3u);
  EXPECT_EQ((*input)[0].timestamp_ms, 1'700'000'000'003u);
  EXPECT_EQ((*input)[0].kind, 4);
  EXPECT_EQ((*input)[0].payload, (protocol::Bytes{0xab, 0xcd, 0x01}));
}

TEST(RecordEventViews, ContentIsTheOpenedJsonOrNull) {
  const protocol::Secret<32> epoch = secret_of(7);
  const protocol::Secret<32> other = secret_of(9);
  std::string upper = sealed_hex(epoch, "[1,2]");
  // std::toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first. The upper-case text becomes event 9, which must still open.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The seq of an event equals its position here; the loop over the views depends on that.
  const std::vector<protocol::RecordEvent> events = {
      event(0, 6, sealed_hex(epoch, "{\"b\":1,\"a\":{\"d\":true,\"c\":null}}\n")),
      event(1, 4, sealed_hex(epoch, " \t\r\n\"text\" ")),
      event(2, 4, sealed_hex(other, "{\"a\":1}")),  // sealed to another key
      event(3, 5, sealed_hex(epoch, "{\"a\":1} x")),  // something after the value
      event(4, 5, sealed_hex(epoch, "null")),
      event(5, 5, sealed_hex(epoch, "not json")),
      event(6, 5, sealed_hex(epoch, "")),
      event(7, 5, sealed_hex(epoch, "{\"a\":1,\"a\":2}")),
      event(8, 5, "00112233"),  // too short to be a sealed blob
      event(9, 5, upper),
  };
  std::vector<RecordEventView> views = record_event_views(events, epoch);
  ASSERT_EQ(views.size(), events.size());
  EXPECT_EQ(views[0].kind, "LogOpened");
  EXPECT_EQ(views[1].kind, "Decision");
  EXPECT_EQ(views[3].kind, "Alert");
  for (std::size_t i = 0; i < views.size(); ++i) {
    EXPECT_EQ(views[i].seq, i);
    EXPECT_EQ(views[i].timestamp_ms, 1'700'000'000'000 + i);
  }

  // The members are given in declaration order, which differs from the order in the JSON:
  // verified, events, head_valid, covered. The value 8 is written as given and not worked out from
  // the ten events.
  RecordView view{true, views, true, 8};
  // Object members come out sorted, so "b" before "a" is turned round, also inside nested objects.
  // A repeated member keeps its last value: {"a":1,"a":2} gives {"a":2}. Event 4 holds a genuine
  // JSON null and looks the same as the events that could not be opened or parsed.
  EXPECT_EQ(record_view_to_json(view),
            "{\"verified\":true,\"head_valid\":true,\"covered\":8,\"events\":["
            "{\"seq\":0,\"timestamp_ms\":1700000000000,\"kind\":\"LogOpened\",\"content\":{\"a\":{\"c\":null,\"d\":true},\"b\":1}},"
            "{\"seq\":1,\"timestamp_ms\":1700000000001,\"kind\":\"Decision\",\"content\":\"text\"},"
            "{\"seq\":2,\"timestamp_ms\":1700000000002,\"kind\":\"Decision\",\"content\":null},"
            "{\"seq\":3,\"timestamp_ms\":1700000000003,\"kind\":\"Alert\",\"content\":null},"
            "{\"seq\":4,\"timestamp_ms\":1700000000004,\"kind\":\"Alert\",\"content\":null},"
            "{\"seq\":5,\"timestamp_ms\":1700000000005,\"kind\":\"Alert\",\"content\":null},"
            "{\"seq\":6,\"timestamp_ms\":1700000000006,\"kind\":\"Alert\",\"content\":null},"
            "{\"seq\":7,\"timestamp_ms\":1700000000007,\"kind\":\"Alert\",\"content\":{\"a\":2}},"
            "{\"seq\":8,\"timestamp_ms\":1700000000008,\"kind\":\"Alert\",\"content\":null},"
            "{\"seq\":9,\"timestamp_ms\":1700000000009,\"kind\":\"Alert\",\"content\":[1,2]}]}");
}

// A default view claims nothing: both flags are false, and the event list is written as an empty
// array rather than null.
TEST(RecordView, EmptyRecord) {
  EXPECT_EQ(record_view_to_json(RecordView{}), "{\"verified\":false,\"head_valid\":false,\"covered\":0,\"events\":[]}");
}

}  // namespace
}  // namespace app
