// The raw ARP sweep of an on-link range: one broadcast ARP request per
// address, paced, and the replies as they come. It runs beside its caller,
// on a thread of its own when this process may open a raw ARP socket, else
// through the helper program corvana-arp beside the program (arp_helper.hpp),
// which carries CAP_NET_RAW; on Windows through the system's SendARP on a
// few threads. Where none of these can be used, start gives nullptr and the
// caller sweeps some other way.
//
// An ArpSweep is used by the thread that started it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "netcore/range.hpp"
#include "platform/raw_arp.hpp"

namespace corvana::netcore {

struct ArpReply {
  uint32_t addr;
  std::string mac;  // upper case, with colons
};

class ArpSweep {
 public:
  // Starts a raw ARP sweep of an on-link range on a thread (or helper process)
  // of its own: one request per address (this computer's own address left
  // out), at most `rate` per second; nullptr when raw ARP cannot be used here
  // or the range does not lie wholly on the network of one up interface. The
  // sweep keeps to the calling thread's wait limits (platform::WaitScope).
  //
  // With `others`, the caller's own requests share the rate: the caller
  // counts each request it sends there (it must outlive the sweep). A sweep
  // on a thread of this process then sends only while its requests and the
  // counted ones together stay within `rate` per second since its start, so
  // the ARP requests take whatever the caller leaves unused; shares_rate()
  // is true. A helper process or the system's resolution cannot see the
  // count: they take half the rate, and the caller keeps to the other half.
  static std::unique_ptr<ArpSweep> start(const Range& range, uint32_t rate,
                                         const std::atomic<uint64_t>* others = nullptr);
  // Stops and joins, within 0.5 s.
  virtual ~ArpSweep() = default;
  // Replies that came since the last call (each address at most once, with
  // the first MAC that answered for it); never blocks.
  virtual std::vector<ArpReply> take_replies() = 0;
  // Second and further MACs that answered for an address already answered
  // for, since the last call (two devices claiming one address); never blocks.
  virtual std::vector<ArpReply> take_conflicts() = 0;
  // A descriptor that becomes readable when replies wait (for poll/epoll), or
  // -1 (then the caller polls take_replies every 10 ms).
  virtual int ready_fd() const = 0;
  // Every request has gone out and the 700 ms wait after the last one has
  // passed (or the wait limits ended the sweep, or it failed).
  virtual bool finished() const = 0;
  // The sweep ended before it had asked every address and waited for the
  // replies: its helper ended without saying "done", or wrote nothing for
  // kArpHelperSilenceMs while it had not said "done". The replies heard
  // before stay; the caller checks the addresses it has no answer for some
  // other way. Read it after take_replies (which notices the failure);
  // finished() is true from then on.
  virtual bool failed() const { return false; }
  // The last time the sweep was seen running: when its helper last wrote,
  // or now for a sweep that runs in this process. A request counted by
  // requests_sent() got its whole reply wait only where the sweep was seen
  // running that long after the request was counted.
  virtual std::chrono::steady_clock::time_point seen_running() const { return std::chrono::steady_clock::now(); }
  // How many requests have gone out so far, in the range's order (this
  // computer's own address skipped), where the sweep can tell; 0 where it
  // cannot (then only finished() says that the silent addresses are silent).
  virtual uint64_t requests_sent() const { return 0; }
  // Whether the rate is shared with the caller's counted requests (see start).
  virtual bool shares_rate() const { return false; }
  // Where the rate is not shared: the requests per second this sweep takes
  // of it, which the caller leaves out of its own (half, or the least a
  // sweep may be given, kMinSweepRate).
  virtual uint32_t rate_taken() const { return 0; }
};

// The sweep itself on an open socket, blocking its caller: a request for each
// address of the range but `own`, at `rate` per second, then the wait for late
// replies; on_reply gets each reply from an address of the range (but `own`)
// as it comes, repeats included. Ends early, within 50 ms, once *stop is true
// or the calling thread's wait limits end. True when it ran to the end.
// *sent, when given, counts the requests as they go out. *others, when
// given, counts other requests that share the rate (see ArpSweep::start).
bool sweep_arp_socket(platform::ArpSocket& socket, const Range& range, uint32_t own, uint32_t rate,
                      const std::atomic<bool>& stop,
                      const std::function<void(uint32_t addr, const platform::MacBytes& mac)>& on_reply,
                      std::atomic<uint64_t>* sent = nullptr, const std::atomic<uint64_t>* others = nullptr);

}  // namespace corvana::netcore
