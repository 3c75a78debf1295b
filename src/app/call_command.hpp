// `corvana call METHOD [ARG...]`: one bridge method with JSON arguments, its
// JSON result on standard output (one line). The dialogs that a method opens
// are answered by --save-as and --choose, and cancelled without them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvana::app {

struct CallCommandOptions {
  std::string method;
  std::vector<std::string> args;  // each one JSON text
  std::optional<std::string> save_as, choose;
  bool wait = false;  // after start_scan: wait until the scan has stored its result
};

// Exit status: 0 with the result printed; 1 when the call failed (the failure
// on standard error); 2 when an argument is not JSON (named on standard error).
// Throws when the bridge cannot be built (the database cannot be used).
int run_call_command(const CallCommandOptions& opts);

}  // namespace corvana::app
