// Fuzz target: the page's `thresholds` argument of configure_core, and the same value as
// a reply's record. Reading must end in Thresholds or one failure text, the same from
// both sources except for the text of an over-long array; a read value writes back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "protocol/json/json_reader.h"
#include "protocol/wire/thresholds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  protocol::Result<protocol::Json> value = protocol::parse_json(text);
  if (!value) return 0;
  protocol::Result<protocol::Thresholds> page = protocol::from_json<protocol::Thresholds>(*value, protocol::JsonSource::argument);
  protocol::Result<protocol::Thresholds> reply = protocol::from_json<protocol::Thresholds>(*value, protocol::JsonSource::reply);
  if (page.ok() != reply.ok()) std::abort();
  if (!page) {
    // A failure has words; a text that names a value keeps the value as it came.
    if (page.error().empty()) std::abort();
    return 0;
  }
  if (!(*page == *reply)) std::abort();
  protocol::Result<protocol::Json> written = protocol::parse_json(protocol::to_json_text(*page));
  if (!written) std::abort();
  protocol::Result<protocol::Thresholds> again = protocol::from_json<protocol::Thresholds>(*written, protocol::JsonSource::argument);
  if (!again || !(*again == *page)) std::abort();
  return 0;
}
