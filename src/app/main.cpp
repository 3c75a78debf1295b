#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/cli.hpp"
#include "platform/platform.hpp"
#ifdef _WIN32
#include "app/dialog_host.hpp"
#include "app/serve.hpp"
#include "platform/desktop.hpp"
#endif

namespace {

#ifdef _WIN32
// Windows: the served pages in an application window of Edge (or the default
// browser), with the system's file dialogs; the program ends when the page
// is closed.
int open_window(int, char**) {
  corvana::platform::leave_own_console();
  corvana::app::ServeOptions options;
  options.until_closed = true;
  options.open_page = [](const std::string& address) {
    std::string why;
    return corvana::platform::open_app_window(address, &why) ? std::string() : why;
  };
  options.make_host = [](const std::string& data_dir) -> std::unique_ptr<corvana::app::ServeHost> {
    return std::make_unique<corvana::app::DialogHost>(data_dir);
  };
  try {
    const int status = corvana::app::run_serve(options);
    if (status != 0) corvana::platform::show_message("Corvana", "Corvana could not open its window.");
    return status;
  } catch (const std::exception& e) {
    corvana::platform::show_message("Corvana", std::string("Corvana cannot start: ") + e.what());
    return 1;
  }
}
#else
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
#endif

}  // namespace

int main(int argc, char** argv) {
  // A scan of a large network with many live hosts holds hundreds of sockets at once.
  corvana::platform::raise_open_file_limit();
  // UTF-8 arguments on every system (a path or a name in any script).
  std::vector<std::string> args = corvana::platform::program_arguments(argc, argv);
  std::vector<char*> arg_pointers;
  for (std::string& a : args) arg_pointers.push_back(a.data());
  arg_pointers.push_back(nullptr);
  int status = 1;
  try {
    status = corvana::app::run_cli(static_cast<int>(args.size()), arg_pointers.data(), open_window);
  } catch (const std::exception& e) {
    std::cerr << "corvana: " << e.what() << "\n";
    status = 1;
  }
  // Threads of a scan (listeners, checks still under way) never hold the exit up.
  corvana::platform::exit_now(status);
}
