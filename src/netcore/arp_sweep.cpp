#include "netcore/arp_sweep.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <unordered_map>

#include "netcore/arp_helper.hpp"
#include "netcore/sweep.hpp"
#include "platform/platform.hpp"
#include "platform/raw_arp.hpp"
#include "util/mutex.hpp"

namespace corvana::netcore {
namespace {

using Clock = std::chrono::steady_clock;

// Longest single wait of a sweep's thread, so that a stop is seen in time.
constexpr auto kSlice = std::chrono::milliseconds(50);

// The time request i goes out at, from the start, at `rate` per second.
Clock::time_point request_time(Clock::time_point t0, uint64_t i, uint32_t rate) {
  return t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(i * 1'000'000'000ULL / rate));
}

// The replies heard so far, each address's first MAC once; shared by the
// thread that hears them and the one that takes them.
class Heard {
 public:
  void add(uint32_t addr, const std::string& mac) {
    {
      MutexLock lock(m_);
      auto [it, fresh] = first_.emplace(addr, mac);
      if (fresh) {
        replies_.push_back({addr, mac});
      } else if (it->second != mac && others_.insert({addr, mac}).second) {
        conflicts_.push_back({addr, mac});
      } else {
        return;
      }
    }
    signal_.raise();
  }
  std::vector<ArpReply> take(bool conflicts) {
    std::vector<ArpReply> out;
    MutexLock lock(m_);
    if (!conflicts) signal_.clear();
    out.swap(conflicts ? conflicts_ : replies_);
    return out;
  }
  int fd() const { return signal_.fd(); }
  // Wakes a caller waiting on fd() without a reply (the sweep has ended).
  void wake() { signal_.raise(); }

 private:
  Mutex m_;
  std::unordered_map<uint32_t, std::string> first_ GUARDED_BY(m_);
  std::set<std::pair<uint32_t, std::string>> others_ GUARDED_BY(m_);
  std::vector<ArpReply> replies_ GUARDED_BY(m_);
  std::vector<ArpReply> conflicts_ GUARDED_BY(m_);
  platform::ReadySignal signal_;
};

// The addresses to ask, in order: the range without this computer's own.
struct Asks {
  Range range;
  uint32_t own = 0;
};

// Raw ARP from this process, on a thread of its own.
class SocketSweep final : public ArpSweep {
 public:
  SocketSweep(std::unique_ptr<platform::ArpSocket> socket, Asks asks, uint32_t rate,
              const std::atomic<uint64_t>* others)
      : socket_(std::move(socket)),
        asks_(std::move(asks)),
        rate_(rate),
        others_(others),
        limits_(platform::current_wait_limits()) {
    thread_ = std::thread([this] { run(); });
  }
  ~SocketSweep() override {
    stop_ = true;
    thread_.join();
  }
  std::vector<ArpReply> take_replies() override { return heard_.take(false); }
  std::vector<ArpReply> take_conflicts() override { return heard_.take(true); }
  int ready_fd() const override { return heard_.fd(); }
  bool finished() const override { return finished_; }
  uint64_t requests_sent() const override { return sent_.load(std::memory_order_relaxed); }
  bool shares_rate() const override { return others_ != nullptr; }

 private:
  std::atomic<uint64_t> sent_{0};
  void run() {
    platform::WaitScope scope(limits_);
    sweep_arp_socket(
        *socket_, asks_.range, asks_.own, rate_, stop_,
        [this](uint32_t addr, const platform::MacBytes& mac) { heard_.add(addr, platform::mac_text(mac)); }, &sent_,
        others_);
    finished_ = true;
    heard_.wake();  // the caller learns of the end at once, not at its next look
  }

  std::unique_ptr<platform::ArpSocket> socket_;
  Asks asks_;
  uint32_t rate_;
  const std::atomic<uint64_t>* others_;
  platform::WaitLimits limits_;
  Heard heard_;
  std::atomic<bool> stop_{false}, finished_{false};
  std::thread thread_;
};

// Raw ARP through the helper program, read from its output as it comes.
class HelperSweep final : public ArpSweep {
 public:
  HelperSweep(std::unique_ptr<platform::ChildOutput> child, Asks asks, uint32_t rate)
      : child_(std::move(child)),
        asks_(asks),
        rate_(rate),
        reader_(asks.range),
        limits_(platform::current_wait_limits()) {}
  // What the helper wrote while start() watched it begin.
  void take_bytes(const std::string& bytes, bool ended) {
    ended_ = ended;
    absorb(bytes);
  }
  std::vector<ArpReply> take_replies() override {
    if (!ended_ && !stalled_) {
      std::string bytes;
      ended_ = !child_->read_available(&bytes);
      absorb(bytes);
      // A helper that went quiet before its "done" has stopped (or hangs):
      // it is no longer waited for.
      if (!ended_ && !reader_.done() &&
          Clock::now() - seen_ >= std::chrono::milliseconds(kArpHelperSilenceMs))
        stalled_ = true;
    }
    return heard_.take(false);
  }
  std::vector<ArpReply> take_conflicts() override { return heard_.take(true); }
  int ready_fd() const override { return child_->fd(); }
  bool finished() const override { return ended_ || stalled_ || reader_.done() || limits_.ended(); }
  // Ended (killed, crashed) or stalled before it said it was done.
  bool failed() const override { return (ended_ || stalled_) && !reader_.done(); }
  Clock::time_point seen_running() const override { return seen_; }
  uint64_t requests_sent() const override { return reader_.sent(); }
  uint32_t rate_taken() const override { return rate_; }

 private:
  void absorb(const std::string& bytes) {
    if (!bytes.empty()) seen_ = Clock::now();
    for (const ArpHelperReply& r : reader_.feed(bytes))
      if (r.addr != asks_.own) heard_.add(r.addr, r.mac);
  }

  std::unique_ptr<platform::ChildOutput> child_;
  Asks asks_;
  uint32_t rate_;
  ArpHelperReader reader_;
  platform::WaitLimits limits_;
  Heard heard_;
  bool ended_ = false;
  bool stalled_ = false;
  Clock::time_point seen_ = Clock::now();  // when the helper last wrote
};

// The system's own resolution (SendARP), which blocks per address for up to
// a few seconds: a few threads take the addresses in turn at the rate. The
// threads share their state with the sweep and are let go when it is
// dropped, so that the drop never waits for a call of the system's.
class NativeSweep final : public ArpSweep {
 public:
  static constexpr unsigned kThreads = 16;
  NativeSweep(Asks asks, uint32_t rate) : state_(std::make_shared<State>(std::move(asks), rate)) {
    const unsigned n = static_cast<unsigned>(std::min<uint64_t>(kThreads, state_->asks.range.count));
    state_->running = n;
    for (unsigned i = 0; i < n; ++i) std::thread([s = state_] { run(*s); }).detach();
  }
  ~NativeSweep() override { state_->stop = true; }
  std::vector<ArpReply> take_replies() override { return state_->heard.take(false); }
  std::vector<ArpReply> take_conflicts() override { return state_->heard.take(true); }
  int ready_fd() const override { return -1; }
  bool finished() const override { return state_->running == 0; }
  uint32_t rate_taken() const override { return state_->rate; }

 private:
  struct State {
    State(Asks a, uint32_t r)
        : asks(std::move(a)), rate(r), limits(platform::current_wait_limits()), t0(Clock::now()) {}
    Asks asks;
    uint32_t rate;
    platform::WaitLimits limits;
    Clock::time_point t0;
    Heard heard;
    Mutex m;
    uint64_t next GUARDED_BY(m) = 0;
    uint64_t slot GUARDED_BY(m) = 0;
    std::atomic<bool> stop{false};
    std::atomic<unsigned> running{0};
    bool ended() const { return stop || limits.ended(); }
  };

  static void run(State& s) {
    for (;;) {
      uint64_t i = 0, slot = 0;
      {
        MutexLock lock(s.m);
        while (s.next < s.asks.range.count && s.asks.range.at(s.next) == s.asks.own) ++s.next;
        if (s.next >= s.asks.range.count) break;
        i = s.next++;
        slot = s.slot++;
      }
      const auto at = request_time(s.t0, slot, s.rate);
      for (auto now = Clock::now(); now < at && !s.ended(); now = Clock::now())
        std::this_thread::sleep_for(std::min<Clock::duration>(at - now, kSlice));
      if (s.ended()) break;
      const uint32_t addr = s.asks.range.at(i);
      if (auto mac = platform::resolve_mac(addr)) s.heard.add(addr, *mac);
    }
    --s.running;
  }

  std::shared_ptr<State> state_;
};

// How long start() waits for a helper's first line, which it writes once its
// socket is open (one that cannot open it, or refuses its arguments, ends
// without a line). A helper slow to start on a busy computer is waited for;
// one that says nothing in this time is not used.
constexpr auto kHelperStartWatch = std::chrono::seconds(3);

std::unique_ptr<ArpSweep> start_helper(const platform::InterfaceAddress& own, const Range& range, uint32_t rate) {
  const std::string dir = platform::program_dir();
  if (dir.empty()) return nullptr;
  const std::string path = dir + "/" + kArpHelperName;
  if (!platform::is_executable_file(path)) return nullptr;
  auto child = platform::ChildOutput::start(
      {path, "--interface", own.name, "--range", range.key, "--rate", std::to_string(rate)});
  if (!child) return nullptr;
  std::string bytes;
  bool ended = false;
  const auto until = Clock::now() + kHelperStartWatch;
  const platform::WaitLimits limits = platform::current_wait_limits();
  // Until the first line comes: a helper that ends without one did not run,
  // and one that says nothing by the end of the watch is not waited for.
  for (;;) {
    ended = !child->read_available(&bytes);
    if (bytes.find('\n') != std::string::npos) break;
    if (ended || Clock::now() >= until || limits.ended()) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  auto sweep = std::make_unique<HelperSweep>(std::move(child), Asks{range, own.addr}, rate);
  sweep->take_bytes(bytes, ended);
  return sweep;
}

}  // namespace

bool sweep_arp_socket(platform::ArpSocket& socket, const Range& range, uint32_t own, uint32_t rate,
                      const std::atomic<bool>& stop,
                      const std::function<void(uint32_t addr, const platform::MacBytes& mac)>& on_reply,
                      std::atomic<uint64_t>* sent_out, const std::atomic<uint64_t>* others) {
  const platform::WaitLimits limits = platform::current_wait_limits();
  auto drain = [&] {
    while (auto from = socket.next_reply())
      if (range.contains(from->addr) && from->addr != own) on_reply(from->addr, from->mac);
  };
  // Listens until `until` (given the requests sent so far), in slices;
  // false once stopped.
  auto listen_until = [&](const std::function<Clock::time_point()>& until_now) {
    for (;;) {
      if (stop || limits.ended()) return false;
      const auto now = Clock::now();
      const auto until = until_now();
      if (now >= until) return true;
      if (socket.wait(std::min(until, now + kSlice))) drain();
    }
  };
  Clock::time_point t0 = Clock::now();
  uint64_t sent = 0;
  // The next request's slot counts the other requests that share the rate.
  const auto next_slot = [&] {
    const uint64_t taken = sent + (others ? others->load(std::memory_order_relaxed) : 0);
    return request_time(t0, taken, rate);
  };
  // A thread kept from running falls behind its slots; it makes up at most
  // 10 ms of them at once (as a token bucket would), not a burst of all it
  // missed.
  const auto catch_up = std::chrono::milliseconds(10);
  for (uint64_t i = 0; i < range.count; ++i) {
    const uint32_t addr = range.at(i);
    if (addr == own) continue;
    if (!listen_until(next_slot)) return false;
    const auto behind = Clock::now() - next_slot();
    if (behind > catch_up) t0 += behind - catch_up;
    socket.ask(addr);
    ++sent;
    if (sent_out) sent_out->store(sent, std::memory_order_relaxed);
    drain();
  }
  const auto last_wait = Clock::now() + std::chrono::milliseconds(kArpReplyWaitMs);
  const bool whole = listen_until([&] { return last_wait; });
  drain();
  return whole;
}

std::unique_ptr<ArpSweep> ArpSweep::start(const Range& range, uint32_t rate, const std::atomic<uint64_t>* others) {
  if (rate == 0 || range.count == 0) return nullptr;
  const auto own = arp_interface_for(range, platform::ipv4_interfaces());
  if (!own) return nullptr;
  Asks asks{range, own->addr};
  // The forms that cannot see the caller's count take half the rate, but no
  // less than a sweep may be given (the helper refuses less).
  const uint32_t half = others ? std::min(std::max<uint32_t>(rate / 2, kMinSweepRate), rate) : rate;
  if (platform::resolves_mac_natively(own->addr)) return std::make_unique<NativeSweep>(std::move(asks), half);
  if (auto socket = platform::ArpSocket::open(own->name, own->addr))
    return std::make_unique<SocketSweep>(std::move(socket), std::move(asks), rate, others);
  return start_helper(*own, range, half);
}

}  // namespace corvana::netcore
