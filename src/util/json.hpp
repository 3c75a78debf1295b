// Corvana's JSON value type and the exact text forms that leave the program.
//
// Every record that crosses a module boundary keeps its key order, so the whole
// program uses nlohmann's ordered_json. The text forms (compact bridge answers,
// one-line store texts with ", " and ": ", indented export files) are written
// by the functions here and nowhere else.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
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

// Appends the compact form of a text as a JSON string to `out`: for writers
// that put a large answer together piece by piece without building the JSON
// value first. Same bytes as dump_compact of that string.
void append_compact_string(std::string& out, std::string_view text);

// Reads text that is exactly a JSON array of strings (white space allowed
// where JSON allows it) into `out`, replacing its content; false, with `out`
// unspecified, for anything else: other JSON, invalid JSON, invalid UTF-8, a
// lone surrogate escape. Agrees with the full JSON reader on every text it
// accepts; a fast path for the stored evidence lists.
bool parse_string_array(std::string_view text, std::vector<std::string>& out);

// Offset of the first byte of `text` that does not belong to valid UTF-8
// (overlong forms and encoded surrogates count as invalid); npos when valid.
std::size_t invalid_utf8_at(std::string_view text);

// True when every text inside the value, object keys included, is valid UTF-8.
// Call it on values whose nesting is known to be bounded (it recurses).
bool texts_are_utf8(const Json& value);

// True when arrays and objects inside the value nest more than `limit` levels
// deep (a scalar is level 0, [] level 1). Looks no deeper than limit + 1, so
// it is safe on any value; copying, comparing or writing a value recurses
// once per level, which a deep enough value turns into a stack overflow.
bool nested_deeper_than(const Json& value, std::size_t limit);

// The deepest nesting that read_json accepts.
inline constexpr std::size_t kMaxReadDepth = 100;

// Reads one JSON text (white space around it allowed) nested at most
// kMaxReadDepth levels. On failure gives nothing and sets *why to a short
// description in this program's words, with the byte offset where it is
// known: "invalid UTF-8 at byte 7", "a lone surrogate escape at byte 3",
// "nested deeper than 100 levels at byte 100", "not JSON at byte 12", "a
// number too large".
std::optional<Json> read_json(std::string_view text, std::string* why);

// Python-like truth of a JSON value: null, false, 0, 0.0, "", [] and {} are false.
bool truthy(const Json& value);

}  // namespace corvana
