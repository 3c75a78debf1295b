#include "app/resources.hpp"

#include <filesystem>
#include <system_error>

#include "platform/platform.hpp"
#include "util/path_text.hpp"

namespace corvana::app {
namespace {

std::string choose() {
  const std::string program = platform::program_dir();
  if (!program.empty()) {
    std::error_code ec;
    const auto dir = path_from_utf8(program);
    // The Windows installer and the portable zip: the pages beside the program.
    if (std::filesystem::is_regular_file(dir / "web" / "index.html", ec)) return program;
    const auto installed = dir / ".." / "share" / "corvana";
    if (std::filesystem::is_directory(installed / "web", ec)) return utf8_of(installed.lexically_normal());
  }
  return CORVANA_SOURCE_DIR;
}

}  // namespace

const std::string& resource_dir() {
  static const std::string dir = choose();
  return dir;
}

std::string resource_path(const std::string& rel) { return resource_dir() + "/" + rel; }

}  // namespace corvana::app
