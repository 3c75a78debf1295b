// The names loop over real sockets on this namespace's loopback: hosts at
// 127.0.0.N answer NetBIOS node status on port 137 and reverse mDNS on port
// 5353 from scripted responders, each after its own delay. One socket asks
// them all at once; each answer must reach its own host's question, a host
// that refuses (no port open) ends early, and a silent one waits out its
// own time without holding the others.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "discovery/craft.hpp"
#include "discovery/host_names.hpp"
#include "discovery/mdns_reverse.hpp"

namespace corvana::discovery {
namespace {

using test::Craft;
using ms = std::chrono::milliseconds;

std::string nb_answer(uint16_t id, const std::string& name) {
  std::string n = name;
  n.resize(15, ' ');
  Craft names;
  names.u8(1).raw(n).u8(0x00).be16(0x0400).raw(std::string("\x02\x00\x00\x00\x00\x09", 6)).zeros(40);
  Craft c;
  c.be16(id).be16(0x8400).be16(0).be16(1).be16(0).be16(0);
  c.u8(32).raw("CKAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA").u8(0);
  c.be16(0x21).be16(1).be32(0).be16(static_cast<unsigned>(names.size())).raw(names.b);
  return c;
}

std::string md_answer(uint16_t id, uint32_t addr, const std::string& target) {
  Craft c;
  c.be16(id).be16(0x8400).be16(0).be16(1).be16(0).be16(0);
  c.name(reverse_name(addr)).be16(12).be16(1).be32(10);
  Craft rdata;
  rdata.name(target);
  c.be16(static_cast<unsigned>(rdata.size())).raw(rdata.b);
  return c;
}

// One scripted port of one host: answers every question after `after`
// (first with a wrong id when `wrong_id_first`), or reads and never answers.
class Responder {
 public:
  Responder(uint32_t addr, uint16_t port, ms after, bool silent, bool wrong_id_first)
      : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(addr);
    sa.sin_port = htons(port);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    timeval tv{0, 50000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    thread_ = std::thread([=, this] {
      char buf[1500];
      while (!halt_) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 2 || silent) continue;
        const uint16_t id = static_cast<uint16_t>((static_cast<uint8_t>(buf[0]) << 8) | static_cast<uint8_t>(buf[1]));
        std::this_thread::sleep_for(after);
        const std::string name = "h" + std::to_string(addr & 0xff);
        const auto answer = [&](uint16_t with) {
          return port == 137 ? nb_answer(with, "HOST" + std::to_string(addr & 0xff)) : md_answer(with, addr, name + ".local");
        };
        if (wrong_id_first) {
          const std::string w = answer(static_cast<uint16_t>(id ^ 0x5a5a));
          ::sendto(fd_, w.data(), w.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
        const std::string a = answer(id);
        ::sendto(fd_, a.data(), a.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
      }
    });
  }
  ~Responder() {
    halt_ = true;
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool bound() const { return bound_; }

 private:
  int fd_;
  bool bound_ = false;
  std::atomic<bool> halt_{false};
  std::thread thread_;
};

TEST(HostNamesLoop, AnswersOfManyHostsReachTheirOwnQuestions) {
  struct Host {
    uint32_t addr;
    int after_ms;      // both ports answer this long after the question
    bool ports_open;   // else the network refuses both questions
    bool silent;       // open ports that never answer
    bool wrong_id_first;
    bool netbios = true;  // port 137 open (else refused: an mDNS-only host)
  };
  const std::vector<Host> hosts = {
      {0x7F000002, 200, true, false, false},  // slow
      {0x7F000003, 0, true, false, false},    // quick
      {0x7F000004, 0, true, true, false},     // silent: waits out its time
      {0x7F000005, 0, false, false, false},   // refused: ends early, empty
      {0x7F000006, 50, true, false, true},    // a stale answer first, then its own
      {0x7F000007, 20, true, false, false, false},  // mDNS only: port 137 refused
  };
  std::vector<std::unique_ptr<Responder>> responders;
  for (const Host& h : hosts)
    if (h.ports_open)
      for (uint16_t port : {uint16_t{137}, uint16_t{5353}}) {
        if (port == 137 && !h.netbios) continue;
        responders.push_back(std::make_unique<Responder>(h.addr, port, ms(h.after_ms), h.silent, h.wrong_id_first));
        ASSERT_TRUE(responders.back()->bound()) << port;
      }

  std::mutex mu;
  std::condition_variable cv;
  std::map<uint32_t, HostNames> heard;
  std::vector<uint32_t> order;
  {
    auto loop = start_host_names_loop(1.0);
    for (const Host& h : hosts)
      loop->ask(h.addr, [&, addr = h.addr](const HostNames& names) {
        std::lock_guard<std::mutex> lock(mu);
        heard[addr] = names;
        order.push_back(addr);
        cv.notify_all();
      });
    std::unique_lock<std::mutex> lock(mu);
    cv.wait_for(lock, std::chrono::seconds(5), [&] { return order.size() == hosts.size(); });
  }
  ASSERT_EQ(order.size(), hosts.size());
  for (const Host& h : hosts) {
    SCOPED_TRACE(h.addr & 0xff);
    const HostNames& n = heard[h.addr];
    if (!h.ports_open || h.silent) {
      EXPECT_EQ(n.netbios, "");
      EXPECT_EQ(n.mdns, "");
      continue;
    }
    EXPECT_EQ(n.netbios, h.netbios ? "HOST" + std::to_string(h.addr & 0xff) : "");
    EXPECT_EQ(n.mdns, "h" + std::to_string(h.addr & 0xff) + ".local");
    EXPECT_EQ(n.mac, h.netbios ? "02:00:00:00:00:09" : "");
  }
  // The silent host answered last, though asked before two others; the
  // refused one did not wait for its time.
  EXPECT_EQ(order.back(), 0x7F000004u);
  EXPECT_LT(std::find(order.begin(), order.end(), 0x7F000005u), std::find(order.begin(), order.end(), 0x7F000002u));

  // A loop that is ended answers its open questions at once, with nothing.
  std::atomic<int> answered{0};
  {
    auto loop = start_host_names_loop(30.0);
    loop->ask(0x7F000004, [&](const HostNames& names) { answered += names.netbios.empty() ? 1 : 100; });
  }
  EXPECT_EQ(answered, 1);
}

}  // namespace
}  // namespace corvana::discovery
