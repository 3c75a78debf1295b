// The raw ARP helper program corvana-arp, which carries CAP_NET_RAW so that
// the main program needs none: its command line and the lines it writes.
//
//   corvana-arp --interface NAME --range RANGE --rate N
//
// It writes one line per reply, "ADDRESS MAC MILLISECONDS\n" (dotted address,
// upper-case MAC with colons, milliseconds since it started); "sent N\n", the
// requests sent so far: "sent 0" first, once its socket is open, then while
// it sends (at most every kArpSentEveryMs, and the final count before "done");
// and "done\n" once every request has gone out and the wait after the last one
// has passed.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "netcore/range.hpp"
#include "platform/platform.hpp"

namespace corvana::netcore {

// The file name of the helper, found beside the main program.
inline constexpr const char* kArpHelperName = "corvana-arp";

// The wait after the last request for late replies, in milliseconds.
inline constexpr int kArpReplyWaitMs = 700;

// How often, at most, the helper tells how many requests it has sent.
inline constexpr int kArpSentEveryMs = 50;

// A helper that has written nothing for this long before its "done" is taken
// for one that has stopped: while it sends it writes at least every few
// hundred milliseconds (a count or a reply), and "done" comes kArpReplyWaitMs
// after its last request.
inline constexpr int kArpHelperSilenceMs = 3000;

// The interface address whose network holds every address of the range
// (up, not loopback, a network of more than one address); nothing when none.
std::optional<platform::InterfaceAddress> arp_interface_for(const Range& range,
                                                           const std::vector<platform::InterfaceAddress>& interfaces);

// What a valid command line asks for.
struct ArpHelperRequest {
  std::string interface;
  Range range;
  uint32_t rate = 0;
  platform::InterfaceAddress own;  // the interface's address on the range's network
};
struct ArpHelperArguments {
  std::optional<ArpHelperRequest> request;
  std::string error;  // when refused: what is wrong, for standard error
};

// Checks the arguments (without the program name) against the interfaces of
// this computer: each of the three options exactly once, each with a value;
// an interface that exists and is up; a range that parses and lies wholly on
// the network of one of that interface's addresses; a rate within
// kMinSweepRate..kMaxSweepRate. Anything else is refused with its reason.
ArpHelperArguments check_arp_helper_arguments(const std::vector<std::string>& args,
                                              const std::vector<platform::InterfaceAddress>& interfaces);

// One reply line, "ADDRESS MAC MILLISECONDS\n".
std::string arp_helper_line(uint32_t addr, const std::string& mac, uint64_t ms);
// One progress line, "sent N\n".
std::string arp_helper_sent_line(uint64_t sent);

struct ArpHelperReply {
  uint32_t addr = 0;
  std::string mac;  // upper case, with colons
  uint64_t ms = 0;
};

// Reads the helper's output as it comes, in pieces of any size. A line is
// taken only when whole; a line longer than kMaxLine, one that is not a reply
// line (or "done"), a reply for an address outside the range, and any line
// after "done" or after as many replies as the range has addresses are
// refused and counted. Repeated replies for one address are handed on (the
// caller decides which MAC counts). A progress line counts only when its
// number is not below the last one and not above the range's addresses.
class ArpHelperReader {
 public:
  static constexpr size_t kMaxLine = 64;
  explicit ArpHelperReader(const Range& range) : range_(range) {}
  // The replies whose lines the bytes completed.
  std::vector<ArpHelperReply> feed(std::string_view bytes);
  bool done() const { return done_; }
  size_t refused() const { return refused_; }
  // The requests the helper has said it sent (0 until it says).
  uint64_t sent() const { return sent_; }

 private:
  void take_line(std::string_view line, std::vector<ArpHelperReply>* out);
  Range range_;
  std::string partial_;
  bool overlong_ = false;  // the line being read is already too long
  bool done_ = false;
  uint64_t replies_ = 0;
  uint64_t sent_ = 0;
  size_t refused_ = 0;
};

// One reply line without its newline; nothing when it is not one.
std::optional<ArpHelperReply> parse_arp_helper_line(std::string_view line);

}  // namespace corvana::netcore
