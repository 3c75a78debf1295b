#include "netcore/sweep.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "netcore/arp_reads.hpp"
#include "netcore/arp_sweep.hpp"
#include "platform/platform.hpp"
#include "platform/probes.hpp"

namespace corvana::netcore {
namespace {

using Clock = std::chrono::steady_clock;
using platform::ProbeSet;

// The waits of one check.
constexpr auto kEchoWait = std::chrono::milliseconds(700);
constexpr double kConnectWaitS = 0.6;
constexpr auto kConnectWait = std::chrono::milliseconds(600);
// An echo request the system has no buffer space for (requests still
// waiting for ARP hold it) is tried again every 10 ms for half the echo wait.
constexpr auto kBusyRetry = std::chrono::milliseconds(10);
constexpr auto kBusyGiveUp = kEchoWait / 2;

// On a directly connected range every check makes a neighbour entry that
// stays unresolved for about 3 s when nobody answers. The kernel's table
// holds about a thousand, so new checks are paced to keep the entries of
// unanswered addresses well below that.
constexpr size_t kNeighbourBudget = 640;
constexpr std::chrono::milliseconds kNeighbourLife{3500};

// The neighbour table is read for the addresses whose checks ended at most
// this often (each read takes in every check ended before it started).
constexpr auto kTableReads = std::chrono::milliseconds(25);

// Requests on the wire, all kinds together: a token bucket that fills at
// the rate and holds 10 ms of it (at least one request). A request that puts
// more than one frame on the wire takes a token for each once one is there
// (the bucket then owes the rest); frames the system sends later on a
// request's behalf are charged when they become due. Each token taken is
// counted in *taken, where given.
class TokenBucket {
 public:
  explicit TokenBucket(uint32_t rate, std::atomic<uint64_t>* taken = nullptr)
      : rate_(rate), burst_(std::max(1.0, rate / 100.0)), tokens_(burst_), filled_(Clock::now()), taken_(taken) {}
  bool take(Clock::time_point now, unsigned frames = 1) {
    fill(now);
    if (tokens_ < 1) return false;
    charge(frames);
    return true;
  }
  void charge(unsigned frames) {
    tokens_ -= frames;
    if (taken_) taken_->fetch_add(frames, std::memory_order_relaxed);
  }
  bool ready(Clock::time_point now) const {
    return tokens_ + std::chrono::duration<double>(now - filled_).count() * rate_ >= 1;
  }
  // When the next token is there.
  Clock::time_point next(Clock::time_point now) const {
    if (tokens_ >= 1) return now;
    return filled_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>((1 - tokens_) / rate_));
  }

 private:
  void fill(Clock::time_point now) {
    tokens_ = std::min(burst_, tokens_ + std::chrono::duration<double>(now - filled_).count() * rate_);
    filled_ = now;
  }

  double rate_, burst_, tokens_;
  Clock::time_point filled_;
  std::atomic<uint64_t>* taken_;
};

// The kernel's ARP requests for an on-link address it has no neighbour entry
// for: one before the first packet, and two more a second apart while
// nobody answers.
constexpr unsigned kKernelArpFirst = 1;
constexpr unsigned kKernelArpRetries = 2;

// One address under way.
struct Check {
  uint32_t addr = 0;
  enum class Phase { kQueued, kEcho, kEchoBusy, kTable, kTcp, kTableAfterTcp } phase = Phase::kQueued;
  bool second = false;        // its second try
  bool resolved = false;      // raw ARP answered for it
  Clock::time_point first_try;  // first echo send tried (busy retries)
  Clock::time_point deadline;   // of the echo wait
  size_t next_port = 0;       // TCP: the next port to start
  size_t open_connects = 0;   // TCP: attempts under way
  HostCheck check;
  std::string mac;
};

// The sweep on one thread: every request of it goes through one probe set.
class Loop {
 public:
  Loop(const Range& range, const SweepSettings& settings, const std::function<bool(SweepAnswer&&)>& on_answer)
      : range_(range),
        how_(settings.how),
        on_answer_(on_answer),
        limits_(platform::current_wait_limits()),
        rate_(std::clamp(settings.rate, kMinSweepRate, kMaxSweepRate)),
        bucket_(rate_) {}

