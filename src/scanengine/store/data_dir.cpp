#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/platform.hpp"
#include "platform/trust.hpp"
#include "util/path_text.hpp"
#include "scanengine/store/store.hpp"

namespace corvana::scanengine::store {

std::string _app_dir() { return platform::program_dir(); }

std::string get_data_dir() {
  // Run as root (Windows: elevated), the program folder is the system's
  // (/usr/bin for the package): the data go to root's home folder instead.
  const std::string candidate = platform::is_superuser() ? std::string() : _app_dir();
  // A program folder that other users may write (a copy unpacked into a
  // shared folder) is no place for the files that decide what runs.
  std::string untrusted;
  if (!candidate.empty() && platform::trusted_folder(candidate, &untrusted)) {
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
