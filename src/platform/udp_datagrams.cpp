// The UDP sockets of one request (udp_query.hpp) and of many questions
// (udp_shared.hpp): sending a datagram and waiting for the next one, written
// once over the per-system shim (socket_shim.hpp).
#include <algorithm>
#include <string>
#include <string_view>

#include "platform/socket_core.hpp"
#include "platform/udp_query.hpp"
#include "platform/udp_shared.hpp"

namespace corvana::platform {
namespace {

using internal::Handle;
using internal::kNoHandle;
using shim::Failure;

// An IPv4 UDP socket of the socket budget that hears the network's refusals
// as `how` says; kNoHandle when none can be had.
Handle open_udp(shim::Refusals how) {
  const shim::Kind udp = shim::nonblocking_udp();
  internal::BudgetSocket sock(udp.type, udp.protocol);
  if (sock.get() == kNoHandle) return kNoHandle;
  shim::hear_refusals(sock.get(), how);
  return sock.release();
}

// One datagram to addr:port; true when all of it went out. A refusal of an
// earlier datagram still pending on the socket fails a send once before
// anything is sent; with `past_refusals` the datagram is sent again then, a
// few times at most, else the send fails.
bool send_one(Handle h, uint32_t addr, uint16_t port, std::string_view datagram, bool past_refusals) {
  if (datagram.size() > 65535) return false;  // no IPv4 datagram is longer
  for (int refused = 0;;) {
    const long n = shim::send_datagram(h, addr, port, datagram.data(), datagram.size());
    if (n >= 0) return static_cast<size_t>(n) == datagram.size();
    const Failure f = shim::datagram_failure(shim::last_error());
    if (f == Failure::kInterrupted) continue;
    if (f != Failure::kRefusedEarlier || !past_refusals || ++refused > 4) return false;
  }
}

struct In {
  enum class Kind { kDatagram, kRefused, kTimeout, kError } kind = Kind::kError;
  std::string bytes;
  uint32_t addr = 0;
  uint16_t port = 0;
};

// Waits until the deadline (within the thread's wait limits) for the next
// datagram, cut to max bytes. With `queued`, each turn first reads a queued
// refusal (which then ends the wait, with the refused datagram's address),
// and a refusal reported by a call is passed over (it is in the queue too);
// without, a refusal reported by a call ends the wait as kRefused.
In receive_one(Handle h, size_t max, internal::Clock::time_point deadline, bool queued) {
  In in;
  std::string buf(max == 0 ? 1 : max, '\0');
  for (;;) {
    if (queued && shim::queued_refusal(h, &in.addr, &in.port)) {
      in.kind = In::Kind::kRefused;
      return in;
    }
    const long n = shim::receive_datagram(h, buf.data(), buf.size(), &in.addr, &in.port);
    if (n >= 0) {
      buf.resize(std::min(static_cast<size_t>(n), max));
      in.kind = In::Kind::kDatagram;
      in.bytes = std::move(buf);
      return in;
    }
    const Failure f = shim::datagram_failure(shim::last_error());
    if (f == Failure::kInterrupted || (f == Failure::kRefusedEarlier && queued)) continue;
    if (f != Failure::kWouldBlock) {
      in.kind = f == Failure::kRefusedEarlier ? In::Kind::kRefused : In::Kind::kError;
      return in;
    }
    const internal::Ready ready = internal::wait_socket(h, shim::readable_events(), deadline);
    if (ready != internal::Ready::kReady) {
      in.kind = ready == internal::Ready::kTimeout ? In::Kind::kTimeout : In::Kind::kError;
      return in;
    }
  }
}

}  // namespace

std::unique_ptr<UdpQuery> UdpQuery::open() {
  // A refusal of the datagram sent ends the next receive at once instead of
  // after the time-out.
  const Handle h = open_udp(shim::Refusals::kNextCall);
  if (h == kNoHandle) return nullptr;
  return std::unique_ptr<UdpQuery>(new UdpQuery(shim::to_int(h)));
}

UdpQuery::~UdpQuery() { internal::close_budget_socket(shim::from_int(fd_)); }

bool UdpQuery::send_to(uint32_t addr, uint16_t port, std::string_view datagram) {
  return send_one(shim::from_int(fd_), addr, port, datagram, false);
}

UdpQuery::Datagram UdpQuery::receive(size_t max, double timeout_s) {
  In in = receive_one(shim::from_int(fd_), max, internal::deadline_after(timeout_s), false);
  Datagram d;
  switch (in.kind) {
    case In::Kind::kDatagram:
      d.status = IoStatus::kOk;
      d.bytes = std::move(in.bytes);
      d.from = in.addr;
      break;
    case In::Kind::kTimeout: d.status = IoStatus::kTimeout; break;
    default: d.status = IoStatus::kError; break;  // a refusal of the datagram sent, or a failure
  }
  return d;
}

std::unique_ptr<UdpSharedSocket> UdpSharedSocket::open() {
  const Handle h = open_udp(shim::Refusals::kQueued);
  if (h == kNoHandle) return nullptr;
  return std::unique_ptr<UdpSharedSocket>(new UdpSharedSocket(shim::to_int(h)));
}

UdpSharedSocket::~UdpSharedSocket() { internal::close_budget_socket(shim::from_int(fd_)); }

bool UdpSharedSocket::send_to(uint32_t addr, uint16_t port, std::string_view datagram) {
  return send_one(shim::from_int(fd_), addr, port, datagram, true);
}

UdpSharedSocket::Received UdpSharedSocket::receive(size_t max, double timeout_s) {
  In in = receive_one(shim::from_int(fd_), max, internal::deadline_after(timeout_s), true);
  Received r;
  r.addr = in.addr;
  r.port = in.port;
  r.bytes = std::move(in.bytes);
  switch (in.kind) {
    case In::Kind::kDatagram: r.kind = Received::Kind::kDatagram; break;
    case In::Kind::kRefused: r.kind = Received::Kind::kRefused; break;
    case In::Kind::kTimeout: r.kind = Received::Kind::kTimeout; break;
    case In::Kind::kError: r.kind = Received::Kind::kError; break;
  }
  return r;
}

}  // namespace corvana::platform