  void run() {
    if (how_.on_link) {
      // Raw ARP, where it can be had, paces the range. Its requests and the
      // echo requests and connects share the rate: the ARP requests take
      // what these leave (or, from a helper process, half of it).
      arp_ = ArpSweep::start(range_, rate_, &sent_);
      if (arp_) {
        bucket_ = arp_->shares_rate() ? TokenBucket(rate_, &sent_)
                                      : TokenBucket(std::max<uint32_t>(rate_ - std::min(arp_->rate_taken(), rate_), 1));
        probes_.watch(arp_->ready_fd());
        // This computer's own addresses never answer its ARP requests: they
        // are checked at once, as any address that answered.
        for (const auto& i : platform::ipv4_interfaces())
          if (range_.contains(i.addr) && arp_answered_.insert(i.addr).second) add(i.addr).resolved = true;
      }
    }
    std::vector<ProbeSet::Outcome> outcomes;
    while (handed_ < range_.count) {
      if (limits_.ended()) return;
      const auto now = Clock::now();
      // What came in while this thread was kept from running (a slow caller,
      // a loaded machine) is taken before any wait is expired: a reply that
      // arrived in time is not lost because it was read late.
      outcomes.clear();
      probes_.wait(now, &outcomes);
      for (const auto& o : outcomes) outcome(o);
      take_arp_replies(now);
      expire(now);
      read_table(now);
      start_requests(now);
      if (!hand_over()) return;
      if (handed_ >= range_.count) return;
      outcomes.clear();
      probes_.wait(next_wake(Clock::now()), &outcomes);
      for (const auto& o : outcomes) outcome(o);
      if (!hand_over()) return;
    }
  }

 private:
  static constexpr uint64_t kSubs = 16;  // tag = id * kSubs + (0: echo, 1 + i: port i)

  Check& add(uint32_t addr) {
    const uint64_t id = next_id_++;
    Check& c = checks_[id];
    c.addr = addr;
    queued_.push_back(id);
    return c;
  }

  // Raw ARP: a reply starts its address's check at once; once the ARP sweep
  // is over, an address nobody answered for is not live.
  void take_arp_replies(Clock::time_point) {
    if (!arp_ || arp_done_) return;
    // Finished is read before the last replies are taken, so none that came
    // before the end is left behind.
    const bool finished = arp_->finished();
    const uint64_t sent = arp_->requests_sent();
    const auto now = Clock::now();
    for (auto& r : arp_->take_replies()) {
      if (!range_.contains(r.addr) || !arp_answered_.insert(r.addr).second) continue;
      Check& c = add(r.addr);
      c.resolved = true;
      c.mac = std::move(r.mac);
    }
    if (arp_->failed()) {
      without_arp();
      return;
    }
    if (finished) {
      arp_silent_marks_.clear();
    } else {
      // Where the sweep counts its requests, an address whose request went
      // out longer than the reply wait ago without a reply is answered not
      // live at once, so that the progress moves with the ARP sweep; the
      // sweep must have been seen running for that wait too (a helper that
      // died meanwhile heard nothing more).
      if (sent > arp_sent_seen_) {
        arp_silent_marks_.emplace_back(sent, now);
        arp_sent_seen_ = sent;
      }
      const auto running = std::min(now, arp_->seen_running());
      while (!arp_silent_marks_.empty() && running - arp_silent_marks_.front().second >= kArpSilentAfter) {
        const uint64_t upto = std::min<uint64_t>(arp_silent_marks_.front().first, range_.count);
        arp_silent_marks_.pop_front();
        for (; arp_silent_upto_ < upto; ++arp_silent_upto_) {
          const uint32_t addr = range_.at(arp_silent_upto_);
          if (!arp_answered_.insert(addr).second) continue;
          SweepAnswer a;
          a.addr = addr;
          answers_.push_back(std::move(a));
        }
      }
      return;
    }
    arp_done_ = true;
    for (const Span& s : range_.spans)
      for (uint64_t i = 0; i < s.count; ++i) {
        const auto addr = static_cast<uint32_t>(s.first + i);
        if (!arp_answered_.count(addr)) {
          SweepAnswer a;
          a.addr = addr;
          answers_.push_back(std::move(a));
        }
      }
    next_ = range_.count;
  }

