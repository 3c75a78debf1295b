// The ICMP echo on the wire, shared by the blocking echo check (icmp.cpp) and
// the liveness probes polled together (probes.cpp): the socket, the request,
// matching a reply to its request, and the ICMP errors that IP_RECVERR puts
// in the socket's error queue. Internal to the Linux form of the platform layer.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.hpp"

namespace corvana::platform::posix {

// kDatagram: the unprivileged ICMP datagram socket (the kernel owns the
// identifier and gives the socket only the replies to its own requests);
// kRaw: a raw ICMP socket (sees every echo reply; the identifier tells ours);
// kCommand: neither could be opened.
enum class EchoMode { kDatagram, kRaw, kCommand };

// Opens a close-on-exec echo socket, datagram where the system allows it,
// else raw, with large buffers and IP_RECVERR; -1 (and kCommand) when neither
// can be had. `nonblocking` adds O_NONBLOCK.
int open_echo_socket(EchoMode* mode, bool nonblocking = false);

// An identifier for the requests of a raw socket: the process's own for the
// first call, a different one for each later call, so that two raw sockets
// of one process never take each other's replies.
uint16_t echo_ident();

inline constexpr size_t kEchoRequestSize = 8 + 24;
// An echo request with the identifier and sequence number, checksum set.
void echo_request(uint16_t ident, uint16_t seq, unsigned char* pkt);

// The sequence number of an echo reply read from the socket (a raw socket's
// datagram starts with the IP header); false for anything else, or a reply to
// another identifier on a raw socket.
bool echo_reply_seq(const unsigned char* buf, size_t n, EchoMode mode, uint16_t ident, uint16_t* seq);

// Sends the request without waiting: 0 when it went out, the system's error
// when it refused it (tried three times: with IP_RECVERR an ICMP error about
// an earlier request is reported once by the next call instead), -1 for want
// of buffer space (requests still waiting for ARP hold it; try again later).
int send_echo(int fd, const unsigned char* pkt, size_t size, const sockaddr_in& to);

// One ICMP error about one of our requests, from the socket's error queue.
struct EchoError {
  uint16_t seq = 0;
  uint32_t target = 0;  // the request's destination
  EchoRefusal refusal;
};
// The next such error in the queue (others are read and skipped); nothing
// once the queue is empty. *read counts every entry read.
std::optional<EchoError> read_echo_error(int fd, EchoMode mode, uint16_t ident, int* read);

// The output of the system's `ping -n -c 1` for one request: true when it
// shows a reply ("ttl=" in either case), with *rtt_ms from its "time=" (0
// where it gives none).
bool ping_reply(const std::string& out, double* rtt_ms);

// The symbolic name of a send error, e.g. "EACCES".
std::string errno_name(int err);

}  // namespace corvana::platform::posix
