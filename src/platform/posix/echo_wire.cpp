/*
 * Builds, sends and reads ICMP echo traffic for the Linux platform layer. open_echo_socket picks a
 * datagram or raw ICMP socket, and the mode it reports decides how echo_reply_seq and
 * read_echo_error parse and filter what comes back. Requests carry an identifier from echo_ident,
 * whose call counter is shared by the whole process, and a sequence number that replies and queued
 * ICMP errors are matched by. ping_reply reads the text of the ping command.
 */
#include "platform/posix/echo_wire.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#ifndef ICMP_ECHO
#define ICMP_ECHO 8
#endif

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace corvana::platform::posix {
namespace {

// The Internet checksum: big-endian 16-bit words summed, an odd last byte padded with a zero low
// byte, carries folded back, then inverted. The four bytes 08 00 00 00 sum to 0x0800, giving
// 0xF7FF.
uint16_t checksum(const unsigned char* data, size_t len) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < len; i += 2) sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
  if (len & 1) sum += static_cast<uint32_t>(data[len - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

}  // namespace

std::string errno_name(int err) {
  static const std::pair<int, const char*> kNames[] = {
      {EPERM, "EPERM"},           {EACCES, "EACCES"},           {ENETUNREACH, "ENETUNREACH"},
      {EHOSTUNREACH, "EHOSTUNREACH"}, {ENETDOWN, "ENETDOWN"},   {EHOSTDOWN, "EHOSTDOWN"},
      {EINVAL, "EINVAL"},         {EADDRNOTAVAIL, "EADDRNOTAVAIL"}, {EMSGSIZE, "EMSGSIZE"},
      {ECONNREFUSED, "ECONNREFUSED"}, {ENOBUFS, "ENOBUFS"}};
  // A value not in the table, such as 999, gives "errno 999".
  for (const auto& [value, name] : kNames)
    if (value == err) return name;
  return "errno " + std::to_string(err);
}

int open_echo_socket(EchoMode* mode, bool nonblocking) {
  const int flags = SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0);
  int fd = ::socket(AF_INET, SOCK_DGRAM | flags, IPPROTO_ICMP);
  *mode = EchoMode::kCommand;
  if (fd >= 0) {
    *mode = EchoMode::kDatagram;
  } else {
    fd = ::socket(AF_INET, SOCK_RAW | flags, IPPROTO_ICMP);
    if (fd < 0) return -1;
    *mode = EchoMode::kRaw;
    // Only echo replies reach this socket.
    icmp_filter filter{};
    // A set bit blocks that ICMP type, so every bit but the echo reply's is set; a failing
    // setsockopt is ignored.
    filter.data = ~(1U << ICMP_ECHOREPLY);
    ::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
  }
  int size = 1 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  // A request to an address that has not answered ARP yet waits in the
  // kernel, charged to this socket, until the address resolves or fails
  // (about 3 s). A sweep lets hundreds wait at once; with the default
  // buffer the requests after about 550 of them fail to send. Beyond the
  // system's limit only with the privilege to override it.
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0)
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  // IP_RECVERR puts ICMP errors about sent requests in the error queue that read_echo_error reads.
  const int on = 1;
  ::setsockopt(fd, SOL_IP, IP_RECVERR, &on, sizeof on);
  return fd;
}

uint16_t echo_ident() {
  static std::atomic<uint16_t> calls{0};
  // Steps of 0x4000 in 16 bits: process id 1000 gives 1000, then 17384, then 33768.
  return static_cast<uint16_t>((::getpid() + 0x4000 * calls++) & 0xFFFF);
}

void echo_request(uint16_t ident, uint16_t seq, unsigned char* pkt) {
  // pkt must hold kEchoRequestSize (32) bytes. Type at 0, code 0, checksum at 2..3, identifier at
  // 4..5 and sequence at 6..7 big-endian, 24 payload bytes from 8; the checksum field stays zero
  // while the sum is taken.
  std::memset(pkt, 0, kEchoRequestSize);
  pkt[0] = ICMP_ECHO;
  pkt[4] = static_cast<unsigned char>(ident >> 8);
  pkt[5] = static_cast<unsigned char>(ident & 0xFF);
  pkt[6] = static_cast<unsigned char>(seq >> 8);
  pkt[7] = static_cast<unsigned char>(seq & 0xFF);
  std::memcpy(pkt + 8, "corvana echo request....", 24);
  const uint16_t sum = checksum(pkt, kEchoRequestSize);
  pkt[2] = static_cast<unsigned char>(sum >> 8);
  pkt[3] = static_cast<unsigned char>(sum & 0xFF);
}

