// Plain-text element lookups for the XML discovery answers (SADP, ONVIF).
// No XML parsing or unescaping: answers are searched as text, exactly as the
// rules below say. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvana::discovery {

// The text between the first "<name>" (no prefix, no attributes) and the first
// "</name>" after it, stripped of white space; "" when there is no such pair.
std::string _element(std::string_view text, std::string_view name);

// The content between the first start tag whose text ends in `suffix` right
// before its ">" (any prefix, e.g. "<d:XAddrs>", no attributes) and the first
// following end tag that ends likewise ("</d:XAddrs>"); nothing when there is
// no such pair. Unchanged, line breaks included.
std::optional<std::string_view> _suffix_element(std::string_view text, std::string_view suffix);

}  // namespace corvana::discovery