  // The ARP sweep failed before it covered the range (its helper died or
  // stopped writing): the addresses without an answer yet are checked as
  // without raw ARP, at the whole rate; the checks already under way (those
  // ARP answered for) go on as they are.
  void without_arp() {
    probes_.watch(-1);
    arp_.reset();
    arp_silent_marks_.clear();
    bucket_ = TokenBucket(rate_);
    next_ = 0;
    span_ = 0;
    in_span_ = 0;
  }

  // Echo waits and connect attempts whose time passed.
  void expire(Clock::time_point now) {
    while (!echo_waits_.empty() && echo_waits_.front().second <= now) {
      const uint64_t id = echo_waits_.front().first;
      echo_waits_.pop_front();
      const auto it = checks_.find(id);
      if (it == checks_.end() || it->second.phase != Check::Phase::kEcho || it->second.deadline > now) continue;
      probes_.drop_echo(id * kSubs);
      // Nobody answered the kernel's ARP request for an address not known
      // to be there: its two further requests are due.
      if (how_.on_link && !it->second.second && !it->second.resolved) bucket_.charge(kKernelArpRetries);
      // The whole wait passed: on a directly connected range an address that
      // did not answer ARP meanwhile cannot take a connection either.
      if (how_.on_link && how_.skip_unresolved && how_.reads && !it->second.resolved) {
        it->second.phase = Check::Phase::kTable;
        table_waits_.push_back(id);
      } else {
        to_tcp(id);
      }
    }
    while (!connect_waits_.empty() && connect_waits_.front().second <= now) {
      const uint64_t tag = connect_waits_.front().first;
      connect_waits_.pop_front();
      const auto it = connects_.find(tag);
      if (it == connects_.end()) continue;
      connects_.erase(it);
      probes_.drop_connect(tag);
      connect_failed(tag / kSubs);
    }
  }

  // Reads the neighbour table for the checks waiting on it: those without an
  // entry are not live; those with one end their echo step, or (after TCP)
  // get their second try.
  void read_table(Clock::time_point now) {
    if (table_waits_.empty() || now - last_table_ < kTableReads) return;
    last_table_ = now;
    const auto table = how_.reads->read_after(now);
    for (const uint64_t id : table_waits_) {
      const auto it = checks_.find(id);
      if (it == checks_.end()) continue;
      Check& c = it->second;
      const bool listed = table->count(platform::format_ipv4(c.addr)) > 0;
      if (c.phase == Check::Phase::kTable) {
        if (listed) {
          to_tcp(id);
        } else {
          finish(id);
        }
      } else if (listed && !c.second) {
        second_try(id);
      } else {
        finish(id);
      }
    }
    table_waits_.clear();
  }

  void to_tcp(uint64_t id) {
    Check& c = checks_[id];
    c.phase = Check::Phase::kTcp;
    c.next_port = 0;
    c.open_connects = 0;
    tcp_.push_back(id);
  }

