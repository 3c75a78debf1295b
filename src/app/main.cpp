#include <exception>
#include <iostream>

#include "app/cli.hpp"
#include "platform/platform.hpp"

namespace {

// The window lives in a program of its own, corvana-window, beside this one:
// GTK and WebKit cost some 50 MB the moment they are loaded, which a scan from
// the command line or the serve mode should not pay.
int open_window(int argc, char** argv) {
  const std::string path = corvana::platform::program_dir() + "/corvana-window";
  std::vector<std::string> args = {path};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  // exec_replace returns only when it failed, with the reason: the prefix is
  // written after it, or every successful start would leave a bare prefix behind.
  const std::string reason = corvana::platform::exec_replace(path, args);
  std::cerr << "corvana: " << reason << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A scan of a large network with many live hosts holds hundreds of sockets at once.
  corvana::platform::raise_open_file_limit();
  int status = 1;
  try {
    status = corvana::app::run_cli(argc, argv, open_window);
  } catch (const std::exception& e) {
    std::cerr << "corvana: " << e.what() << "\n";
    status = 1;
  }
  // Threads of a scan (listeners, checks still under way) never hold the exit up.
  corvana::platform::exit_now(status);
}
