// Windows: the echo check through the ICMP helper (IcmpSendEcho2, which
// needs no administrator rights), else through the system's ping command.
//
// Each call opens its own ICMP handle and waits synchronously, so that the
// hundreds of checks of a sweep wait at once without sharing any state.
#include "platform/windows/icmp_reply_win.hpp"

#include <chrono>
#include <vector>

#include <optional>

#include "platform/platform.hpp"
#include "util/text.hpp"

namespace corvana::platform {
namespace {

// Whether this system gives an ICMP handle at all; asked once.
bool icmp_api_usable() {
  static const bool usable = [] {
    const HANDLE h = IcmpCreateFile();
    if (h == INVALID_HANDLE_VALUE) return false;
    IcmpCloseHandle(h);
    return true;
  }();
  return usable;
}

// The ping command: exit status 0 and a reply line ("TTL=") both needed,
// since some versions end with 0 after "Destination host unreachable".
EchoResult ping_command(uint32_t addr, int timeout_ms) {
  const ProcessOutput out = run_capture({"ping", "-n", "1", "-w", std::to_string(timeout_ms), format_ipv4(addr)});
  EchoResult r;
  r.answered = out.started && out.exit_code == 0 && ascii_upper(out.out).find("TTL=") != std::string::npos;
  return r;
}

// One echo request; nothing when no ICMP handle could be had for it. The
// time is taken around the call (the reply's own RoundTripTime counts whole
// milliseconds only).
std::optional<EchoResult> echo_api(uint32_t addr, int timeout_ms) {
  const HANDLE h = IcmpCreateFile();
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<unsigned char> reply(win::kEchoReplyBuffer);
  const DWORD timeout = timeout_ms <= 0 ? 1 : static_cast<DWORD>(timeout_ms);
  const auto sent = std::chrono::steady_clock::now();
  const DWORD n = IcmpSendEcho2(h, nullptr, nullptr, nullptr, htonl(addr), const_cast<char*>(win::kEchoPayload), win::kEchoPayloadSize, nullptr,
                                reply.data(), static_cast<DWORD>(reply.size()), timeout);
  const auto ended = std::chrono::steady_clock::now();
  EchoResult result;
  if (n > 0) {
    result = win::echo_reply_result(*reinterpret_cast<const ICMP_ECHO_REPLY*>(reply.data()), addr);
    if (result.answered) result.rtt_ms = std::chrono::duration<double, std::milli>(ended - sent).count();
  }
  IcmpCloseHandle(h);
  return result;
}

}  // namespace

EchoResult icmp_echo_check(uint32_t addr, int timeout_ms) {
  if (icmp_api_usable()) {
    if (std::optional<EchoResult> result = echo_api(addr, timeout_ms)) return *result;
  }
  return ping_command(addr, timeout_ms);
}

bool icmp_echo(uint32_t addr, int timeout_ms) { return icmp_echo_check(addr, timeout_ms).answered; }

std::string icmp_method() { return icmp_api_usable() ? "icmp-api" : "command"; }

}  // namespace corvana::platform
