// The resource folder: where the program's read-only resources (the UI pages
// under "web") are read from.
//
// A program with the pages beside it (FOLDER\corvana.exe and FOLDER\web, as
// the Windows installer and the portable zip lay them out) reads its own
// folder; an installed program (PREFIX/bin/corvana) reads PREFIX/share/corvana;
// a program run from a build of the source tree reads the source tree.
#pragma once

#include <string>

namespace corvana::app {

// The resource folder, chosen once per process (thread-safe).
const std::string& resource_dir();

// `rel` joined to the resource folder, e.g. resource_path("web/index.html").
std::string resource_path(const std::string& rel);

}  // namespace corvana::app
