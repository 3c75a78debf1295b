#include "app/tools.hpp"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/platform.hpp"
#include "platform/trust.hpp"
#include "scanengine/store/store.hpp"
#include "util/coded_text.hpp"
#include "util/path_text.hpp"
#include "util/text.hpp"

namespace corvana::app {

namespace fs = std::filesystem;

// The vendors' own folders only: a folder name ending in '*' stands for every
// folder directly in that program folder whose name begins with the rest.
// Searching the whole program folders would start whatever any installer
// left in a folder that every user may write.
const std::vector<ToolDef> TOOL_DEFS = {
    {"configtool",
     "Dahua ConfigTool",
     {"ConfigTool.exe", "Dahua ToolBox.exe", "ToolBox.exe"},
     {"C:\\Program Files (x86)\\Dahua*", "C:\\Program Files\\Dahua*", "C:\\Program Files (x86)\\ConfigTool*",
      "C:\\Program Files\\ConfigTool*"}},
    {"sadp",
     "Hikvision SADP",
     {"SADPTool.exe", "SADP.exe"},
     {"C:\\Program Files\\Hikvision*", "C:\\Program Files (x86)\\Hikvision*", "C:\\Program Files\\SADP*",
      "C:\\Program Files (x86)\\SADP*"}},
};

namespace {

// The tools file's key under which the identity of each chosen file is kept
// (an object, so readers that take text entries only pass it by).
constexpr const char* kChosenKey = "#chosen";

std::mutex& cfg_mutex() {
  static auto* mu = new std::mutex;
  return *mu;
}

const ToolDef* tool_def(const std::string& key) {
  for (const auto& t : TOOL_DEFS)
    if (t.key == key) return &t;
  return nullptr;
}

// A program that may be started: a regular file (not a link) that only its
// owner, this user or an administrator, may change.
bool startable(const std::string& path, std::string* identity = nullptr) {
  return path.find('\0') == std::string::npos && platform::trusted_file(path, identity, nullptr);
}

// Depth-first search of the folder and its sub-folders: the folder itself
// first, then each sub-folder's whole tree in listing order. Dot folders and
// links to folders are not entered, unreadable folders are skipped. A hit
// counts only when it may be started.
std::string search_tree(const fs::path& dir, const std::string& lower_name, int depth) {
  if (depth > 32) return "";
  std::error_code ec;
  std::vector<fs::path> subdirs;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = utf8_of(it->path().filename());
    std::error_code dec;
    if (to_lower(name) == lower_name && startable(utf8_of(it->path()))) return utf8_of(it->path());
    if (!name.empty() && name[0] != '.' && it->is_directory(dec) && !it->is_symlink(dec)) subdirs.push_back(it->path());
  }
  for (const auto& sub : subdirs) {
    const std::string hit = search_tree(sub, lower_name, depth + 1);
    if (!hit.empty()) return hit;
  }
  return "";
}

// The folders that a search folder of TOOL_DEFS names on this system: the
// folder itself, or for "PARENT\Prefix*" the real folders directly in PARENT
// whose names begin with Prefix (without regard to case), in listing order.
std::vector<fs::path> search_folders(const std::string& win_dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  if (win_dir.empty() || win_dir.back() != '*') {
    const fs::path dir = path_from_utf8(windows_folder(win_dir));
    if (fs::is_directory(fs::symlink_status(dir, ec))) out.push_back(dir);
    return out;
  }
  const size_t cut = win_dir.find_last_of('\\');
  const fs::path parent = path_from_utf8(windows_folder(win_dir.substr(0, cut)));
  const std::string prefix = to_lower(win_dir.substr(cut + 1, win_dir.size() - cut - 2));
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code dec;
    if (to_lower(utf8_of(it->path().filename())).rfind(prefix, 0) == 0 && it->is_directory(dec) && !it->is_symlink(dec))
      out.push_back(it->path());
  }
  return out;
}

// The tools file as it stands (every entry), or the empty object when it is
// missing, unreadable, not an object, or not a private file of this user's
// (a link, another user's file, or one that others may write).
Json load_tool_file() {
  Json cfg = Json::object();
  if (!platform::trusted_file(TOOLS_CFG(), nullptr, nullptr)) return cfg;
  std::ifstream in(path_from_utf8(TOOLS_CFG()), std::ios::binary);
  if (!in) return cfg;
  std::stringstream ss;
  ss << in.rdbuf();
  const Json parsed = Json::parse(ss.str(), nullptr, false);
  return parsed.is_object() ? parsed : cfg;
}

}  // namespace

