#include "util/json.hpp"

#include <cstdio>

#include "util/text.hpp"

namespace corvana {
namespace {

// True when the bytes are valid UTF-8 (then they need no decoding copy).
bool valid_utf8(std::string_view s) { return invalid_utf8_at(s) == std::string_view::npos; }

bool needs_escape(unsigned char c, NonAscii non_ascii) {
  return c == '"' || c == '\\' || c < 0x20 || (c >= 0x7f && non_ascii == NonAscii::kEscape);
}

void append_string(std::string& out, std::string_view raw, NonAscii non_ascii) {
  std::string decoded;
  const bool valid = valid_utf8(raw);
  if (!valid) decoded = decode_utf8_lossy(raw);
  const std::string_view s = valid ? raw : std::string_view(decoded);
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    // Runs that need no escape go out in one piece.
    size_t run = i;
    while (run < s.size() && !needs_escape(static_cast<unsigned char>(s[run]), non_ascii)) ++run;
    if (run > i) {
      out.append(s.data() + i, run - i);
      i = run;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20 || (c == 0x7f && non_ascii == NonAscii::kEscape)) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (non_ascii == NonAscii::kKeep) {
      out.append(s.data() + i, len);
    } else {
      char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
      for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      char buf[16];
      if (cp >= 0x10000) {
        cp -= 0x10000;
        std::snprintf(buf, sizeof buf, "\\u%04x\\u%04x", 0xD800 + static_cast<unsigned>(cp >> 10),
                      0xDC00 + static_cast<unsigned>(cp & 0x3FF));
      } else {
        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
      }
      out += buf;
    }
    i += len;
  }
  out += '"';
}

void append(std::string& out, const Json& v, NonAscii non_ascii, bool spaced) {
  const char* item_sep = spaced ? ", " : ",";
  const char* key_sep = spaced ? ": " : ":";
  switch (v.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += item_sep;
        first = false;
        append_string(out, it.key(), non_ascii);
        out += key_sep;
        append(out, it.value(), non_ascii, spaced);
      }
      out += '}';
      break;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += item_sep;
        first = false;
        append(out, item, non_ascii, spaced);
      }
      out += ']';
      break;
    }
    case Json::value_t::string:
      append_string(out, v.get_ref<const std::string&>(), non_ascii);
      break;
    default:
      out += v.dump();
  }
}

}  // namespace

size_t invalid_utf8_at(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    char32_t min;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4, min = 0x10000;
    } else {
      return i;
    }
    if (i + len > n) return i;
    char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < len; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
    i += len;
  }
  return std::string_view::npos;
}

bool texts_are_utf8(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string: return valid_utf8(value.get_ref<const std::string&>());
    case Json::value_t::array:
      for (const auto& item : value)
        if (!texts_are_utf8(item)) return false;
      return true;
    case Json::value_t::object:
      for (auto it = value.begin(); it != value.end(); ++it)
        if (!valid_utf8(it.key()) || !texts_are_utf8(it.value())) return false;
      return true;
    default: return true;
  }
}

bool nested_deeper_than(const Json& value, size_t limit) {
  if (!value.is_structured()) return false;
  if (limit == 0) return true;
  if (value.is_array()) {
    for (const auto& item : value)
      if (nested_deeper_than(item, limit - 1)) return true;
  } else {
    for (auto it = value.begin(); it != value.end(); ++it)
      if (nested_deeper_than(it.value(), limit - 1)) return true;
  }
  return false;
}

