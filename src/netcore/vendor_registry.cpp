#include "netcore/vendor_registry.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/platform.hpp"
#include "util/path_text.hpp"
#include "util/text.hpp"

namespace corvana::netcore {

namespace {

constexpr size_t kMaxLine = 4096;
constexpr size_t kMaxName = 80;
constexpr size_t kMaxFile = 16u << 20;
// The names of all files together; a registry past it takes no more rows, so
// that memory stays bounded however often add_text is called.
constexpr size_t kMaxArena = 32u << 20;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One CSV field from line[i] (RFC 4180: a quoted field may hold commas and
// doubled quotes; text after the closing quote up to the comma is kept). Moves
// i past the field's comma and sets `last` when the line ends with this field.
// The view points into the line, or into `scratch` when the quotes had to be
// undone.
std::string_view next_field(std::string_view line, size_t& i, std::string& scratch, bool& last) {
  std::string_view field;
  if (i < line.size() && line[i] == '"') {
    ++i;
    const size_t q = line.find('"', i);
    if (q != std::string_view::npos && (q + 1 == line.size() || line[q + 1] == ',')) {
      field = line.substr(i, q - i);  // the usual case: nothing to undo
      i = q + 1;
    } else {
      scratch.clear();
      while (i < line.size()) {
        const size_t close = line.find('"', i);
        if (close == std::string_view::npos) {  // unterminated: the rest of the line
          scratch.append(line.substr(i));
          i = line.size();
          break;
        }
        scratch.append(line.substr(i, close - i));
        if (close + 1 < line.size() && line[close + 1] == '"') {
          scratch += '"';
          i = close + 2;
        } else {
          i = close + 1;
          break;
        }
      }
      const size_t comma = line.find(',', i);
      scratch.append(line.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i));
      field = scratch;
      i = comma == std::string_view::npos ? line.size() : comma;
    }
  } else {
    const size_t comma = line.find(',', i);
    field = line.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i);
    i = comma == std::string_view::npos ? line.size() : comma;
  }
  last = i >= line.size();
  if (!last) ++i;  // past the comma
  return field;
}

std::string_view trim_ascii(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

// The name as shown: trimmed, control characters and invalid UTF-8 dropped,
// cut to kMaxName bytes at a character boundary. The view points into `raw`
// for a plain ASCII name (nearly all of them), else into `scratch`.
std::string_view clean_name(std::string_view raw, std::string& scratch) {
  bool plain = true;
  for (char c : raw) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7f) {
      plain = false;
      break;
    }
  }
  std::string_view out;
  if (plain) {
    out = trim_ascii(raw);
  } else {
    std::string kept;
    kept.reserve(raw.size());
    for (char c : raw)
      if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) kept += c;
    scratch = strip(decode_utf8_lossy(kept));
    out = scratch;
  }
  if (out.size() > kMaxName) {
    size_t cut = kMaxName;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    if (plain) {
      out = trim_ascii(out.substr(0, cut));
    } else {
      scratch = strip(out.substr(0, cut));
      out = scratch;
    }
  }
  return out;
}

// Calls emit(prefix, bits, name) for each row that counts, in the text's
// order. One pass over the bytes; a line costs at most kMaxLine bytes of
// copying, whatever it holds. The name view is valid only during the call.
template <typename Emit>
void scan_registry_csv(std::string_view text, Emit&& emit) {
  std::string scratch[3];
  std::string name_scratch;
  size_t pos = 0;
  while (pos < text.size()) {
    const void* nl = std::memchr(text.data() + pos, '\n', text.size() - pos);
    const size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - text.data()) : text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.size() > kMaxLine) continue;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t i = 0;
    bool last = false;
    const std::string_view reg = trim_ascii(next_field(line, i, scratch[0], last));
    if (last) continue;
    const std::string_view assignment = trim_ascii(next_field(line, i, scratch[1], last));
    if (last) continue;
    const std::string_view raw_name = next_field(line, i, scratch[2], last);
    size_t digits;
    if (reg == "MA-L") digits = 6;
    else if (reg == "MA-M") digits = 7;
    else if (reg == "MA-S" || reg == "IAB") digits = 9;
    else continue;
    if (assignment.size() != digits) continue;
    uint64_t value = 0;
    bool ok = true;
    for (char c : assignment) {
      const int v = hex_value(c);
      if (v < 0) {
        ok = false;
        break;
      }
      value = value << 4 | static_cast<uint64_t>(v);
    }
    if (!ok) continue;
    const std::string_view name = clean_name(raw_name, name_scratch);
    // "Private" marks a holder that asked to stay unlisted: no name to show,
    // and one that reads like the private-address mark.
    if (name.empty() || name == "Private") continue;
    emit(value, static_cast<uint8_t>(digits * 4), name);
  }
}