std::string TOOLS_CFG() { return utf8_of(path_from_utf8(scanengine::store::data_dir()) / "Corvana_tools.json"); }

Json _load_tool_cfg() {
  Json cfg = Json::object();
  const Json parsed = load_tool_file();
  for (auto it = parsed.begin(); it != parsed.end(); ++it)
    if (it.value().is_string()) cfg[it.key()] = it.value();
  return cfg;
}

void _save_tool_cfg(const Json& cfg) {
  // Only into a folder that no other user may write; the file itself is
  // private and replaces whatever was under its name (a link is not followed).
  if (!platform::trusted_folder(scanengine::store::data_dir(), nullptr)) return;
  (void)platform::write_private_file(TOOLS_CFG(), dump_spaced(cfg, NonAscii::kEscape), nullptr);
}

std::string windows_folder(const std::string& windows_path) { return platform::windows_folder(windows_path); }

std::string find_tool(const std::string& which) {
  // A remembered path counts while it is the very file the user chose in
  // this computer's dialog (its identity then was recorded); a path written
  // into the file by other means, or a file replaced since, does not.
  const Json cfg = load_tool_file();
  const auto remembered = cfg.find(which);
  const auto chosen = cfg.find(kChosenKey);
  if (remembered != cfg.end() && remembered->is_string() && chosen != cfg.end() && chosen->is_object()) {
    const auto recorded = chosen->find(which);
    std::string identity;
    if (recorded != chosen->end() && recorded->is_string() && startable(remembered->get<std::string>(), &identity) &&
        identity == recorded->get<std::string>())
      return remembered->get<std::string>();
  }
  const ToolDef* def = tool_def(which);
  if (!def) return "";
  for (const auto& win_dir : def->dirs) {
    for (const fs::path& dir : search_folders(win_dir)) {
      for (const auto& exe : def->exe) {
        const std::string hit = search_tree(dir, to_lower(exe), 0);
        if (!hit.empty()) return hit;
      }
    }
  }
  return "";
}

Json get_tools() {
  Json out = Json::object();
  for (const auto& t : TOOL_DEFS) out[t.key] = {{"name", t.name}, {"path", find_tool(t.key)}};
  return out;
}

Json launch_tool(const std::string& which, WindowHost* host) {
  std::string path = find_tool(which);
  if (path.empty()) {
    std::optional<std::string> chosen;
    try {
      if (host) chosen = host->open_dialog({"Program (*.exe)"});
    } catch (...) {
      chosen.reset();  // a dialog that fails counts as cancelled
    }
    if (!chosen || chosen->empty()) {
      const ToolDef* def = tool_def(which);
      return {{"ok", false}, {"error", fixed_text("error.tool_missing", {def ? def->name : which})}};
    }
    path = *chosen;
    std::string identity, why;
    // Only a program that no other user may change is started or remembered.
    if (path.find('\0') != std::string::npos || !platform::trusted_file(path, &identity, &why))
      return {{"ok", false}, {"error", why.empty() ? "the path holds a NUL character" : why}};
    std::lock_guard<std::mutex> lock(cfg_mutex());
    Json cfg = load_tool_file();
    cfg[which] = path;
    if (!cfg[kChosenKey].is_object()) cfg[kChosenKey] = Json::object();
    cfg[kChosenKey][which] = identity;
    _save_tool_cfg(cfg);
  }
  const std::string folder = utf8_of(path_from_utf8(path).parent_path());
  std::vector<std::string> argv;
  if (platform::runs_natively(path)) {
    argv = {path};
  } else {
    const std::string wine = platform::find_on_path("wine");
    if (wine.empty()) return {{"ok", false}, {"error", fixed_text("error.no_wine", {path})}};
    argv = {wine, path};
  }
  std::string error;
  if (!platform::spawn_detached(argv, folder, &error)) return {{"ok", false}, {"error", error}};
  return {{"ok", true}, {"path", path}};
}

}  // namespace corvana::app
