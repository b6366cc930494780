// app_info: the page's first call. Runs on the main thread; reads core.json,
// pinned.json and device.key (creating the data directory and device.key when
// missing) and never touches the network.
#include "src/commands/app_info.h"

#include "korvend/quic/fingerprint.h"
#include "src/commands/commands.h"
#include "src/state/core_id.h"
#include "src/state/data_dir.h"
#include "src/state/device_key.h"
#include "src/state/pinned.h"
#include "src/state/remembered.h"

namespace app {

void write_json(protocol::JsonWriter& w, const PairedCore& core) {
  w.begin_object();
  w.key("id").string(core.id);
  w.key("fingerprint").string(core.fingerprint);
  w.key("name").optional_string(core.name);
  w.end_object();
}

void write_json(protocol::JsonWriter& w, const AppInfo& info) {
  w.begin_object();
  w.key("version").string(info.version);
  w.key("core");
  if (info.core)
    write_json(w, *info.core);
  else
    w.null();
  w.key("device_fingerprint").string(info.device_fingerprint);
  w.end_object();
}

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
  if (remembered && pinned) {
    protocol::Result<protocol::Ed25519Key> id = parse_core_id(remembered->id);
    if (!id) return id.failure();
    info.core = PairedCore{remembered->id, korvend::key_fingerprint(*id), remembered->name};
  }

  protocol::Result<DeviceKey> device = load_device_key(*dir);
  if (!device) return device.failure();
  info.device_fingerprint = korvend::key_fingerprint(device->public_key);
  return app_info_to_json(info);
}

}  // namespace app
