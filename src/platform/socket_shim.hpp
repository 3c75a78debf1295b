// The per-system half of the socket algorithms (socket_core.hpp): the few
// calls that differ between Linux and Windows, each defined once by
// posix/socket_shim.cpp and windows/socket_shim_win.cpp. A call here does one
// system step and maps its result; it never waits longer than it is told and
// never loops. Everything that decides (how long, how often, what a result
// means for the caller) is in socket_core.cpp, written once.
//
// Internal to the platform layer. No system header is included here, so the
// shared algorithms and their tests compile alike on both systems. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvana::platform::shim {

// A socket as the system knows it: a descriptor on Linux, a SOCKET (a kernel
// handle) on Windows.
#ifdef _WIN32
using Handle = std::uintptr_t;
inline constexpr Handle kNoHandle = ~Handle{0};  // INVALID_SOCKET
#else
using Handle = int;
inline constexpr Handle kNoHandle = -1;
#endif

// The classes of the shared headers (TcpConnection, UdpSocket) keep a socket
// in an int. On Windows a SOCKET fits: Windows keeps handles within 32 bits
// (so that 32-bit and 64-bit processes can share them); kNoHandle is -1.
int to_int(Handle h);
Handle from_int(int fd);

// The system's code for the calling thread's last failed socket call (errno,
// WSAGetLastError()).
int last_error();
// The code says the process or the system has no descriptor, handle or
// buffer space to spare now (it may have later).
bool out_of_sockets(int err);

// An IPv4 socket of the system's type and protocol values, never inherited by
// a program this process starts; kNoHandle on failure (last_error says why).
// On Windows Winsock is started first and the socket is always non-blocking;
// on Linux the type says (SOCK_NONBLOCK).
Handle open_socket(int type, int protocol);
void close_socket(Handle h);
// The type and protocol of a TCP socket whose connect does not block.
struct Kind {
  int type;
  int protocol;
};
Kind nonblocking_tcp();
// The type and protocol of a UDP socket whose calls do not block.
Kind nonblocking_udp();

// One wait of at most ms milliseconds for the system's poll events on one
// socket: > 0 ready (or an error or hang-up, which the next call reports),
// 0 nothing yet (also when a signal cut the wait short), < 0 failure.
int poll_one(Handle h, short events, int ms);
// The poll events of a socket with something to read (POLLIN).
short readable_events();

// A non-blocking connect's stages. start_connect starts it (Windows first
// fits its SYN retransmissions to the time-out); finished_connect reads the
// outcome of one that wait_connects reported.
enum class Attempt { kEstablished, kPending, kRefused, kFailed };
Attempt start_connect(Handle h, uint32_t addr, uint16_t port, double timeout_s);
Attempt finished_connect(Handle h);
// The most connects one wait_connects call can watch (select's set on
// Windows; no limit on Linux).
size_t max_connects_waited();
// One wait of at most ms milliseconds for pending connects (kNoHandle entries
// are skipped; at least one must be there): > 0 when some finished (their
// ready entries set, the others cleared), 0 none yet, < 0 failure.
int wait_connects(const Handle* hs, size_t n, bool* ready, int ms);

// One datagram out to addr:port (host order) without waiting: the bytes
// sent, or -1 (last_error says why; a signal is kInterrupted).
long send_datagram(Handle h, uint32_t addr, uint16_t port, const char* data, size_t n);
// One datagram in without waiting, cut to cap bytes (cap > 0): its length,
// with its sender's address and port (host order); or -1 (last_error).
long receive_datagram(Handle h, char* buf, size_t cap, uint32_t* addr, uint16_t* port);
// What a failed datagram call's code means for its caller.
enum class Failure {
  kInterrupted,     // a signal: call again
  kWouldBlock,      // nothing now: wait for the socket
  kRefusedEarlier,  // the network refused an earlier datagram (the call did nothing)
  kOther,
};
Failure datagram_failure(int err);
// How the network's refusals of datagrams (ICMP unreachable) reach a UDP
// socket. kNextCall: as a failure of the next call (kRefusedEarlier), the
// datagram unnamed. kQueued: each with the address and port of the datagram
// refused, read with queued_refusal, where the system can tell which
// datagram it was (Linux); where it cannot (Windows), none are reported.
enum class Refusals { kNextCall, kQueued };
void hear_refusals(Handle h, Refusals how);
// The next queued refusal (kQueued): true with the refused datagram's
// address and port; false when there is none (always, where none are queued).
bool queued_refusal(Handle h, uint32_t* addr, uint16_t* port);

// Socket options; each false when the system refuses it.
enum class Option { kReuseAddress, kBroadcast, kMulticastTtl };
bool set_option(Handle h, Option option, int value);
// The receive time-out in microseconds (0: none), as the system takes it:
// Linux to the microsecond, Windows in whole milliseconds (at least one).
bool set_receive_timeout_us(Handle h, int64_t us);
// Joins the IPv4 multicast group (host order) on the interface the system picks.
bool join_group(Handle h, uint32_t group);

}  // namespace corvana::platform::shim
