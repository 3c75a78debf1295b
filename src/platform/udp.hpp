// UdpSocket: one IPv4 UDP socket with the options the discovery listeners use
// (address reuse, broadcast, multicast membership and TTL, a receive time-out),
// binding to a given or an ephemeral port on all local addresses, and sending
// and receiving datagrams with the peer's address.
//
// Each call answers whether it worked; the socket stays usable after a failed
// option or send. The socket is closed by close() or the destructor, whichever
// comes first; a failure to close is ignored.
//
// Threads: one socket belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvana::platform {

class UdpSocket {
 public:
  UdpSocket() = default;  // not open
  ~UdpSocket();
  UdpSocket(UdpSocket&& other) noexcept;
  UdpSocket& operator=(UdpSocket&& other) noexcept;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Creates the socket; false when the system refuses one.
  [[nodiscard]] bool open();
  void close();

  // Socket options; each gives false when the system refuses it.
  [[nodiscard]] bool set_reuse_address(bool on);
  [[nodiscard]] bool set_broadcast(bool on);
  [[nodiscard]] bool set_multicast_ttl(int ttl);
  [[nodiscard]] bool set_receive_timeout(double seconds);
  // Joins the multicast group (host order) on the interface the system picks.
  [[nodiscard]] bool join_group(uint32_t group);

  // Binds to 0.0.0.0:port; port 0 lets the system pick a free port.
  [[nodiscard]] bool bind(uint16_t port);
  // The bound local port, 0 when unbound or unknown.
  uint16_t local_port() const;

  // Sends the whole datagram to addr:port (host order); false when it did not go out.
  [[nodiscard]] bool send_to(const void* data, size_t size, uint32_t addr, uint16_t port);

  enum class RecvStatus { kOk, kTimeout, kError };
  struct Received {
    RecvStatus status = RecvStatus::kError;
    size_t size = 0;         // bytes stored in the buffer
    bool truncated = false;  // the datagram was longer than the buffer; its tail is lost
    uint32_t sender = 0;     // host order
    uint16_t sender_port = 0;
  };
  // Waits for one datagram (up to the receive time-out, if one is set) and
  // stores at most `capacity` bytes of it. A datagram longer than the buffer is
  // delivered cut to the buffer's size with `truncated` set, not as a failure.
  Received receive_from(void* buffer, size_t capacity);

 private:
  int fd_ = -1;
};

}  // namespace corvana::platform