  void start_requests(Clock::time_point now) {
    // Connects of checks already under way first, then echo requests the
    // system had no room for, then new addresses, then second tries.
    while (!tcp_.empty()) {
      const uint64_t id = tcp_.front();
      const auto it = checks_.find(id);
      if (it == checks_.end() || it->second.phase != Check::Phase::kTcp) {
        tcp_.pop_front();
        continue;
      }
      Check& c = it->second;
      bool stalled = false;
      while (c.next_port < TCP_PING_PORTS.size()) {
        if (!bucket_.take(now)) return;
        const uint64_t tag = id * kSubs + 1 + c.next_port;
        const auto r = probes_.start_connect(tag, c.addr, TCP_PING_PORTS[c.next_port], kConnectWaitS);
        if (r == ProbeSet::Start::kBusy) {
          stalled = true;
          break;
        }
        ++c.next_port;
        if (r == ProbeSet::Start::kStarted) {
          ++c.open_connects;
          connects_.insert(tag);
          connect_waits_.emplace_back(tag, now + kConnectWait);
        }
      }
      if (stalled) {
        busy_until_ = now + kBusyRetry;
        break;
      }
      tcp_.pop_front();
      if (c.open_connects == 0) tcp_done(id, false);
    }
    if (now < busy_until_) return;
    for (size_t n = busy_.size(); n > 0; --n) {
      const uint64_t id = busy_.front();
      busy_.pop_front();
      const Sent r = send_echo(id, now);
      if (r == Sent::kNoToken) busy_.push_front(id);
      if (r != Sent::kDone) return;
    }
    if (!drain(queued_, now)) return;
    // New addresses, without raw ARP (or after it failed: those it had not
    // answered).
    while (!arp_ && next_ < range_.count) {
      while (in_span_ >= range_.spans[span_].count) {
        ++span_;
        in_span_ = 0;
      }
      const auto addr = static_cast<uint32_t>(range_.spans[span_].first + in_span_);
      if (arp_answered_.count(addr)) {
        ++in_span_;
        ++next_;
        continue;
      }
      if (how_.on_link) {
        while (!recent_starts_.empty() && now - recent_starts_.front() > kNeighbourLife) recent_starts_.pop_front();
        if (recent_starts_.size() >= kNeighbourBudget) break;
      }
      if (!bucket_.ready(now) || probes_.echo_room() == 0) return;
      const uint64_t id = next_id_++;
      checks_[id].addr = addr;
      ++in_span_;
      ++next_;
      if (how_.on_link) recent_starts_.push_back(now);
      if (send_echo(id, now) != Sent::kDone) return;
    }
    // After the first wave: the second tries.
    if (arp_ ? arp_done_ : next_ >= range_.count) drain(seconds_, now);
  }

  enum class Sent { kDone, kNoToken, kBusy };

  // Sends the echo requests of the queued checks in turn; false when one had
  // to wait (for the rate, or buffer space: then it waits among the busy).
  bool drain(std::deque<uint64_t>& queue, Clock::time_point now) {
    while (!queue.empty()) {
      const Sent r = send_echo(queue.front(), now);
      if (r == Sent::kNoToken) return false;
      queue.pop_front();
      if (r == Sent::kBusy) return false;
    }
    return true;
  }

  // Sends the check's echo request when the rate allows. kDone: it went out,
  // or the check moved on to TCP; kBusy: no buffer space, the check is put
  // among the busy.
  Sent send_echo(uint64_t id, Clock::time_point now) {
    const auto it = checks_.find(id);
    if (it == checks_.end()) return Sent::kDone;
    Check& c = it->second;
    // The first echo to an on-link address goes out behind the kernel's own
    // ARP request (an ARP reply to the raw socket makes no neighbour entry).
    const unsigned frames = how_.on_link && !c.second ? 1 + kKernelArpFirst : 1;
    if (probes_.echo_room() == 0) return Sent::kNoToken;  // as many as may be under way are
    if (!bucket_.take(now, frames)) return Sent::kNoToken;
    if (c.phase != Check::Phase::kEchoBusy) c.first_try = now;
    platform::EchoRefusal refusal;
    const auto r = probes_.send_echo(id * kSubs, c.addr, static_cast<int>(kEchoWait.count()), &refusal);
    if (r == ProbeSet::Start::kStarted) {
      c.phase = Check::Phase::kEcho;
      c.deadline = now + kEchoWait;
      echo_waits_.emplace_back(id, c.deadline);
    } else if (r == ProbeSet::Start::kRefused) {
      c.check.refusal = refusal;
      to_tcp(id);
    } else if (now - c.first_try >= kBusyGiveUp) {
      to_tcp(id);  // never went out: says nothing about ARP
    } else {
      c.phase = Check::Phase::kEchoBusy;
      busy_.push_back(id);
      busy_until_ = now + kBusyRetry;
      return Sent::kBusy;
    }
    return Sent::kDone;
  }

