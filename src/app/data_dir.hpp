// The data directory as the application shell sees it: where the installation
// identifier and the serve mode's exports go.
//
// The store's data directory (CORVANA_DATA_DIR when set and not empty; else
// the program folder if a file can be created, written and deleted there; else
// the home folder), taken once per process.
#pragma once

#include <string>

namespace corvana::app {

// The data directory, chosen once per process (thread-safe); never fails.
const std::string& data_dir();

}  // namespace corvana::app