int len_index(uint8_t bits) { return bits == 36 ? 0 : bits == 28 ? 1 : 2; }

}  // namespace

std::vector<RegistryRow> parse_registry_csv(std::string_view text) {
  std::vector<RegistryRow> rows;
  scan_registry_csv(text, [&](uint64_t prefix, uint8_t bits, std::string_view name) {
    rows.push_back({prefix, bits, std::string(name)});
  });
  return rows;
}

void VendorRegistry::add_row(uint64_t prefix, uint8_t bits, std::string_view name) {
  static_assert(kMaxArena <= kOffsetMask);
  if (bits != 24 && bits != 28 && bits != 36) return;
  if (prefix >> bits != 0 || name.empty() || name.size() > kMaxName) return;
  if (name.find('\0') != std::string_view::npos || arena_.size() + name.size() + 1 > kMaxArena) return;
  by_len_[len_index(bits)].push_back(prefix << kOffsetBits | arena_.size());
  arena_.append(name);
  arena_.push_back('\0');
}

void VendorRegistry::reserve(uint64_t text_bytes) {
  // A row takes at least 14 bytes of text ("MA-L,XXXXXX,N\n") and adds at most
  // as many bytes of name as it has text. Room not written to is address
  // space only; the resident memory is what the rows fill.
  // Growth at least doubles, so that many small files do not copy the tables
  // once each.
  const auto room = [](auto& v, size_t more) {
    if (v.capacity() - v.size() < more) v.reserve(std::max(v.size() + more, 2 * v.capacity()));
  };
  const auto bytes = static_cast<size_t>(std::min<uint64_t>(text_bytes, kMaxArena));
  room(arena_, bytes);
  for (auto& table : by_len_) room(table, bytes / 14);
}

void VendorRegistry::add(const std::vector<RegistryRow>& rows) {
  for (const RegistryRow& r : rows) add_row(r.prefix, r.bits, r.name);
}

void VendorRegistry::add_text(std::string_view text) {
  scan_registry_csv(text, [this](uint64_t prefix, uint8_t bits, std::string_view name) { add_row(prefix, bits, name); });
}

bool VendorRegistry::add_file(const std::string& path) {
  // Only a regular file: a FIFO or a device could block or never end.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path_from_utf8(path), ec)) return false;
  const auto size = std::filesystem::file_size(path_from_utf8(path), ec);
  if (ec || size > kMaxFile) return false;
  std::FILE* f = platform::open_file(path, "rb");
  if (!f) return false;
  // The file is read in blocks into one small buffer, and each block's whole
  // lines are parsed at once: the buffer stays in the cache, where holding the
  // whole file would fault in megabytes of fresh memory (most of the load
  // time). A line cut by the block's end moves to the buffer's start; one
  // already longer than kMaxLine is skipped to its end, as the parser would
  // skip it, so the rows are exactly those of the whole text. A file that grew
  // while being read gives its first `size` bytes; one that shrank, what it
  // still holds.
  constexpr size_t kBlock = 64 * 1024;
  static_assert(kBlock > 2 * kMaxLine);
  reserve(size);
  const size_t marks[3] = {by_len_[0].size(), by_len_[1].size(), by_len_[2].size()};
  const size_t arena_mark = arena_.size();
  std::string buffer(kBlock, '\0');
  size_t held = 0;        // bytes of an unfinished line at the buffer's start
  bool skipping = false;  // inside a line already known to be too long
  uint64_t left = size;
  bool failed = false;
  while (left > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left, kBlock - held));
    const size_t got = std::fread(buffer.data() + held, 1, want, f);
    if (got < want && std::ferror(f)) {
      failed = true;  // a folder opens but does not read
      break;
    }
    left = got < want ? 0 : left - got;
    std::string_view rest(buffer.data(), held + got);
    held = 0;
    if (skipping) {
      const size_t nl = rest.find('\n');
      if (nl == std::string_view::npos) continue;
      rest.remove_prefix(nl + 1);
      skipping = false;
    }
    if (left == 0) {  // the last line needs no newline
      add_text(rest);
      break;
    }
    const size_t last_nl = rest.rfind('\n');
    if (last_nl != std::string_view::npos) {
      add_text(rest.substr(0, last_nl + 1));
      rest.remove_prefix(last_nl + 1);
    }
    if (rest.size() > kMaxLine) {
      skipping = true;
    } else {
      std::memmove(buffer.data(), rest.data(), rest.size());
      held = rest.size();
    }
  }
  std::fclose(f);
  if (failed) {  // nothing of this file stays
    for (int i = 0; i < 3; ++i) by_len_[i].resize(marks[i]);
    arena_.resize(arena_mark);
  }
  return !failed;
}