  void outcome(const ProbeSet::Outcome& o) {
    const uint64_t id = o.tag / kSubs;
    const auto it = checks_.find(id);
    if (it == checks_.end()) return;
    Check& c = it->second;
    switch (o.kind) {
      case ProbeSet::Outcome::Kind::kEchoReply:
        if (c.phase != Check::Phase::kEcho) return;
        c.check.alive = true;
        c.check.refusal = {};
        if (o.rtt_ms > 0) c.check.rtt_ms = o.rtt_ms;
        finish(id);
        return;
      case ProbeSet::Outcome::Kind::kEchoRefused:
        if (c.phase != Check::Phase::kEcho) return;
        c.check.refusal = o.refusal;
        to_tcp(id);
        return;
      case ProbeSet::Outcome::Kind::kConnected:
      case ProbeSet::Outcome::Kind::kConnectFailed:
        if (!connects_.erase(o.tag)) return;
        if (o.kind == ProbeSet::Outcome::Kind::kConnected) {
          tcp_done(id, true);
        } else {
          connect_failed(id);
        }
        return;
    }
  }

  void connect_failed(uint64_t id) {
    const auto it = checks_.find(id);
    if (it == checks_.end() || it->second.phase != Check::Phase::kTcp) return;
    Check& c = it->second;
    if (c.open_connects > 0) --c.open_connects;
    if (c.open_connects == 0 && c.next_port >= TCP_PING_PORTS.size()) tcp_done(id, false);
  }

  // The TCP step ended: established, or every attempt failed.
  void tcp_done(uint64_t id, bool established) {
    Check& c = checks_[id];
    for (size_t i = 0; i < c.next_port; ++i) {
      const uint64_t tag = id * kSubs + 1 + i;
      if (connects_.erase(tag)) probes_.drop_connect(tag);
    }
    c.next_port = TCP_PING_PORTS.size();
    c.open_connects = 0;
    if (established) {
      c.check.alive = true;
      c.check.refusal = {};
      finish(id);
    } else if (!c.second && c.resolved) {
      second_try(id);
    } else if (!c.second && how_.on_link && how_.reads) {
      c.phase = Check::Phase::kTableAfterTcp;  // a second try when the table lists it
      table_waits_.push_back(id);
    } else {
      finish(id);
    }
  }

  // An address that stayed silent but is known to be there: one more echo
  // (and TCP) check after the first wave, found like any other.
  // It goes under a new id, so that nothing left of the first try (a late
  // reply, a connect's time) is taken for the second's.
  void second_try(uint64_t id) {
    Check c = std::move(checks_[id]);
    checks_.erase(id);
    c.second = true;
    c.phase = Check::Phase::kQueued;
    c.check = {};
    const uint64_t again = next_id_++;
    checks_.emplace(again, std::move(c));
    seconds_.push_back(again);
  }

  void finish(uint64_t id) {
    const auto it = checks_.find(id);
    if (it == checks_.end()) return;
    SweepAnswer a;
    a.addr = it->second.addr;
    a.check = std::move(it->second.check);
    a.mac = std::move(it->second.mac);
    answers_.push_back(std::move(a));
    checks_.erase(it);
  }

  bool hand_over() {
    while (!answers_.empty()) {
      SweepAnswer a = std::move(answers_.front());
      answers_.pop_front();
      ++handed_;
      if (!on_answer_(std::move(a))) return false;
    }
    return true;
  }

