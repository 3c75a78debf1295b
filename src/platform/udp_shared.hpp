// A UDP socket that many questions to many hosts share: one ephemeral port,
// datagrams out to any address, datagrams in with their sender's address and
// port, and the network's refusals of earlier datagrams (an ICMP port or host
// unreachable) reported with the address and port they were sent to, so that
// the caller can end the wait of that one question and go on with the rest.
// Where the system cannot tell which datagram was refused (Windows), refusals
// are not reported: every question then waits out its own time.
//
// Any thread may open one. send_to may be called from several threads at
// once; receive from one thread at a time. Nothing here throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace corvana::platform {

class UdpSharedSocket {
 public:
  // A new IPv4 UDP socket (of the socket budget); nullptr when it cannot be opened.
  static std::unique_ptr<UdpSharedSocket> open();

  ~UdpSharedSocket();  // closes the socket
  UdpSharedSocket(const UdpSharedSocket&) = delete;
  UdpSharedSocket& operator=(const UdpSharedSocket&) = delete;

  // Sends one datagram to addr:port (host order); false when the system refuses it.
  // A refusal still pending for an earlier datagram does not fail this one.
  bool send_to(uint32_t addr, uint16_t port, std::string_view datagram);

  struct Received {
    enum class Kind {
      kDatagram,  // `bytes` came from addr:port
      kRefused,   // the network refused a datagram sent to addr:port
      kTimeout,   // nothing within the time-out (or the thread's wait limits ended)
      kError,     // the socket failed
    };
    Kind kind = Kind::kError;
    std::string bytes;  // kDatagram: cut to the receive's `max` bytes
    uint32_t addr = 0;  // host order
    uint16_t port = 0;
  };
  // Waits at most timeout_s seconds (within the thread's wait limits) for the
  // next datagram or refusal.
  Received receive(size_t max, double timeout_s);

 private:
  explicit UdpSharedSocket(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace corvana::platform