bool echo_reply_seq(const unsigned char* buf, size_t n, EchoMode mode, uint16_t ident, uint16_t* seq) {
  size_t off = 0;
  if (mode == EchoMode::kRaw) {
    if (n < 20) return false;
    // The low nibble of the IP header counts 32-bit words: 0x45 puts the ICMP header at 20.
    off = static_cast<size_t>(buf[0] & 0x0F) * 4;
  }
  if (n < off + 8) return false;
  const unsigned char* icmp = buf + off;
  if (icmp[0] != ICMP_ECHOREPLY) return false;
  const uint16_t id = static_cast<uint16_t>(icmp[4] << 8 | icmp[5]);
  // The kernel owns the identifier of datagram sockets and filters by it.
  if (mode == EchoMode::kRaw && id != ident) return false;
  *seq = static_cast<uint16_t>(icmp[6] << 8 | icmp[7]);
  return true;
}

int send_echo(int fd, const unsigned char* pkt, size_t size, const sockaddr_in& to) {
  constexpr int kRefusalTries = 3;
  int refusals = 0;
  for (;;) {
    if (::sendto(fd, pkt, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) >= 0) return 0;
    const int err = errno;
    if (err == EINTR) continue;
    // Buffer shortage returns -1 at once, EINTR retries without counting, and any other error is
    // returned on its third occurrence.
    if (err == ENOBUFS || err == EAGAIN) return -1;
    if (++refusals < kRefusalTries) continue;
    return err;
  }
}

std::optional<EchoError> read_echo_error(int fd, EchoMode mode, uint16_t ident, int* read) {
  for (;;) {
    unsigned char data[64];
    alignas(cmsghdr) unsigned char control[256];
    sockaddr_in target{};
    iovec iov{data, sizeof data};
    msghdr msg{};
    msg.msg_name = &target;
    msg.msg_namelen = sizeof target;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // MSG_DONTWAIT makes an empty error queue fail at once, which ends the search with nothing.
    const ssize_t n = ::recvmsg(fd, &msg, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (n < 0) return std::nullopt;
    ++*read;
    const sock_extended_err* ee = nullptr;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
      if (c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR)
        ee = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
    // Entries not from ICMP, or without IP_RECVERR data, are counted in *read and skipped.
    if (!ee || ee->ee_origin != SO_EE_ORIGIN_ICMP) continue;
    // The data is the request the error is about, from its ICMP header on.
    if (n < 8 || data[0] != ICMP_ECHO) continue;
    const uint16_t id = static_cast<uint16_t>(data[4] << 8 | data[5]);
    if (mode == EchoMode::kRaw && id != ident) continue;
    EchoError e;
    e.seq = static_cast<uint16_t>(data[6] << 8 | data[7]);
    e.target = ntohl(target.sin_addr.s_addr);
    e.refusal.kind = EchoRefusal::Kind::kIcmp;
    e.refusal.icmp_type = ee->ee_type;
    e.refusal.icmp_code = ee->ee_code;
    sockaddr_in offender{};
    // The offender is the sender of the ICMP error; from is set only when it is an IPv4 address.
    std::memcpy(&offender, SO_EE_OFFENDER(ee), sizeof offender);
    if (offender.sin_family == AF_INET) e.refusal.from = ntohl(offender.sin_addr.s_addr);
    return e;
  }
}

bool ping_reply(const std::string& out, double* rtt_ms) {
  *rtt_ms = 0;
  std::string upper = out;
  // Only "TTL=" is matched in any case; "time=" must be lower case. "time=0.42 ms" gives 0.42, and
  // a value of 0 or less leaves 0.
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (upper.find("TTL=") == std::string::npos) return false;
  if (const size_t at = out.find("time="); at != std::string::npos) {
    const double ms = std::strtod(out.c_str() + at + 5, nullptr);
    if (ms > 0) *rtt_ms = ms;
  }
  return true;
}

}  // namespace corvana::platform::posix
