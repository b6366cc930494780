// PairResult: what pair_core gives the owner to compare with the Core's screen:
// the six-digit confirmation code and the fingerprint of the Core id.
// Plain values; any thread.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "protocol/json/json_writer.h"

namespace app {

struct PairResult {
  std::string confirmation_code;  // six digits, leading zeros kept
  std::string fingerprint;
};

// {"confirmation_code":…,"fingerprint":…}
void write_json(protocol::JsonWriter& w, const PairResult& result);
std::string pair_result_to_json(const PairResult& result);
// The keys it writes, in its order.
std::vector<std::string_view> record_keys(std::type_identity<PairResult>);

}  // namespace app
