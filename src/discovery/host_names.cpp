#include "discovery/host_names.hpp"

#include <chrono>
#include <random>

#include "discovery/mdns_reverse.hpp"
#include "discovery/names_questions.hpp"
#include "discovery/netbios.hpp"
#include "platform/platform.hpp"
#include "platform/udp_query.hpp"

namespace corvana::discovery {

namespace {

using namespace names_questions;

using Clock = std::chrono::steady_clock;

double seconds_left(Clock::time_point deadline) {
  return std::chrono::duration<double>(deadline - Clock::now()).count();
}

// Receives until `accept` takes a datagram from `addr`, an error ends the
// wait (a port unreachable), or the deadline passes.
template <typename Accept>
void wait_answer(platform::UdpQuery& sock, uint32_t addr, Clock::time_point deadline, Accept accept) {
  for (;;) {
    const double left = seconds_left(deadline);
    if (left <= 0) return;
    const platform::UdpQuery::Datagram d = sock.receive(kAnswerMax, left);
    if (d.status != platform::IoStatus::kOk) return;
    if (d.from == addr && accept(d.bytes)) return;
  }
}

}  // namespace

HostNames ask_host_names(const std::string& ip, double wait_s) {
  HostNames out;
  try {
    const auto addr = platform::parse_ipv4(ip);
    if (!addr) return out;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wait_s > 0 ? wait_s : 0));
    const uint16_t nb_id = random_id();
    const uint16_t md_id = random_id();
    auto nb = platform::UdpQuery::open();
    auto md = platform::UdpQuery::open();
    const bool nb_sent = nb && nb->send_to(*addr, kNetbiosPort, netbios_status_query(nb_id));
    const bool md_sent = md && md->send_to(*addr, kMdnsPort, mdns_reverse_query(md_id, *addr));
    // Both questions are out; the answers wait in their sockets' queues, so
    // one wait after the other costs no more than the longer of the two.
    if (nb_sent)
      wait_answer(*nb, *addr, deadline, [&](const std::string& bytes) {
        const auto st = parse_netbios_status(bytes);
        if (!st || st->id != nb_id) return false;
        out.netbios = st->name;
        out.workgroup = st->workgroup;
        out.mac = st->mac;
        return true;
      });
    if (md_sent)
      wait_answer(*md, *addr, deadline, [&](const std::string& bytes) {
        const auto name = parse_mdns_reverse_answer(bytes, md_id, *addr);
        if (!name) return false;
        out.mdns = *name;
        return true;
      });
  } catch (...) {
    return HostNames{};
  }
  return out;
}

}  // namespace corvana::discovery
