// A UDP socket for one request and its answer (the SNMP query): a fresh
// socket on an ephemeral port, one datagram out, datagrams in with the address
// they came from, so that the caller can skip those of other hosts.
//
// Errors that the network reports for the datagram sent (an ICMP port or host
// unreachable) end the next receive with kError instead of a time-out.
//
// Any thread may open one; each is used by one thread at a time. Nothing here
// throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/stream.hpp"

namespace corvana::platform {

class UdpQuery {
 public:
  // A new IPv4 UDP socket; nullptr when it cannot be opened.
  static std::unique_ptr<UdpQuery> open();

  ~UdpQuery();  // closes the socket
  UdpQuery(const UdpQuery&) = delete;
  UdpQuery& operator=(const UdpQuery&) = delete;

  // Sends one datagram to addr:port (host order); false when the system refuses it.
  bool send_to(uint32_t addr, uint16_t port, std::string_view datagram);

  struct Datagram {
    IoStatus status = IoStatus::kError;  // kOk, kTimeout or kError
    std::string bytes;                   // kOk: the datagram, cut to max bytes
    uint32_t from = 0;                   // kOk: the sender's address, host order
  };
  // Waits at most timeout_s seconds for the next datagram from anyone.
  Datagram receive(size_t max, double timeout_s);

 private:
  explicit UdpQuery(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace corvana::platform
