#include <time.h>

#include "platform/platform.hpp"

namespace corvana::platform {
namespace {

bool has_allowed_scheme(const std::string& url) {
  std::string scheme;
  for (const char c : url) {
    if (c == ':') break;
    scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  if (scheme.size() == url.size()) return false;  // no scheme at all
  const std::string rest = url.substr(scheme.size() + 1);
  if (scheme == "http" || scheme == "https") return rest.rfind("//", 0) == 0 && rest.size() > 2;
  return scheme == "mailto" && !rest.empty();
}

}  // namespace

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
  if (!has_allowed_scheme(url)) {
    if (error) *error = "only http, https and mailto addresses are opened: " + url;
    return false;
  }
  // xdg-open asks the desktop (GIO, KDE, ...) for the default handler of the
  // address and returns; it runs detached, so a browser that cannot start
  // later is no failure of ours.
  return spawn_detached({"xdg-open", url}, "", error);
}

}  // namespace corvana::platform
