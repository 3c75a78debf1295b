#include "netcore/range.hpp"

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

std::optional<Range> parse_range(const std::string& input) {
  const std::string text = strip(input);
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
  Range r;
  r.prefix = prefix;
  const uint32_t mask = prefix == 0 ? 0 : (0xFFFFFFFFU << (32 - prefix));
  r.network = *addr & mask;
  const uint64_t size = uint64_t{1} << (32 - prefix);
  if (prefix <= 30) {
    r.first = r.network + 1;
    r.count = size - 2;
  } else {
    r.first = r.network;
    r.count = size;
  }
  return r;
}

std::string Range::network_text() const {
  return platform::format_ipv4(network) + "/" + std::to_string(prefix);
}

}  // namespace corvana::netcore
