// Which addresses the desktop's default handler may be given: a pure text
// check, the same on every platform.
#pragma once

#include <string>

namespace corvana::platform {

// True for http:// and https:// addresses with something after the slashes,
// and for mailto: addresses with a recipient; the scheme in any letter case.
bool url_scheme_allowed(const std::string& url);

}  // namespace corvana::platform
