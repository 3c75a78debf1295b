#include "netcore/range.hpp"

#include <algorithm>

#include "platform/platform.hpp"
#include "util/text.hpp"

namespace corvana::netcore {
namespace {

// A netmask (ones from the left) or a host mask (ones from the right) to a
// prefix length; nothing for any other bit pattern.
std::optional<int> prefix_from_mask(uint32_t mask) {
  auto leading_ones = [](uint32_t m) -> std::optional<int> {
    int n = 0;
    while (n < 32 && (m & (0x80000000U >> n))) ++n;
    const uint32_t expect = n == 0 ? 0 : (0xFFFFFFFFU << (32 - n));
    if (m != expect) return std::nullopt;
    return n;
  };
  if (auto p = leading_ones(mask)) return p;
  return leading_ones(~mask);
}

}  // namespace

std::optional<uint32_t> parse_dotted(const std::string& text) {
  uint32_t addr = 0;
  int octets = 0;
  size_t i = 0;
  while (octets < 4) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
    const size_t start = i;
    uint32_t v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      v = v * 10 + static_cast<uint32_t>(text[i] - '0');
      if (i - start >= 3 || v > 255) return std::nullopt;
      ++i;
    }
    if (i - start > 1 && text[start] == '0') return std::nullopt;
    addr = addr << 8 | v;
    ++octets;
    if (octets < 4) {
      if (i >= text.size() || text[i] != '.') return std::nullopt;
      ++i;
    }
  }
  if (i != text.size()) return std::nullopt;
  return addr;
}

namespace {

// A network form (address, with or without prefix or mask): its network,
// prefix and sweep.
struct NetworkForm {
  uint32_t network;
  int prefix;
  Span span;
};

std::optional<NetworkForm> parse_network(const std::string& text) {
  const size_t slash = text.find('/');
  const auto addr = parse_dotted(text.substr(0, slash));
  if (!addr) return std::nullopt;
  int prefix = 32;
  if (slash != std::string::npos) {
    const std::string suffix = text.substr(slash + 1);
    if (suffix.empty()) return std::nullopt;
    bool digits = true;
    for (char c : suffix) digits = digits && c >= '0' && c <= '9';
    if (digits) {
      // Leading zeros are allowed in a prefix length ("/024").
      const size_t nz = suffix.find_first_not_of('0');
      const std::string value = nz == std::string::npos ? "0" : suffix.substr(nz);
      if (value.size() > 2) return std::nullopt;
      prefix = std::stoi(value);
      if (prefix > 32) return std::nullopt;
    } else {
      const auto mask = parse_dotted(suffix);
      if (!mask) return std::nullopt;
      const auto p = prefix_from_mask(*mask);
      if (!p) return std::nullopt;
      prefix = *p;
    }
  }
  const uint32_t mask = prefix == 0 ? 0 : (0xFFFFFFFFU << (32 - prefix));
  const uint32_t network = *addr & mask;
  const uint64_t size = uint64_t{1} << (32 - prefix);
  if (prefix <= 30) return NetworkForm{network, prefix, Span{network + 1, size - 2}};
  return NetworkForm{network, prefix, Span{network, size}};
}

// A start-end form "A-B" (B a whole address or A's last octet replaced), its
// key text (blanks around the dash removed) and its sweep.
std::optional<Span> parse_start_end(const std::string& text, std::string& key) {
  const size_t dash = text.find('-');
  if (dash == std::string::npos || text.find('-', dash + 1) != std::string::npos) return std::nullopt;
  const std::string a = strip(text.substr(0, dash)), b = strip(text.substr(dash + 1));
  const auto from = parse_dotted(a);
  if (!from) return std::nullopt;
  std::optional<uint32_t> to = parse_dotted(b);
  if (!to && b.find('.') == std::string::npos) to = parse_dotted(a.substr(0, a.rfind('.') + 1) + b);
  if (!to || *to < *from) return std::nullopt;
  key = a + "-" + b;
  return Span{*from, uint64_t{*to} - *from + 1};
}

// One part of a range text, already stripped: its sweep, and its key text;
// `form` is set for a network form.
std::optional<Span> parse_part(const std::string& text, std::string& key, std::optional<NetworkForm>& form) {
  if (text.find('-') != std::string::npos) return parse_start_end(text, key);
  key = text;
  form = parse_network(text);
  if (!form) return std::nullopt;
  return form->span;
}

}  // namespace

std::optional<Range> parse_range(const std::string& input) {
  const std::string text = strip(input);
  Range r;
  std::vector<Span> parts;
  std::optional<NetworkForm> form;
  size_t begin = 0;
  for (;;) {
    const size_t comma = text.find(',', begin);
    const std::string part = strip(text.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin));
    std::string key;
    const auto span = parse_part(part, key, form);
    if (!span) return std::nullopt;
    parts.push_back(*span);
    r.key += (r.key.empty() ? "" : ", ") + key;
    if (comma == std::string::npos) break;
    begin = comma + 1;
  }
  // A lone network form keeps its text as typed, and its network.
  const bool lone_network = parts.size() == 1 && form;
  if (lone_network) {
    r.key = text;
    r.network = form->network;
    r.prefix = form->prefix;
  }
  std::sort(parts.begin(), parts.end(), [](const Span& a, const Span& b) { return a.first < b.first; });
  for (const Span& s : parts) {
    if (!r.spans.empty() && uint64_t{s.first} <= uint64_t{r.spans.back().first} + r.spans.back().count) {
      Span& back = r.spans.back();
      back.count = std::max(back.count, uint64_t{s.first} - back.first + s.count);
    } else {
      r.spans.push_back(s);
    }
  }
  for (const Span& s : r.spans) r.count += s.count;
  r.first = r.spans.front().first;
  if (!lone_network) {
    r.network = r.first;
    r.prefix = 32;
  }
  return r;
}

uint32_t Range::at(uint64_t i) const {
  for (const Span& s : spans) {
    if (i < s.count) return static_cast<uint32_t>(s.first + i);
    i -= s.count;
  }
  return static_cast<uint32_t>(first + i);
}

bool Range::contains(uint32_t addr) const {
  // The last span that starts at or before the address.
  auto it = std::upper_bound(spans.begin(), spans.end(), addr, [](uint32_t a, const Span& s) { return a < s.first; });
  if (it == spans.begin()) return false;
  --it;
  return uint64_t{addr} - it->first < it->count;
}

bool Range::covers(const Range& other) const {
  for (const Span& s : other.spans) {
    auto it = std::upper_bound(spans.begin(), spans.end(), s.first,
                               [](uint32_t a, const Span& x) { return a < x.first; });
    if (it == spans.begin()) return false;
    --it;
    if (uint64_t{s.first} + s.count > uint64_t{it->first} + it->count) return false;
  }
  return true;
}

std::string Range::network_text() const {
  return platform::format_ipv4(network) + "/" + std::to_string(prefix);
}

}  // namespace corvana::netcore