std::optional<Json> read_json(std::string_view text, std::string* why) {
  auto fail = [&](const std::string& what, size_t at) -> std::optional<Json> {
    if (why) *why = what + " at byte " + std::to_string(at);
    return std::nullopt;
  };
  // The reader's own messages quote the bytes it read; this program says what
  // is wrong in its own words.
  if (const size_t bad = invalid_utf8_at(text); bad != std::string_view::npos) return fail("invalid UTF-8", bad);
  // The nesting, counted outside texts, before anything is built.
  size_t depth = 0;
  bool in_text = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_text) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_text = false;
      }
    } else if (c == '"') {
      in_text = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxReadDepth) return fail("nested deeper than " + std::to_string(kMaxReadDepth) + " levels", i);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::parse_error& e) {
    const size_t at = e.byte > 0 ? e.byte - 1 : 0;
    const std::string_view msg = e.what();
    if (msg.find("surrogate") != std::string_view::npos) return fail("a lone surrogate escape", at);
    return fail("not JSON", at);
  } catch (const std::exception&) {
    if (why) *why = "a number too large";  // the reader's only other refusal
    return std::nullopt;
  }
}

std::string dump_spaced(const Json& value, NonAscii non_ascii) {
  std::string out;
  append(out, value, non_ascii, true);
  return out;
}

std::string dump_compact(const Json& value) {
  std::string out;
  append(out, value, NonAscii::kKeep, false);
  return out;
}

void append_compact_string(std::string& out, std::string_view text) { append_string(out, text, NonAscii::kKeep); }

bool parse_string_array(std::string_view text, std::vector<std::string>& out) {
  out.clear();
  size_t i = 0;
  const size_t n = text.size();
  auto skip_ws = [&] {
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  };
  auto hex4 = [&](size_t at, char32_t& v) {
    if (at + 4 > n) return false;
    v = 0;
    for (size_t k = at; k < at + 4; ++k) {
      const char c = text[k];
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= static_cast<char32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<char32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<char32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  };
  skip_ws();
  if (i >= n || text[i] != '[') return false;
  ++i;
  skip_ws();
  if (i < n && text[i] == ']') {
    ++i;
    skip_ws();
    return i == n;
  }
  for (;;) {
    if (i >= n || text[i] != '"') return false;
    ++i;
    std::string item;
    for (;;) {
      const size_t start = i;
      while (i < n && text[i] != '"' && text[i] != '\\' && static_cast<unsigned char>(text[i]) >= 0x20) ++i;
      if (i > start) {
        const std::string_view run = text.substr(start, i - start);
        if (!valid_utf8(run)) return false;
        item.append(run);
      }
      if (i >= n || static_cast<unsigned char>(text[i]) < 0x20) return false;
      if (text[i] == '"') {
        ++i;
        break;
      }
      // An escape.
      if (i + 1 >= n) return false;
      const char e = text[i + 1];
      i += 2;
      switch (e) {
        case '"': item += '"'; break;
        case '\\': item += '\\'; break;
        case '/': item += '/'; break;
        case 'b': item += '\b'; break;
        case 'f': item += '\f'; break;
        case 'n': item += '\n'; break;
        case 'r': item += '\r'; break;
        case 't': item += '\t'; break;
        case 'u': {
          char32_t cp;
          if (!hex4(i, cp)) return false;
          i += 4;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            char32_t low;
            if (i + 2 > n || text[i] != '\\' || text[i + 1] != 'u' || !hex4(i + 2, low) || low < 0xDC00 ||
                low > 0xDFFF)
              return false;
            i += 6;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(item, cp);
          break;
        }
        default: return false;
      }
    }
    out.push_back(std::move(item));
    skip_ws();
    if (i < n && text[i] == ',') {
      ++i;
      skip_ws();
      continue;
    }
    if (i < n && text[i] == ']') {
      ++i;
      skip_ws();
      return i == n;
    }
    return false;
  }
}

bool truthy(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return false;
    case Json::value_t::boolean: return value.get<bool>();
    case Json::value_t::number_integer: return value.get<int64_t>() != 0;
    case Json::value_t::number_unsigned: return value.get<uint64_t>() != 0;
    case Json::value_t::number_float: return value.get<double>() != 0.0;
    case Json::value_t::string: return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object: return !value.empty();
    default: return true;
  }
}

}  // namespace corvana
