// The data directory as the application shell sees it: where the installation
// identifier and the serve mode's exports go.
//
// Stand-in until the store's own data-directory function is on main: the same
// rule (CORVANA_DATA_DIR when set and not empty; else the program folder if a
// file can be created, written and deleted there; else the home folder), so
// that switching to it changes nothing.
#pragma once

#include <string>

namespace corvana::app {

// The data directory, chosen once per process (thread-safe); never fails.
const std::string& data_dir();

}  // namespace corvana::app
