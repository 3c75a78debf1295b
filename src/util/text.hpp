// Text helpers shared by every module: UTF-8 decoding of received bytes,
// Unicode-aware white space and lower-casing, and small ASCII conversions.
//
// All functions are pure and may be called from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvana {

// Bytes to UTF-8 text: every maximal invalid subsequence is dropped (as a
// decoder in "ignore" mode does), everything valid is kept unchanged.
std::string decode_utf8_lossy(std::string_view bytes);

// True for the code points that Unicode (and so Python's str.isspace) counts as
// white space, including the ASCII controls 0x09-0x0D and 0x1C-0x1F.
bool is_unicode_space(char32_t cp);

// Removes leading and trailing Unicode white space from valid UTF-8 text.
std::string strip(std::string_view text);

// Full Unicode lower-case mapping of UTF-8 text (invalid bytes dropped first).
std::string to_lower(std::string_view text);

// ASCII-only conversions; other bytes are left as they are.
std::string ascii_upper(std::string_view text);
std::string ascii_lower(std::string_view text);

// Splits on '\n', '\r\n', '\r' and the other Unicode line boundaries
// (as Python's str.splitlines), dropping the separators.
std::vector<std::string> split_lines(std::string_view text);

// Joins the parts with the separator.
std::string join(const std::vector<std::string>& parts, std::string_view sep);

// Decodes one UTF-8 code point at text[i]; sets len to its length. The text
// must be valid UTF-8 (as produced by decode_utf8_lossy).
char32_t utf8_at(std::string_view text, size_t i, size_t& len);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t cp);

}  // namespace corvana

namespace corvana {

// Bytes as upper-case hexadecimal pairs joined with ":", e.g. "4C:5E:0C";
// "" for no bytes.
std::string hex_pairs(std::string_view bytes);

// The first `count` code points of valid UTF-8 text (all of it when shorter).
std::string utf8_prefix(std::string_view text, size_t count);

// The one output rule for texts that came from the network (device names,
// titles, banners) and leave the program as plain text: a terminal table, a
// CSV file. Such a text must not carry a command to whatever prints it
// (terminal escape sequences), nor turn the text around it (bidirectional
// overrides), so every control character is written as a visible escape:
// C0 (U+0000..U+001F) and DEL as "\x1B", C1 (U+0080..U+009F) as "\u009B",
// and the bidirectional controls (the embeddings and overrides U+202A..U+202E,
// the isolates U+2066..U+2069, and the marks U+200E, U+200F, U+061C) as
// "\u202E". Everything else is kept byte for byte. `keep` names the controls
// that a format carries itself and that stay as they are.
enum class KeepControls {
  kNone,            // a terminal line: every control is escaped
  kTabAndLineEnds,  // a CSV cell: TAB, CR and LF stay (quoting carries them)
};
std::string visible_controls(std::string_view text, KeepControls keep = KeepControls::kNone);

// The longest text a discovery answer may store in one field, in code points.
inline constexpr size_t kFieldChars = 128;
// Valid UTF-8 text cut to kFieldChars code points.
std::string field_text(std::string_view text);

// A MAC address text as the program stores it: ASCII letters in upper case,
// every "-" written as ":". Nothing else changes, so the result need not have
// the MAC form.
std::string normalise_mac(std::string_view text);
// True for exactly six pairs of upper-case hexadecimal digits joined by ":"
// ("AA:BB:CC:00:11:22"), the only form a MAC may take as a device's key.
bool is_mac_form(std::string_view text);
// The normalised text when it has the MAC form, else "".
std::string mac_or_empty(std::string_view text);
// True for a MAC-form text (is_mac_form) that can name one device: not all
// zero, and without the group bit (first octet odd: multicast, broadcast).
bool is_device_mac(std::string_view text);
// The normalised text when it is a device's MAC (is_device_mac), else "".
std::string device_mac_or_empty(std::string_view text);

}  // namespace corvana
