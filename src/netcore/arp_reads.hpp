// ArpReads: fresh reads of the system's ARP table shared between threads.
//
// Many threads of one scan need "the table as it is now": a live host missing
// from the scan's first snapshot, or a liveness check asking whether an
// address answered ARP. A caller asks for a table read that started no earlier
// than its own request; callers that ask while a read is running get the next
// read, so at most one read runs at a time and concurrent needs share it.
//
// Thread-safe; one object per scan.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "netcore/arp.hpp"

namespace corvana::netcore {

class ArpReads {
 public:
  using Clock = std::chrono::steady_clock;
  using Reader = std::function<ArpTable()>;

  explicit ArpReads(Reader reader = load_arp_table) : reader_(std::move(reader)) {}

  // A table read that started at or after `not_before` (default: now).
  std::shared_ptr<const ArpTable> read_after(Clock::time_point not_before);
  std::shared_ptr<const ArpTable> read_now() { return read_after(Clock::now()); }

  // How many reads were made (for tests and benchmarks).
  int reads() const;

 private:
  Reader reader_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool reading_ = false;                        // guarded by mu_
  Clock::time_point last_start_{};              // guarded by mu_; start of the last finished read
  std::shared_ptr<const ArpTable> last_;        // guarded by mu_
  int reads_ = 0;                               // guarded by mu_
};

}  // namespace corvana::netcore
