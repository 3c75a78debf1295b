// Corvana's JSON value type and the exact text forms that leave the program.
//
// Every record that crosses a module boundary keeps its key order, so the whole
// program uses nlohmann's ordered_json. The text forms (compact bridge answers,
// one-line store texts with ", " and ": ", indented export files) are written
// by the functions here and nowhere else.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace corvana {

using Json = nlohmann::ordered_json;

// How non-ASCII characters are written.
enum class NonAscii { kKeep, kEscape };

// One line, items separated by ", " and keys by ": ", e.g. ["a", "b"] or {"k": 1}.
// With kKeep non-ASCII characters stay as UTF-8; with kEscape they become \uXXXX
// (surrogate pairs above U+FFFF). Invalid UTF-8 inside strings is dropped.
std::string dump_spaced(const Json& value, NonAscii non_ascii = NonAscii::kKeep);

// Compact form (no spaces), non-ASCII kept; invalid UTF-8 inside strings is dropped.
std::string dump_compact(const Json& value);

// Appends the compact form of a value, or of a text as a JSON string, to
// `out`: for writers that put a large answer together piece by piece without
// building the JSON value first. Same bytes as dump_compact.
void append_compact(std::string& out, const Json& value);
void append_compact_string(std::string& out, std::string_view text);

// Reads text that is exactly a JSON array of strings (white space allowed
// where JSON allows it) into `out`, replacing its content; false, with `out`
// unspecified, for anything else: other JSON, invalid JSON, invalid UTF-8, a
// lone surrogate escape. Agrees with the full JSON reader on every text it
// accepts; a fast path for the stored evidence lists.
bool parse_string_array(std::string_view text, std::vector<std::string>& out);

// Python-like truth of a JSON value: null, false, 0, 0.0, "", [] and {} are false.
bool truthy(const Json& value);

}  // namespace corvana
