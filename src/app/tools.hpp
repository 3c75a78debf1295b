// The vendor tool launcher: finds Dahua's ConfigTool and Hikvision's SADP tool,
// starts them, and remembers a location the user chose in the tools file.
//
// Both are Windows programs. On Windows the search folders are the program
// folders themselves and a tool starts without a console window; on Linux the
// tools run through Wine, and the search folders are the same folders inside
// the Wine prefix ($WINEPREFIX, else ~/.wine). Names are compared without
// regard to case, as on Windows, and paths are UTF-8 text on both systems.
//
// Any thread; updates of the tools file are serialised inside this module.
#pragma once

#include <string>
#include <vector>

#include "app/host.hpp"
#include "util/json.hpp"

namespace corvana::app {

struct ToolDef {
  std::string key;
  std::string name;
  std::vector<std::string> exe;   // executable names, in search order
  std::vector<std::string> dirs;  // Windows search folders, in search order
};

extern const std::vector<ToolDef> TOOL_DEFS;

// The tools file: "Corvana_tools.json" in the data directory.
std::string TOOLS_CFG();

// The tools file's map; empty when it is missing, unreadable, not JSON or not
// an object. Entries whose value is not text are left out.
Json _load_tool_cfg();
// Writes the map: one line, ", " and ": ", pure ASCII with \u escapes, no
// final line end. Failures are ignored.
void _save_tool_cfg(const Json& cfg);

// Where a Windows folder of TOOL_DEFS lies on this system (platform::windows_folder).
std::string windows_folder(const std::string& windows_path);

// The remembered path when its file exists, else the first hit of the search;
// "" when nothing was found.
std::string find_tool(const std::string& which);

// {key: {"name": ..., "path": ...}} for every tool of TOOL_DEFS, in order.
Json get_tools();

// Finds the tool (asking the host's open dialog when the search finds none),
// remembers a chosen path, and starts it in its folder without waiting.
// {"ok": true, "path": p} or {"ok": false, "error": text}.
Json launch_tool(const std::string& which, WindowHost* host);

}  // namespace corvana::app
