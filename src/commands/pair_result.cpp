#include "src/commands/pair_result.h"

namespace app {

void write_json(protocol::JsonWriter& w, const PairResult& result) {
  w.begin_object();
  w.key("confirmation_code").string(result.confirmation_code);
  w.key("fingerprint").string(result.fingerprint);
  w.end_object();
}

std::string pair_result_to_json(const PairResult& result) {
  return protocol::to_json_text(result);
}

}  // namespace app
