/*
 * Lower-cases the text before the first colon as the scheme, then requires "//" and more for http
 * or https, or a non-empty remainder for mailto.
 */
#include "platform/url_scheme.hpp"

namespace corvana::platform {

bool url_scheme_allowed(const std::string& url) {
  std::string scheme;
  for (const char c : url) {
    if (c == ':') break;
    scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  // Without a colon the loop copies every character, so the sizes match; an empty url is refused
  // here too.
  if (scheme.size() == url.size()) return false;  // no scheme at all
  const std::string rest = url.substr(scheme.size() + 1);
  if (scheme == "http" || scheme == "https") return rest.rfind("//", 0) == 0 && rest.size() > 2;
  return scheme == "mailto" && !rest.empty();
}

}  // namespace corvana::platform
