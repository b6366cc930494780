// AppInfo: what app_info tells the page first: the program's version, the paired
// Core if there is one, and this device's key fingerprint. Plain values; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "protocol/json/json_writer.h"

namespace app {

struct PairedCore {
  std::string id;                   // core.json's id exactly as stored
  std::string fingerprint;          // of the 32 bytes the id decodes to
  std::optional<std::string> name;  // core.json's name
};

struct AppInfo {
  std::string version;
  std::optional<PairedCore> core;  // set only when core.json and pinned.json are both readable
  std::string device_fingerprint;
};

// {"id":…,"fingerprint":…,"name":…|null}
void write_json(protocol::JsonWriter& w, const PairedCore& core);
// {"version":…,"core":{…}|null,"device_fingerprint":…}
void write_json(protocol::JsonWriter& w, const AppInfo& info);
std::string app_info_to_json(const AppInfo& info);

// The keys each writes, in its order.
std::vector<std::string_view> record_keys(std::type_identity<PairedCore>);
std::vector<std::string_view> record_keys(std::type_identity<AppInfo>);

}  // namespace app
