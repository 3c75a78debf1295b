// The names loop: the questions of many hosts from one socket, answered on
// one thread. A question is sent by the thread that asks (a datagram to a
// non-blocking socket) and waits in `open_` until its answers, a refusal or
// its deadline; the loop's receive never waits past the earliest deadline,
// which is the oldest question's since every question waits as long.
#include <atomic>
#include <chrono>
#include <list>
#include <optional>
#include <random>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "discovery/host_names.hpp"
#include "discovery/mdns_reverse.hpp"
#include "discovery/names_questions.hpp"
#include "discovery/netbios.hpp"
#include "platform/platform.hpp"
#include "platform/udp_shared.hpp"
#include "util/mutex.hpp"

namespace corvana::discovery {

namespace {

using namespace names_questions;

using Clock = std::chrono::steady_clock;

class HostNamesLoop final : public HostNamesAsker {
 public:
  explicit HostNamesLoop(double wait_s)
      : wait_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wait_s > 0 ? wait_s : 0))),
        socket_(platform::UdpSharedSocket::open()) {
    thread_ = std::thread([this] { run(); });
  }

  ~HostNamesLoop() override {
    halt_ = true;
    {
      MutexLock lock(mu_);
      cv_.notify_all();
    }
    thread_.join();
  }

  void ask(uint32_t addr, Answer answer) override {
    Question q;
    q.addr = addr;
    q.nb_id = random_id();
    q.md_id = random_id();
    q.deadline = Clock::now() + wait_;
    q.answer = std::move(answer);
    // Sent under the lock that matching takes: an answer quicker than this
    // thread (a host on the same link answers in well under a millisecond)
    // still finds its question open. Two datagrams to a non-blocking socket.
    MutexLock lock(mu_);
    q.nb_open = socket_ && socket_->send_to(addr, kNetbiosPort, netbios_status_query(q.nb_id));
    q.md_open = socket_ && socket_->send_to(addr, kMdnsPort, mdns_reverse_query(q.md_id, addr));
    const auto it = open_.insert(open_.end(), std::move(q));
    by_addr_.emplace(addr, it);
    cv_.notify_all();
  }

 private:
  struct Question {
    uint32_t addr = 0;
    uint16_t nb_id = 0, md_id = 0;
    bool nb_open = false, md_open = false;  // still waiting for that answer
    Clock::time_point deadline;
    HostNames heard;
    Answer answer;
  };
  using Open = std::list<Question>;

  void run() {
    const platform::WaitScope scope({&halt_});
    for (;;) {
      std::vector<Question> done;
      Clock::duration left{};
      bool idle = false;
      {
        MutexLock lock(mu_);
        while (open_.empty() && !halt_) cv_.wait(mu_);
        const auto now = Clock::now();
        for (auto it = open_.begin(); it != open_.end();) {
          if (halt_ || it->deadline <= now || (!it->nb_open && !it->md_open)) {
            forget(it);
            done.push_back(std::move(*it));
            it = open_.erase(it);
          } else {
            ++it;
          }
        }
        if (!open_.empty()) left = open_.front().deadline - now;
        idle = open_.empty();
      }
      for (Question& q : done) give(q);
      if (halt_) {
        MutexLock lock(mu_);
        if (open_.empty()) return;
        continue;
      }
      if (idle) continue;
      receive(std::chrono::duration<double>(left).count());
    }
  }

  // Takes one datagram or refusal into its question.
  void receive(double seconds) {
    if (!socket_) {
      // Nothing to wait for: every question ends at its deadline with nothing.
      MutexLock lock(mu_);
      if (!halt_)
        cv_.wait_until(mu_, Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(seconds)));
      return;
    }
    const platform::UdpSharedSocket::Received r = socket_->receive(kAnswerMax, seconds);
    using Kind = platform::UdpSharedSocket::Received::Kind;
    if (r.kind == Kind::kTimeout) return;
    if (r.kind == Kind::kError) {
      // A failed socket hears nothing more: the open questions end with
      // what they have (the next pass).
      MutexLock lock(mu_);
      for (Question& q : open_) q.nb_open = q.md_open = false;
      return;
    }
    // Parsed outside the lock; matched under it.
    std::optional<NetbiosStatus> status;
    if (r.kind == Kind::kDatagram) status = parse_netbios_status(r.bytes);
    MutexLock lock(mu_);
    const auto [first, last] = by_addr_.equal_range(r.addr);
    for (auto m = first; m != last; ++m) {
      Question& q = *m->second;
      if (r.kind == Kind::kRefused) {
        if (r.port == kNetbiosPort) q.nb_open = false;
        if (r.port == kMdnsPort) q.md_open = false;
        continue;
      }
      if (q.nb_open && status && status->id == q.nb_id) {
        q.heard.netbios = status->name;
        q.heard.workgroup = status->workgroup;
        q.heard.mac = status->mac;
        q.nb_open = false;
        return;
      }
      if (q.md_open && r.port != kNetbiosPort) {
        if (const auto name = parse_mdns_reverse_answer(r.bytes, q.md_id, q.addr)) {
          q.heard.mdns = *name;
          q.md_open = false;
          return;
        }
      }
    }
  }

  void forget(Open::iterator it) REQUIRES(mu_) {
    const auto [first, last] = by_addr_.equal_range(it->addr);
    for (auto m = first; m != last; ++m)
      if (m->second == it) {
        by_addr_.erase(m);
        return;
      }
  }

  static void give(Question& q) {
    try {
      if (q.answer) q.answer(q.heard);
    } catch (...) {
      // An answer that fails is the asker's caller's; the loop goes on.
    }
  }

  const Clock::duration wait_;
  const std::unique_ptr<platform::UdpSharedSocket> socket_;
  std::atomic<bool> halt_{false};
  Mutex mu_;
  CondVar cv_;
  // In ask order, which is deadline order.
  Open open_ GUARDED_BY(mu_);
  std::unordered_multimap<uint32_t, Open::iterator> by_addr_ GUARDED_BY(mu_);
  std::thread thread_;
};

}  // namespace

std::unique_ptr<HostNamesAsker> start_host_names_loop(double wait_s) {
  return std::make_unique<HostNamesLoop>(wait_s);
}

}  // namespace corvana::discovery
