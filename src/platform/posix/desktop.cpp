#include <time.h>

#include "platform/platform.hpp"
#include "platform/url_scheme.hpp"

namespace corvana::platform {

std::tm local_time_now() {
  const time_t now = ::time(nullptr);
  std::tm out{};
  ::localtime_r(&now, &out);
  return out;
}

bool open_with_default_handler(const std::string& url, std::string* error) {
  if (url.find('\0') != std::string::npos) {
    if (error) *error = "the address holds a NUL character";
    return false;
  }
  // xdg-open would read a leading '-' as one of its options.
  if (!url.empty() && url[0] == '-') {
    if (error) *error = "not an address (begins with '-'): " + url;
    return false;
  }
  // Only web and mail addresses: any other scheme (file:, a desktop file, a
  // handler of some installed program) could start a program with the
  // address as its input.
  if (!url_scheme_allowed(url)) {
    if (error) *error = "only http, https and mailto addresses are opened: " + url;
    return false;
  }
  // xdg-open asks the desktop (GIO, KDE, ...) for the default handler of the
  // address and returns; it runs detached, so a browser that cannot start
  // later is no failure of ours.
  return spawn_detached({"xdg-open", url}, "", error);
}

}  // namespace corvana::platform
