// Raw ARP sweep of a directly connected range, for the liveness sweep.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "netcore/range.hpp"

namespace corvana::netcore {

struct ArpReply {
  uint32_t addr;
  std::string mac;  // upper case with colons
};

class ArpSweep {
 public:
  // Starts a raw ARP sweep of an on-link range on a thread (or helper process) of its own:
  // one request per address at most `rate` per second; nullptr when raw ARP cannot be used here.
  static std::unique_ptr<ArpSweep> start(const Range& range, uint32_t rate);
  virtual ~ArpSweep() = default;  // stops and joins
  // Replies that came since the last call (each address at most once); never blocks.
  virtual std::vector<ArpReply> take_replies() = 0;
  // A descriptor that becomes readable when replies wait (for poll/epoll), or -1 (then poll take_replies every 10 ms).
  virtual int ready_fd() const = 0;
  // Every request has gone out and the 700 ms wait after the last one has passed.
  virtual bool finished() const = 0;
};

}  // namespace corvana::netcore
