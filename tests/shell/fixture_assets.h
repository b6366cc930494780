// The tests' own page (tests/shell/page), embedded by the same build step as ui/.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "src/shell/asset_set.h"

namespace app {

const AssetSet& fixture_assets();

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace app
