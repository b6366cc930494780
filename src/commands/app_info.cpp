// app_info: the page's first call. Runs on the main thread; reads core.json,
// pinned.json and device.key (creating the data directory and device.key when
// missing) and never touches the network.
#include "src/commands/app_info.h"

#include "korvend/quic/fingerprint.h"
#include "src/commands/commands.h"
#include "src/commands/written_fields.h"
#include "src/state/core_id.h"
#include "src/state/data_dir.h"
#include "src/state/device_key.h"
#include "src/state/pinned.h"
#include "src/state/remembered.h"

namespace app {

namespace {

// One table serves both write_json and record_keys, so the keys listed in the contract cannot
// drift from the keys written. The order of the rows is the order in the JSON.
constexpr WrittenField<PairedCore> kPairedCoreFields[] = {
    written<&PairedCore::id>("id"),
    written<&PairedCore::fingerprint>("fingerprint"),
    written<&PairedCore::name>("name"),
};

constexpr WrittenField<AppInfo> kAppInfoFields[] = {
    written<&AppInfo::version>("version"),
    written<&AppInfo::core>("core"),
    written<&AppInfo::device_fingerprint>("device_fingerprint"),
};

}  // namespace

void write_json(protocol::JsonWriter& w, const PairedCore& core) {
  write_record<PairedCore>(w, kPairedCoreFields, core);
}

void write_json(protocol::JsonWriter& w, const AppInfo& info) { write_record<AppInfo>(w, kAppInfoFields, info); }

std::vector<std::string_view> record_keys(std::type_identity<PairedCore>) {
  return field_keys<PairedCore>(kPairedCoreFields);
}
std::vector<std::string_view> record_keys(std::type_identity<AppInfo>) { return field_keys<AppInfo>(kAppInfoFields); }

std::string app_info_to_json(const AppInfo& info) {
  return protocol::to_json_text(info);
}

CommandResult app_info(const App& app) {
  protocol::Result<DataDir> dir = data_dir(app.identifier);
  if (!dir) return dir.failure();

  AppInfo info;
  info.version = OSTREL_VERSION;
  std::optional<Remembered> remembered = load_remembered(*dir);
  std::optional<protocol::CorePublic> pinned = load_pinned(*dir);
  // Both files are needed: with only one of them readable `core` stays empty and the call still
  // succeeds, so the page is told there is no paired Core.
  if (remembered && pinned) {
    // A remembered id that does not parse fails the whole call; it is not reported as an absent
    // pairing.
    protocol::Result<protocol::Ed25519Key> id = parse_core_id(remembered->id);
    if (!id) return id.failure();
    // The fingerprint comes from the decoded key while the id is passed on as stored, so the
    // spelling of the id in core.json shows in `id` only.
    info.core = PairedCore{remembered->id, korvend::key_fingerprint(*id), remembered->name};
  }

  // Loaded whether or not a Core is paired; a failure here also drops the Core details gathered
  // above.
  protocol::Result<DeviceKey> device = load_device_key(*dir);
  if (!device) return device.failure();
  info.device_fingerprint = korvend::key_fingerprint(device->public_key);
  return app_info_to_json(info);
}

}  // namespace app
