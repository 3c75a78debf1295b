#include "netcore/arp_reads.hpp"

namespace corvana::netcore {

std::shared_ptr<const ArpTable> ArpReads::read_after(Clock::time_point not_before) {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    if (last_ && last_start_ >= not_before) return last_;
    if (!reading_) break;
    cv_.wait(lock);  // a read is running; it may have started too early, so look again after it
  }
  reading_ = true;
  const Clock::time_point start = Clock::now();
  lock.unlock();
  std::shared_ptr<const ArpTable> table;
  try {
    table = std::make_shared<const ArpTable>(reader_());
  } catch (...) {
    table = std::make_shared<const ArpTable>();
  }
  lock.lock();
  reading_ = false;
  ++reads_;
  last_ = table;
  last_start_ = start;
  cv_.notify_all();
  return table;
}

int ArpReads::reads() const {
  std::lock_guard<std::mutex> lock(mu_);
  return reads_;
}

}  // namespace corvana::netcore