void VendorRegistry::seal() {
  // Offsets grow with each name added, so for a prefix given twice the entry
  // of its first name sorts first, and that one stays. Sorted in place: a
  // copy would fault in fresh memory again.
  for (auto& table : by_len_) {
    std::sort(table.begin(), table.end());
    table.erase(std::unique(table.begin(), table.end(),
                            [](uint64_t a, uint64_t b) { return a >> kOffsetBits == b >> kOffsetBits; }),
                table.end());
  }
}

std::string_view VendorRegistry::find(std::string_view mac) const {
  uint64_t v;
  if (!parse_mac48(mac, v)) return {};
  static constexpr uint8_t kBits[3] = {36, 28, 24};
  for (int i = 0; i < 3; ++i) {
    const uint64_t prefix = v >> (48 - kBits[i]);
    const auto& table = by_len_[i];
    const auto it = std::lower_bound(table.begin(), table.end(), prefix << kOffsetBits);
    if (it != table.end() && *it >> kOffsetBits == prefix)
      return std::string_view(arena_.data() + (*it & kOffsetMask));  // names end with a NUL
  }
  return {};
}

std::string VendorRegistry::lookup(std::string_view mac) const { return std::string(find(mac)); }

size_t VendorRegistry::memory_bytes() const {
  return sizeof *this + size() * sizeof(uint64_t) + arena_.size();
}

bool parse_mac48(std::string_view mac, uint64_t& out) {
  if (mac.size() != 17) return false;
  const char sep = mac[2];
  if (sep != ':' && sep != '-') return false;
  uint64_t v = 0;
  for (size_t i = 0; i < 17; ++i) {
    if (i % 3 == 2) {
      if (mac[i] != sep) return false;
      continue;
    }
    const int h = hex_value(mac[i]);
    if (h < 0) return false;
    v = v << 4 | static_cast<uint64_t>(h);
  }
  out = v;
  return true;
}

bool is_private_mac(std::string_view mac) {
  uint64_t v;
  if (!parse_mac48(mac, v)) return false;
  const unsigned first = static_cast<unsigned>(v >> 40);
  return (first & 0x01) == 0 && (first & 0x02) != 0;
}

std::string ieee_data_dir() {
#ifdef _WIN32
  return platform::program_dir() + "/ieee-data";
#else
  return "/usr/share/ieee-data";
#endif
}

const VendorRegistry& system_registry() {
  // A magic static: the first caller loads, any others wait for it.
  static const VendorRegistry* const registry = [] {
    auto* r = new VendorRegistry();
    const std::string dir = ieee_data_dir();
    static constexpr const char* kFiles[] = {"oui36.csv", "iab.csv", "mam.csv", "oui.csv"};
    uint64_t total = 0;
    for (const char* file : kFiles) {
      std::error_code ec;
      const auto size = std::filesystem::file_size(dir + "/" + file, ec);
      if (!ec) total += std::min<uint64_t>(size, kMaxFile);
    }
    r->reserve(total);
    for (const char* file : kFiles) r->add_file(dir + "/" + file);
    r->seal();
    return r;
  }();
  return *registry;
}

std::string registry_lookup(std::string_view mac) { return system_registry().lookup(mac); }

}  // namespace corvana::netcore
