/*
 * Runs one bridge method from the command line. Each argument text is first parsed as JSON; the
 * first one that fails ends the run with status 2 before the bridge is built. Otherwise an Api
 * with a ScriptedHost answers the call through call_text, and ApiFailure gives status 1. With
 * wait, a successful start_scan is followed by polling the engine until its scan stops.
 */
#include "app/call_command.hpp"

#include <chrono>
#include <iostream>
#include <thread>

#include "app/api.hpp"
#include "app/scripted_host.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace corvana::app {
namespace {

// An argument as the message shows it: valid UTF-8, cut short when long.
std::string quoted_for_message(const std::string& arg) {
  constexpr size_t kShown = 200;
  // A 500-byte argument shows as a prefix of at most 200 bytes followed by "... (500 bytes)"; the
  // count is the raw argument's size, not the decoded text's.
  std::string shown = decode_utf8_lossy(arg);
  if (shown.size() > kShown) shown = utf8_prefix(shown, kShown) + "... (" + std::to_string(arg.size()) + " bytes)";
  return shown;
}

}  // namespace

int run_call_command(const CallCommandOptions& opts) {
  Json args = Json::array();
  for (size_t i = 0; i < opts.args.size(); ++i) {
    std::string why;
    auto v = read_json(opts.args[i], &why);
    if (!v) {
      // Arguments are numbered from 1 in the message, so opts.args[0] is "argument 1".
      std::cerr << "corvana: " << opts.method << ": argument " << (i + 1) << " is not valid JSON (" << why
                << "): " << quoted_for_message(opts.args[i]) << "\n";
      return 2;
    }
    args.push_back(std::move(*v));
  }
  Api api;
  ScriptedHost host(opts.save_as, opts.choose);
  api.window = &host;
  std::string text;
  try {
    text = api.call_text(opts.method, args);
  } catch (const ApiFailure& e) {
    std::cerr << "corvana: " << e.what() << "\n";
    return 1;
  }
  // The answer text is parsed again only to read "ok"; an answer without it counts as false, and
  // then there is no waiting.
  if (opts.wait && opts.method == "start_scan" && Json::parse(text).value("ok", false)) {
    while (api.engine.progress().running) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::cout << text << "\n";
  if (opts.wait && !api.engine.last_failure().empty()) {
    // The result line is flushed before the failure goes to standard error, so it comes out first
    // even though the status is 1.
    std::cout.flush();
    std::cerr << "corvana: the scan's result was not stored: " << api.engine.last_failure() << "\n";
    return 1;
  }
  std::cout.flush();
  return 0;
}

}  // namespace corvana::app
