/*
 * Parses dotted IPv4 text through inet_pton into a host-order number; nothing on failure.
 */
#include <arpa/inet.h>

#include "platform/platform.hpp"

namespace corvana::platform {

std::optional<uint32_t> parse_ipv4(const std::string& dotted) {
  in_addr a{};
  if (inet_pton(AF_INET, dotted.c_str(), &a) != 1) return std::nullopt;
  return ntohl(a.s_addr);
}

}  // namespace corvana::platform