  Clock::time_point next_wake(Clock::time_point now) const {
    auto wake = now + std::chrono::milliseconds(50);
    if (!echo_waits_.empty()) wake = std::min(wake, echo_waits_.front().second);
    if (!connect_waits_.empty()) wake = std::min(wake, connect_waits_.front().second);
    if (!table_waits_.empty()) wake = std::min(wake, last_table_ + kTableReads);
    // Requests that wait for a token (or for buffer space or sockets).
    const bool wave_done = arp_ ? arp_done_ : next_ >= range_.count;
    // Echo requests wait for room too, where only so many may be under way
    // (the loop then wakes as their waits end).
    const bool room = probes_.echo_room() > 0;
    bool for_tokens = !tcp_.empty() || (room && (!busy_.empty() || !queued_.empty() || (wave_done && !seconds_.empty())));
    if (room && !arp_ && next_ < range_.count) {
      if (!how_.on_link || recent_starts_.size() < kNeighbourBudget || now - recent_starts_.front() > kNeighbourLife)
        for_tokens = true;
      else
        wake = std::min(wake, std::max(bucket_.next(now), recent_starts_.front() + kNeighbourLife));
    }
    if (for_tokens) wake = std::min(wake, std::max(bucket_.next(now), busy_until_));
    if (arp_ && !arp_done_ && arp_->ready_fd() < 0) wake = std::min(wake, now + std::chrono::milliseconds(10));
    return std::max(wake, now);
  }

  const Range& range_;
  const SweepLiveness how_;
  const std::function<bool(SweepAnswer&&)>& on_answer_;
  const platform::WaitLimits limits_;
  const uint32_t rate_;
  TokenBucket bucket_;
  ProbeSet probes_;
  std::atomic<uint64_t> sent_{0};  // the frames of this loop's requests (the kernel's ARP too), counted for the ARP sweep
  std::unique_ptr<ArpSweep> arp_;
  bool arp_done_ = false;
  std::unordered_set<uint32_t> arp_answered_;  // checked, or answered not live
  // The ARP sweep's request count as seen, with when it was seen; and the
  // index in the range up to which silent addresses were answered.
  std::deque<std::pair<uint64_t, Clock::time_point>> arp_silent_marks_;
  uint64_t arp_sent_seen_ = 0;
  uint64_t arp_silent_upto_ = 0;
  // The ARP reply wait (700 ms) with room for a reply read late.
  static constexpr std::chrono::milliseconds kArpSilentAfter{900};

  uint64_t next_ = 0;  // addresses of the range started (or, with raw ARP, settled)
  size_t span_ = 0;
  uint64_t in_span_ = 0;
  uint64_t handed_ = 0;
  uint64_t next_id_ = 1;
  std::unordered_map<uint64_t, Check> checks_;
  std::deque<uint64_t> queued_;   // waiting for their first echo (raw ARP answered)
  std::deque<uint64_t> busy_;     // echo refused for want of buffer space
  std::deque<uint64_t> tcp_;      // TCP step with ports still to start
  std::deque<uint64_t> seconds_;  // second tries, after the first wave
  std::vector<uint64_t> table_waits_;
  std::unordered_set<uint64_t> connects_;  // connect tags under way
  std::deque<std::pair<uint64_t, Clock::time_point>> echo_waits_;
  std::deque<std::pair<uint64_t, Clock::time_point>> connect_waits_;
  std::deque<Clock::time_point> recent_starts_;
  Clock::time_point last_table_{};
  Clock::time_point busy_until_{};
  std::deque<SweepAnswer> answers_;
};

}  // namespace

void sweep(const Range& range, const SweepSettings& settings, const std::function<bool(SweepAnswer&&)>& on_answer) {
  Loop(range, settings, on_answer).run();
}

HostCheck check_host(uint32_t addr, const SweepLiveness& how) {
  HostCheck check;
  SweepSettings settings;
  settings.how = how;
  Range one;
  one.network = one.first = addr;
  one.count = 1;
  one.spans = {{addr, 1}};
  one.key = platform::format_ipv4(addr);
  sweep(one, settings, [&](SweepAnswer&& a) {
    check = std::move(a.check);
    return true;
  });
  return check;
}

}  // namespace corvana::netcore
