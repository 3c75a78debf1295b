/*
 * Locates the program's read-only resource folder and checks that its page tree is trusted.
 * find_resource_dir tries the program's folder, then ../share/corvana, and takes the first whose
 * web/index.html is a regular file. pages_trusted then walks that web tree, and a refusal ends the
 * search rather than trying the other place. resource_dir caches the answer in a function-local
 * static, and resource_path and load_data_files build on it.
 */
#include "app/resources.hpp"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "classify/data_tables.hpp"
#include "platform/platform.hpp"
#include "platform/trust.hpp"
#include "util/path_text.hpp"

namespace corvana::app {
namespace {

namespace fs = std::filesystem;

// Every folder and file of the pages' tree is the program's own; the first
// one that is not is named in *why.
bool pages_trusted(const fs::path& web, std::string* why) {
  if (!platform::trusted_folder(utf8_of(web), why)) return false;
  std::error_code ec;
  // With an error code, the walk stops rather than throwing; symlink_status makes a link count as
  // itself, so a link to a folder goes to trusted_file, not trusted_folder.
  for (fs::recursive_directory_iterator it(web, ec), end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code sec;
    const fs::file_status status = it->symlink_status(sec);
    const std::string path = utf8_of(it->path());
    if (fs::is_directory(status) ? !platform::trusted_folder(path, why)
                                 : !platform::trusted_file(path, nullptr, why))
      return false;
  }
  // An error from opening or advancing the walk ends it early and refuses the whole tree.
  if (ec) {
    if (why) *why = "the pages' folder '" + utf8_of(web) + "' cannot be read: " + ec.message();
    return false;
  }
  return true;
}

}  // namespace

std::string find_resource_dir(const std::string& program_dir, std::string* why) {
  if (program_dir.empty()) {
    if (why) *why = "the program's folder is not known, so neither are its pages";
    return "";
  }
  const fs::path dir = path_from_utf8(program_dir);
  // For example, /opt/x/bin gives /opt/x/share/corvana once the ".." is folded away.
  const fs::path candidates[] = {dir, (dir / ".." / "share" / "corvana").lexically_normal()};
  for (const fs::path& candidate : candidates) {
    std::error_code ec;
    // An error here counts as no index.html, so the next place is tried.
    if (!fs::is_regular_file(candidate / "web" / "index.html", ec)) continue;
    std::string refused;
    if (!pages_trusted(candidate / "web", &refused)) {
      if (why) *why = "the pages are refused: " + refused;
      return "";
    }
    return utf8_of(candidate);
  }
  if (why)
    *why = "the pages are missing: neither '" + utf8_of(candidates[0] / "web") + "' nor '" +
           utf8_of(candidates[1] / "web") + "' holds index.html";
  return "";
}

const std::string& resource_dir() {
  // The static is initialised once, thread-safely; if the lambda throws, it stays uninitialised
  // and the next call searches again.
  static const std::string dir = [] {
    std::string why;
    std::string found = find_resource_dir(platform::program_dir(), &why);
    if (found.empty()) throw std::runtime_error(why);
    return found;
  }();
  return dir;
}

std::string resource_path(const std::string& rel) { return resource_dir() + "/" + rel; }

void load_data_files() {
  try {
    classify::load_data_tables(resource_path("web/data"));
  } catch (const classify::DataFileError& e) {
    throw std::runtime_error(std::string("cannot start: ") + e.what());
  }
}

}  // namespace corvana::app
