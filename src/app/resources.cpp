#include "app/resources.hpp"

#include <filesystem>
#include <system_error>

#include "platform/platform.hpp"
#include "platform/portable.hpp"

namespace corvana::app {
namespace {

std::string choose() {
  const std::string program = platform::program_dir();
  if (!program.empty()) {
    std::error_code ec;
    // The Windows program folder (installed or portable): web beside the program.
    if (std::filesystem::is_directory(platform::utf8_path(program) / "web", ec)) return program;
    const auto installed = platform::utf8_path(program) / ".." / "share" / "corvana";
    if (std::filesystem::is_directory(installed / "web", ec)) return platform::path_utf8(installed.lexically_normal());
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
