// The resource folder: where the program's read-only resources (the UI pages
// under "web") are read from.
//
// An installed program (PREFIX/bin/corvana) reads PREFIX/share/corvana; a
// program run from a build of the source tree reads the source tree.
#pragma once

#include <string>

namespace corvana::app {

// The resource folder, chosen once per process (thread-safe).
const std::string& resource_dir();

// `rel` joined to the resource folder, e.g. resource_path("web/index.html").
std::string resource_path(const std::string& rel);

}  // namespace corvana::app
