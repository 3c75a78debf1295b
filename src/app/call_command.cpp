#include "app/call_command.hpp"

#include <chrono>
#include <iostream>
#include <thread>

#include "app/api.hpp"
#include "app/scripted_host.hpp"
#include "util/json.hpp"

namespace corvana::app {

int run_call_command(const CallCommandOptions& opts) {
  Json args = Json::array();
  for (size_t i = 0; i < opts.args.size(); ++i) {
    Json v = Json::parse(opts.args[i], nullptr, /*allow_exceptions=*/false);
    if (v.is_discarded()) {
      std::cerr << "corvana: argument " << (i + 1) << " of " << opts.method
                << " is not valid JSON: " << opts.args[i] << "\n";
      return 2;
    }
    args.push_back(std::move(v));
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
  if (opts.wait && opts.method == "start_scan" && Json::parse(text).value("ok", false)) {
    while (api.engine.progress().running) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::cout << text << "\n";
  std::cout.flush();
  return 0;
}

}  // namespace corvana::app
