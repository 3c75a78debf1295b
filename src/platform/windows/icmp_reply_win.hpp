// What one reply of the ICMP helper (IcmpSendEcho2) says about an echo
// request to addr, shared by the blocking echo check and the probe set.
// Internal to the Windows form of the platform layer.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <winternl.h>  // the completion routine's type, for IcmpSendEcho2's declaration
#include <iphlpapi.h>
#ifndef PIO_APC_ROUTINE_DEFINED
#define PIO_APC_ROUTINE_DEFINED
#endif
#include <icmpapi.h>

#include <cstdint>

#include "platform/platform.hpp"

namespace corvana::platform::win {

inline constexpr char kEchoPayload[] = "corvana echo request....";
inline constexpr WORD kEchoPayloadSize = sizeof kEchoPayload - 1;
// The reply buffer holds one reply, its data, 8 bytes for an ICMP error and
// the status block that IcmpSendEcho2 keeps there.
inline constexpr size_t kEchoReplyBuffer = sizeof(ICMP_ECHO_REPLY) + kEchoPayloadSize + 8 + 2 * sizeof(void*);

// A "destination unreachable" from a router also counts as one reply: only
// an echo reply from the address itself is an answer. rtt_ms is left to the
// caller (the reply's own RoundTripTime counts whole milliseconds only).
inline EchoResult echo_reply_result(const ICMP_ECHO_REPLY& r, uint32_t addr) {
  EchoResult result;
  result.answered = r.Status == IP_SUCCESS && r.Address == htonl(addr);
  if (r.Status == IP_DEST_NET_UNREACHABLE || r.Status == IP_DEST_HOST_UNREACHABLE) {
    result.refusal.kind = EchoRefusal::Kind::kIcmp;
    result.refusal.icmp_type = 3;
    result.refusal.icmp_code = r.Status == IP_DEST_NET_UNREACHABLE ? 0 : 1;
    result.refusal.from = ntohl(r.Address);
  }
  return result;
}

}  // namespace corvana::platform::win
