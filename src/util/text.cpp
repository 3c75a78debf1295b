/*
 * Byte-level UTF-8 helpers. decode_utf8_lossy cleans received bytes. strip, split_lines,
 * visible_controls and utf8_prefix walk code points with utf8_at, which assumes valid input.
 * to_lower runs the decoder itself before mapping each code point through utf8proc. The MAC
 * helpers build on one another: normalise, then test the form, then test the device rules.
 */
#include "util/text.hpp"

#include <utf8proc.h>

namespace corvana {

std::string decode_utf8_lossy(std::string_view b) {
  std::string out;
  out.reserve(b.size());
  size_t i = 0;
  const size_t n = b.size();
  // A continuation byte has the form 10xxxxxx; the bounds check lets a sequence cut short at the
  // end count as invalid.
  auto cont = [&](size_t k) { return k < n && (static_cast<unsigned char>(b[k]) & 0xC0) == 0x80; };
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(b[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    size_t len = 0;
    // lo and hi narrow the second byte: E0 needs A0 or more (no overlong forms), ED at most 9F (no
    // surrogates), F0 at least 90 (no overlong forms), and F4 at most 8F (nothing above U+10FFFF).
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      // C0, C1 and F5..FF, as well as a stray continuation byte, are dropped alone.
      ++i;  // a byte that can never start a sequence
      continue;
    }
    // Check the second byte against its narrowed range, then the rest.
    size_t good = 1;
    // A missing or out-of-range second byte leaves good at 1, so only the lead byte is dropped and
    // the next byte is read afresh.
    if (i + 1 < n) {
      const unsigned char c1 = static_cast<unsigned char>(b[i + 1]);
      if (c1 >= lo && c1 <= hi) {
        good = 2;
        while (good < len && cont(i + good)) ++good;
      }
    }
    if (good == len) out.append(b.substr(i, len));
    // For E2 82 41, good stops at 2, so E2 82 is dropped and 41 ("A") is kept on the next pass.
    i += good;  // drop the maximal invalid subpart
  }
  return out;
}

bool is_unicode_space(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

char32_t utf8_at(std::string_view s, size_t i, size_t& len) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) { len = 1; return c; }
  // The length comes from the lead byte alone; a sequence that would run past the end yields
  // U+FFFD with length 1, so callers still advance.
  len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  if (i + len > s.size()) { len = 1; return 0xFFFD; }
  // The mask keeps the lead byte's payload bits; e.g. C3 A9 gives 0x03, then (0x03 << 6) | 0x29 =
  // U+00E9.
  char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // Three bytes cover U+0800..U+FFFF; e.g. U+20AC becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string strip(std::string_view t) {
  size_t begin = 0, end = t.size();
  while (begin < end) {
    size_t len;
    if (!is_unicode_space(utf8_at(t, begin, len))) break;
    begin += len;
  }
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(t[start]) & 0xC0) == 0x80) --start;
    size_t len;
    if (!is_unicode_space(utf8_at(t, start, len))) break;
    end = start;
  }
  return std::string(t.substr(begin, end - begin));
}

std::string to_lower(std::string_view text) {
  const std::string s = decode_utf8_lossy(text);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t len;
    const char32_t cp = utf8_at(s, i, len);
    if (cp < 0x80) {
      out += static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp);
    } else if (cp == 0x130) {
      // The one unconditional special casing: capital I with dot above.
      out += 'i';
      append_utf8(out, 0x307);
    } else {
      // utf8_tolower maps one code point to one; code points without a lower-case form come back
      // unchanged.
      append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
    }
    i += len;
  }
  return out;
}

std::string ascii_upper(std::string_view t) {
  std::string out(t);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

std::string ascii_lower(std::string_view t) {
  std::string out(t);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::vector<std::string> split_lines(std::string_view t) {
  std::vector<std::string> lines;
  std::string cur;
  // pending means the current line has content since the last break, so "a\nb\n" gives two lines
  // and "a\n\nb" gives three.
  bool pending = false;
  for (size_t i = 0; i < t.size();) {
    size_t len;
    const char32_t cp = utf8_at(t, i, len);
    const bool brk = cp == '\n' || cp == '\r' || cp == 0x0B || cp == 0x0C || cp == 0x1C ||
                     cp == 0x1D || cp == 0x1E || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
    if (brk) {
      lines.push_back(cur);
      cur.clear();
      pending = false;
      // CRLF is one break: skipping the "\n" here and adding len below steps over both bytes.
      if (cp == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
    } else {
      cur.append(t.substr(i, len));
      pending = true;
    }
    i += len;
  }
  if (pending) lines.push_back(cur);
  return lines;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

namespace {

bool is_bidi_control(char32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string visible_controls(std::string_view text, KeepControls keep) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t len = 1;
    const char32_t cp = utf8_at(text, i, len);
    const bool kept = keep == KeepControls::kTabAndLineEnds && (cp == '\t' || cp == '\r' || cp == '\n');
    // C0 controls and DEL become two hex digits; e.g. ESC (0x1B) becomes "\x1B".
    if (!kept && (cp < 0x20 || cp == 0x7F)) {
      out += "\\x";
      out += kDigits[cp >> 4];
      out += kDigits[cp & 0x0F];
    } else if ((cp >= 0x80 && cp <= 0x9F) || is_bidi_control(cp)) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(cp >> shift) & 0x0F];
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

// The cut is made by code points, not bytes, so a multi-byte character is never split.
std::string field_text(std::string_view text) { return utf8_prefix(text, kFieldChars); }

std::string normalise_mac(std::string_view text) {
  std::string mac = ascii_upper(text);
  for (char& c : mac)
    if (c == '-') c = ':';
  return mac;
}

bool is_mac_form(std::string_view text) {
  // 17 bytes means six pairs and five colons; a colon sits at every index i with i % 3 == 2.
  // Lower-case hex fails, which is why callers normalise first.
  if (text.size() != 17) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool ok = i % 3 == 2 ? c == ':' : (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (!ok) return false;
  }
  return true;
}

std::string mac_or_empty(std::string_view text) {
  std::string mac = normalise_mac(text);
  return is_mac_form(mac) ? mac : std::string();
}

bool is_device_mac(std::string_view text) {
  if (!is_mac_form(text)) return false;
  const auto hex = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
  // The second digit of the first octet holds the group bit; "01:..." and the broadcast
  // "FF:FF:..." both have an odd digit there.
  if (hex(text[1]) & 1) return false;  // the group bit of the first octet
  return text != "00:00:00:00:00:00";
}

std::string device_mac_or_empty(std::string_view text) {
  std::string mac = normalise_mac(text);
  return is_device_mac(mac) ? mac : std::string();
}

}  // namespace corvana

namespace corvana {

std::string hex_pairs(std::string_view bytes) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ':';
    const auto b = static_cast<unsigned char>(bytes[i]);
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

// Counts code points by the lengths that utf8_at reports; a sequence cut short at the end advances
// one byte per count.
std::string utf8_prefix(std::string_view text, size_t count) {
  size_t i = 0;
  for (size_t n = 0; n < count && i < text.size(); ++n) {
    size_t len = 1;
    utf8_at(text, i, len);
    i += len;
  }
  return std::string(text.substr(0, i));
}

}  // namespace corvana
