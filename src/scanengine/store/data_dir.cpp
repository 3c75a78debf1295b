#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/platform.hpp"
#include "util/path_text.hpp"
#include "scanengine/store/store.hpp"

namespace corvana::scanengine::store {

std::string _app_dir() { return platform::program_dir(); }

std::string get_data_dir() {
  const std::string candidate = _app_dir();
  if (!candidate.empty()) {
    const std::filesystem::path probe = path_from_utf8(candidate) / WRITE_TEST_FILE;
    // A link planted under the probe's name is removed itself (never followed),
    // and the probe is written without following one.
    std::error_code ec;
    std::filesystem::remove(probe, ec);
    std::string why;
    const bool written = platform::write_private_file(utf8_of(probe), "ok", &why);
    if (written && std::filesystem::remove(probe, ec) && !ec) return candidate;
  }
  return platform::home_dir();
}

std::string data_dir() {
  if (auto dir = platform::env("CORVANA_DATA_DIR"); dir && !dir->empty()) return *dir;
  static const std::string chosen = get_data_dir();
  return chosen;
}

std::string db_path() { return utf8_of(path_from_utf8(data_dir()) / DB_FILE); }

}  // namespace corvana::scanengine::store
