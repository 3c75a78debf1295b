/*
 * Checks the command line of the corvana-arp helper against this computer's interfaces, formats
 * the lines the helper writes, and reads them back on the main program's side.
 * check_arp_helper_arguments first collects the three options in any order, then checks rate,
 * range and interface in that order and reports the first failure in error. ArpHelperReader::feed
 * cuts incoming bytes into lines and keeps a line's start in partial_ across calls. It passes each
 * whole line to take_line, which keeps done_, sent_ and replies_ across all calls.
 */
#include "netcore/arp_helper.hpp"

#include <charconv>

#include "netcore/sweep.hpp"
#include "util/text.hpp"

namespace corvana::netcore {
namespace {

// Shifting a 32-bit value by 32 is undefined, so both ends are clamped; prefix 24 gives
// ~(0xFFFFFFFF >> 24) = 0xFFFFFF00.
uint32_t mask_of(int prefix) { return prefix <= 0 ? 0 : prefix >= 32 ? 0xFFFFFFFFU : ~(0xFFFFFFFFU >> prefix); }

bool holds(const platform::InterfaceAddress& i, const Range& range) {
  // A prefix of 32 or more is a network of a single address, so it cannot hold a range; both ends
  // of the range must then carry the interface's network bits.
  if (i.loopback || i.prefix >= 32) return false;
  const uint32_t mask = mask_of(i.prefix);
  return (range.first & mask) == (i.addr & mask) && (range.last() & mask) == (i.addr & mask);
}

std::optional<uint64_t> decimal(std::string_view text) {
  // Leading zeros such as "07" are refused, and 19 digits always fit in uint64_t, so from_chars
  // cannot overflow here; a sign is refused by from_chars itself.
  if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The end check refuses trailing text, such as "5x" or "5\r".
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<platform::InterfaceAddress> arp_interface_for(const Range& range,
                                                           const std::vector<platform::InterfaceAddress>& interfaces) {
  // The first interface in list order that is up and holds the range wins.
  for (const platform::InterfaceAddress& i : interfaces)
    if (i.up && holds(i, range)) return i;
  return std::nullopt;
}

ArpHelperArguments check_arp_helper_arguments(const std::vector<std::string>& args,
                                              const std::vector<platform::InterfaceAddress>& interfaces) {
  ArpHelperArguments out;
  std::optional<std::string> interface, range_text, rate_text;
  for (size_t i = 0; i < args.size(); ++i) {
    // slot points at the holder of a known option; anything else, including a stray value, is
    // refused.
    std::optional<std::string>* slot = args[i] == "--interface" ? &interface
                                       : args[i] == "--range"   ? &range_text
                                       : args[i] == "--rate"    ? &rate_text
                                                                : nullptr;
    if (!slot) {
      out.error = "unknown argument: " + visible_controls(args[i]);
      return out;
    }
    if (*slot) {
      out.error = args[i] + " given twice";
      return out;
    }
    if (i + 1 >= args.size()) {
      out.error = args[i] + " needs a value";
      return out;
    }
    *slot = args[++i];
  }
  if (!interface || !range_text || !rate_text) {
    out.error = "usage: corvana-arp --interface NAME --range RANGE --rate N";
    return out;
  }
  ArpHelperRequest req;
  req.interface = *interface;
  const auto rate = decimal(*rate_text);
  if (!rate || *rate < kMinSweepRate || *rate > kMaxSweepRate) {
    out.error = "rate must be a whole number from " + std::to_string(kMinSweepRate) + " to " +
                std::to_string(kMaxSweepRate) + " requests per second: " + visible_controls(*rate_text);
    return out;
  }
  req.rate = static_cast<uint32_t>(*rate);
  const auto range = parse_range(*range_text);
  if (!range) {
    out.error = "not a range of IPv4 addresses: " + visible_controls(*range_text);
    return out;
  }
  req.range = *range;
  bool exists = false, up = false;
  std::optional<platform::InterfaceAddress> own;
  // One name may carry several addresses: the interface counts as up if any of them is, and own is
  // the first up address whose network holds the range.
  for (const platform::InterfaceAddress& i : interfaces) {
    if (i.name != *interface) continue;
    exists = true;
    up = up || i.up;
    if (i.up && !own && holds(i, *range)) own = i;
  }
  if (!exists) {
    out.error = "no interface with an IPv4 address is called " + visible_controls(*interface);
    return out;
  }
  if (!up) {
    out.error = "interface " + visible_controls(*interface) + " is down";
    return out;
  }
  if (!own) {
    out.error = "range " + range->key + " does not lie wholly on a network of interface " + visible_controls(*interface);
    return out;
  }
  req.own = *own;
  out.request = std::move(req);
  return out;
}

std::string arp_helper_line(uint32_t addr, const std::string& mac, uint64_t ms) {
  return platform::format_ipv4(addr) + " " + mac + " " + std::to_string(ms) + "\n";
}

std::string arp_helper_sent_line(uint64_t sent) { return "sent " + std::to_string(sent) + "\n"; }

std::optional<ArpHelperReply> parse_arp_helper_line(std::string_view line) {
  const size_t a = line.find(' ');
  if (a == std::string_view::npos) return std::nullopt;
  const size_t b = line.find(' ', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  const auto addr = parse_dotted(std::string(line.substr(0, a)));
  const std::string_view mac = line.substr(a + 1, b - a - 1);
  const auto ms = decimal(line.substr(b + 1));
  if (!addr || !is_mac_form(mac) || !ms) return std::nullopt;
  return ArpHelperReply{*addr, std::string(mac), *ms};
}

std::vector<ArpHelperReply> ArpHelperReader::feed(std::string_view bytes) {
  std::vector<ArpHelperReply> out;
  while (!bytes.empty()) {
    const size_t nl = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, nl);
    if (!overlong_) {
      // Once partial_ plus this piece exceeds kMaxLine, the rest of the line is dropped up to its
      // newline and refused once; for example, 60 bytes then 10 more without a newline.
      if (partial_.size() + piece.size() > kMaxLine) {
        overlong_ = true;
        partial_.clear();
      } else {
        partial_.append(piece);
      }
    }
    // Without a newline, the piece stays in partial_ until a later feed ends the line.
    if (nl == std::string_view::npos) break;
    bytes.remove_prefix(nl + 1);
    if (overlong_)
      ++refused_;
    else
      take_line(partial_, &out);
    partial_.clear();
    overlong_ = false;
  }
  return out;
}

void ArpHelperReader::take_line(std::string_view line, std::vector<ArpHelperReply>* out) {
  if (done_) {
    ++refused_;
    return;
  }
  if (line == "done") {
    done_ = true;
    return;
  }
  constexpr std::string_view kSent = "sent ";
  if (line.substr(0, kSent.size()) == kSent) {
    const auto n = decimal(line.substr(kSent.size()));
    // A progress count may repeat but never go down or exceed the range's addresses.
    if (!n || *n < sent_ || *n > range_.count) {
      ++refused_;
      return;
    }
    sent_ = *n;
    return;
  }
  auto reply = parse_arp_helper_line(line);
  // replies_ caps all accepted replies, repeats included, at the range's address count.
  if (!reply || !range_.contains(reply->addr) || replies_ >= range_.count) {
    ++refused_;
    return;
  }
  ++replies_;
  out->push_back(std::move(*reply));
}

}  // namespace corvana::netcore
