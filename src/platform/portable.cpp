/*
 * Text helpers that both system layers share. They vet an address before it goes to the default
 * handler, format hex and dotted IPv4, split a dialog filter into its label and patterns, and
 * match the reserved "invalid" host name. Each depends only on its arguments.
 */
#include "platform/portable.hpp"

#include "platform/https.hpp"
#include "platform/platform.hpp"

namespace corvana::platform {

bool url_scheme_allowed(const std::string& url) {
  std::string scheme;
  for (const char c : url) {
    if (c == ':') break;
    scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  // Without a colon the loop copies the whole text, so equal sizes mean no scheme. For example,
  // "example.com" is refused.
  if (scheme.size() == url.size()) return false;  // no scheme at all
  const std::string rest = url.substr(scheme.size() + 1);
  if (scheme == "http" || scheme == "https") return rest.rfind("//", 0) == 0 && rest.size() > 2;
  return scheme == "mailto" && !rest.empty();
}

bool url_for_default_handler(const std::string& url, std::string* error) {
  if (url.find('\0') != std::string::npos) {
    if (error) *error = "the address holds a NUL character";
    return false;
  }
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
  return true;
}

std::string hex_lower(const unsigned char* data, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    // High nibble first: 0xA5 gives "a5".
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 0x0f]);
  }
  return out;
}

std::string format_ipv4(uint32_t addr) {
  return std::to_string(addr >> 24) + "." + std::to_string((addr >> 16) & 0xFF) + "." +
         std::to_string((addr >> 8) & 0xFF) + "." + std::to_string(addr & 0xFF);
}

FileFilter split_file_filter(const std::string& filter) {
  const size_t open = filter.rfind('(');
  // Falls back to all files unless the text ends in ')' with at least one character after the last
  // '('. "()" falls back, while "Text (*.txt)" goes on.
  if (open == std::string::npos || filter.empty() || filter.back() != ')' || open + 2 >= filter.size())
    return {filter.empty() ? "*.*" : filter, "*.*"};
  std::string name = filter.substr(0, open);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  // Windows takes patterns apart at ';', as the filters write them.
  std::string patterns, part;
  // The appended ';' flushes the last pattern. Blanks and ';' both split, and empty parts are
  // dropped, so "*.csv; *.txt" gives "*.csv;*.txt".
  for (const char c : filter.substr(open + 1, filter.size() - open - 2) + ";") {
    if (c != ' ' && c != ';') {
      part += c;
    } else if (!part.empty()) {
      patterns += (patterns.empty() ? "" : ";") + part;
      part.clear();
    }
  }
  if (patterns.empty()) patterns = "*.*";
  return {name.empty() ? patterns : name, patterns};
}

bool host_is_invalid(const std::string& host) {
  std::string h;
  for (const char c : host) h += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  while (!h.empty() && h.back() == '.') h.pop_back();
  // Trailing dots are already gone, so "x.invalid." matches. The size test requires a label before
  // ".invalid", so ".invalid" alone does not.
  return h == "invalid" || (h.size() > 8 && h.compare(h.size() - 8, 8, ".invalid") == 0);
}

}  // namespace corvana::platform
