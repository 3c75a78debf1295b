// The reader of the raw ARP helper's output, fed in two pieces split at the
// first byte's value, and the ARP reply reader over the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "netcore/arp_helper.hpp"
#include "platform/arp_frame.hpp"
#include "util/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvana;
  static const netcore::Range range = *netcore::parse_range("10.0.0.0/28");
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t cut = size ? data[0] % (size + 1) : 0;
  netcore::ArpHelperReader reader(range);
  auto replies = reader.feed(text.substr(0, cut));
  for (auto& r : reader.feed(text.substr(cut))) replies.push_back(r);
  if (replies.size() > range.count) __builtin_trap();
  for (const auto& r : replies)
    if (!range.contains(r.addr) || !is_mac_form(r.mac)) __builtin_trap();
  const platform::MacBytes own{2, 0, 0, 0, 0, 1};
  if (auto s = platform::arp_reply_sender(data, size, 0x0A000001, &own))
    if (size < platform::kArpPacketSize || platform::mac_text(s->mac).size() != 17) __builtin_trap();
  return 0;
}
