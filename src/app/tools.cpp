#include "app/tools.hpp"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/platform.hpp"
#include "scanengine/store/store.hpp"
#include "util/path_text.hpp"
#include "util/text.hpp"

namespace corvana::app {

namespace fs = std::filesystem;

const std::vector<ToolDef> TOOL_DEFS = {
    {"configtool",
     "Dahua ConfigTool",
     {"ConfigTool.exe", "Dahua ToolBox.exe", "ToolBox.exe"},
     {"C:\\Program Files (x86)\\Dahua", "C:\\Program Files\\Dahua", "C:\\Program Files (x86)", "C:\\Program Files"}},
    {"sadp",
     "Hikvision SADP",
     {"SADPTool.exe", "SADP.exe"},
     {"C:\\Program Files\\Hikvision", "C:\\Program Files (x86)\\Hikvision", "C:\\Program Files",
      "C:\\Program Files (x86)"}},
};

namespace {

std::mutex& cfg_mutex() {
  static auto* mu = new std::mutex;
  return *mu;
}

const ToolDef* tool_def(const std::string& key) {
  for (const auto& t : TOOL_DEFS)
    if (t.key == key) return &t;
  return nullptr;
}

// An entry of `dir` whose name equals `name` without regard to case.
std::string entry_named(const fs::path& dir, const std::string& lower_name) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (to_lower(utf8_of(it->path().filename())) == lower_name) return utf8_of(it->path());
  return "";
}

// Depth-first search of the folder and its sub-folders: the folder itself
// first, then each sub-folder's whole tree in listing order. Dot folders are
// not entered, links are followed but no folder is searched twice, unreadable
// folders are skipped.
std::string search_tree(const fs::path& dir, const std::string& lower_name, std::set<fs::path>& seen) {
  std::error_code ec;
  const fs::path real = fs::canonical(dir, ec);
  if (ec || !seen.insert(real).second) return "";
  std::vector<fs::path> subdirs;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = utf8_of(it->path().filename());
    if (to_lower(name) == lower_name) return utf8_of(it->path());
    std::error_code dec;
    if (!name.empty() && name[0] != '.' && it->is_directory(dec)) subdirs.push_back(it->path());
  }
  for (const auto& sub : subdirs) {
    const std::string hit = search_tree(sub, lower_name, seen);
    if (!hit.empty()) return hit;
  }
  return "";
}

bool is_file(const std::string& path) {
  std::error_code ec;
  // A NUL would end the name early and test another file.
  return !path.empty() && path.find('\0') == std::string::npos && fs::is_regular_file(path_from_utf8(path), ec);
}

}  // namespace

std::string TOOLS_CFG() { return utf8_of(path_from_utf8(scanengine::store::data_dir()) / "Corvana_tools.json"); }

Json _load_tool_cfg() {
  Json cfg = Json::object();
  std::ifstream in(path_from_utf8(TOOLS_CFG()), std::ios::binary);
  if (!in) return cfg;
  std::stringstream ss;
  ss << in.rdbuf();
  const Json parsed = Json::parse(ss.str(), nullptr, false);
  if (!parsed.is_object()) return cfg;
  for (auto it = parsed.begin(); it != parsed.end(); ++it)
    if (it.value().is_string()) cfg[it.key()] = it.value();
  return cfg;
}

void _save_tool_cfg(const Json& cfg) {
  std::ofstream out(path_from_utf8(TOOLS_CFG()), std::ios::binary | std::ios::trunc);
  if (out) out << dump_spaced(cfg, NonAscii::kEscape);
}

std::string windows_folder(const std::string& windows_path) { return platform::windows_folder(windows_path); }

std::string find_tool(const std::string& which) {
  const Json cfg = _load_tool_cfg();
  const auto remembered = cfg.find(which);
  if (remembered != cfg.end() && is_file(remembered->get<std::string>())) return remembered->get<std::string>();
  const ToolDef* def = tool_def(which);
  if (!def) return "";
  for (const auto& win_dir : def->dirs) {
    const fs::path dir = path_from_utf8(windows_folder(win_dir));
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) continue;
    for (const auto& exe : def->exe) {
      const std::string lower = to_lower(exe);
      std::string hit = entry_named(dir, lower);
      if (!hit.empty()) return hit;
      std::set<fs::path> seen;
      hit = search_tree(dir, lower, seen);
      if (!hit.empty()) return hit;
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
      return {{"ok", false}, {"error", (def ? def->name : which) + " nije pronaden"}};
    }
    path = *chosen;
    std::lock_guard<std::mutex> lock(cfg_mutex());
    Json cfg = _load_tool_cfg();
    cfg[which] = path;
    _save_tool_cfg(cfg);
  }
  const std::string folder = utf8_of(path_from_utf8(path).parent_path());
  std::vector<std::string> argv;
  if (platform::runs_natively(path)) {
    argv = {path};
  } else {
    const std::string wine = platform::find_on_path("wine");
    if (wine.empty()) return {{"ok", false}, {"error", "Wine nije instaliran: " + path + " se ne moze pokrenuti"}};
    argv = {wine, path};
  }
  std::string error;
  if (!platform::spawn_detached(argv, folder, &error)) return {{"ok", false}, {"error", error}};
  return {{"ok", true}, {"path", path}};
}

}  // namespace corvana::app
