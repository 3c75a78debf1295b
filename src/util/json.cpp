#include "util/json.hpp"

#include <cstdio>

#include "util/text.hpp"

namespace corvana {
namespace {

void append_string(std::string& out, const std::string& raw, NonAscii non_ascii) {
  const std::string s = decode_utf8_lossy(raw);
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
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
      out.append(s, i, len);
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
