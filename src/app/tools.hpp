// The vendor tool launcher: finds Dahua's ConfigTool and Hikvision's SADP tool,
// starts them, and remembers a location the user chose in the tools file.
//
// Both are Windows programs. The search looks only in the vendors' own folders
// of the program folders, and takes only a regular file (not a link) that no
// user but its owner, this user or an administrator, may change. On Windows
// the search folders are the program folders themselves and a tool starts
// without a console window; on Linux the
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
  // Windows search folders, in search order; "PARENT\Prefix*" stands for each
  // folder directly in PARENT whose name begins with Prefix.
  std::vector<std::string> dirs;
};

extern const std::vector<ToolDef> TOOL_DEFS;

// The tools file: "Corvana_tools.json" in the data directory.
std::string TOOLS_CFG();

// The tools file's map; empty when it is missing, unreadable, not JSON or not
// an object, or not a private file of this user's (a link, another user's
// file, one that others may write). Entries whose value is not text are left
// out (among them "#chosen", the identities of the files chosen in the dialog).
Json _load_tool_cfg();
// Writes the map: one line, ", " and ": ", pure ASCII with \u escapes, no
// final line end; a private file (0600) that replaces whatever was under the
// name, a link included, and only in a data folder that no other user may
// write. Failures are ignored.
void _save_tool_cfg(const Json& cfg);

// Where a Windows folder of TOOL_DEFS lies on this system (platform::windows_folder).
std::string windows_folder(const std::string& windows_path);

// The remembered path while it names the very file chosen in the dialog
// (same identity, still a trusted regular file), else the first hit of the
// search; "" when nothing was found.
std::string find_tool(const std::string& which);

// {key: {"name": ..., "path": ...}} for every tool of TOOL_DEFS, in order.
Json get_tools();

// Finds the tool (asking the host's open dialog when the search finds none),
// remembers a chosen path with its file's identity, and starts it in its
// folder without waiting. A chosen file that is not a trusted regular file
// (a link, another user's, writable by others) is neither remembered nor started.
// {"ok": true, "path": p} or {"ok": false, "error": text}.
Json launch_tool(const std::string& which, WindowHost* host);

}  // namespace corvana::app
