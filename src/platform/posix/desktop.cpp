#include <time.h>

#include "platform/platform.hpp"
#include "platform/portable.hpp"

namespace corvana::platform {

std::tm local_time_now() {
  const time_t now = ::time(nullptr);
  std::tm out{};
  ::localtime_r(&now, &out);
  return out;
}

bool open_with_default_handler(const std::string& url, std::string* error) {
  if (!url_for_default_handler(url, error)) return false;
  // xdg-open asks the desktop (GIO, KDE, ...) for the default handler of the
  // address and returns; it runs detached, so a browser that cannot start
  // later is no failure of ours.
  return spawn_detached({"xdg-open", url}, "", error);
}

}  // namespace corvana::platform
