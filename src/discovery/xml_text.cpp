/*
 * Finds element text in XML answers by plain string search. _element needs the exact tag with no
 * prefix, while _suffix_element uses find_tag, which looks for the suffix followed by ">" and
 * walks back over name characters to check that "<" (or "</") opens the tag, so any namespace
 * prefix matches.
 */
#include "discovery/xml_text.hpp"

#include "util/text.hpp"

namespace corvana::discovery {
namespace {

// Characters that may stand in a tag's name before the suffix.
bool name_char(char c) {
  return c != '<' && c != '>' && c != '/' && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' &&
         c != '\v';
}

// The first tag "<" [prefix] suffix ">" (closing: "</" ...) at or after `from`;
// gives the offsets of its "<" and just after its ">".
std::optional<std::pair<size_t, size_t>> find_tag(std::string_view text, std::string_view suffix, size_t from,
                                                  bool closing) {
  std::string needle(suffix);
  needle += '>';
  // A candidate not opened by "<", as in "x XAddrs>", is skipped and the search resumes one byte
  // later.
  for (size_t at = text.find(needle, from); at != std::string_view::npos; at = text.find(needle, at + 1)) {
    size_t b = at;
    while (b > from && name_char(text[b - 1])) --b;
    if (closing) {
      // The check b >= from + 2 keeps the "</" at or after `from`, which for the closing search is
      // just past the start tag, so the end tag cannot reuse its bytes.
      if (b >= from + 2 && text[b - 1] == '/' && text[b - 2] == '<') return std::make_pair(b - 2, at + needle.size());
    } else if (b > from && text[b - 1] == '<') {
      return std::make_pair(b - 1, at + needle.size());
    }
  }
  return std::nullopt;
}

}  // namespace

std::string _element(std::string_view text, std::string_view name) {
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  const size_t start = text.find(open);
  if (start == std::string_view::npos) return "";
  const size_t body = start + open.size();
  const size_t stop = text.find(close, body);
  if (stop == std::string_view::npos) return "";
  return strip(text.substr(body, stop - body));
}

std::optional<std::string_view> _suffix_element(std::string_view text, std::string_view suffix) {
  const auto open = find_tag(text, suffix, 0, false);
  if (!open) return std::nullopt;
  const auto close = find_tag(text, suffix, open->second, true);
  if (!close) return std::nullopt;
  // The view points into text, so it is valid only while the caller's buffer lives.
  return text.substr(open->second, close->first - open->second);
}

}  // namespace corvana::discovery
