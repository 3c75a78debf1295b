// The platform layer: every operating-system call that Corvana makes goes
// through the functions declared here. Nothing above this layer includes a
// system header or reads errno.
//
// posix/ is the Linux implementation. windows/ holds the Windows forms, built
// by the cross build (scripts/build.sh windows): processes, files, paths, the
// console, random numbers, the network (Winsock, the IP Helper and Schannel)
// and the usage report's HTTPS (https.hpp, WinHTTP). What both share is in
// platform/ itself (portable.cpp, socket_budget.cpp).
//
// Unless a function says otherwise it is thread-safe and never throws.
//
// Failures are reported in one of two ways, and each function says which:
//   - an operation that can fail for a reason worth showing returns bool
//     ([[nodiscard]]) and, on false, sets *error to the system's description;
//   - a lookup or a check returns its value or a fixed empty answer
//     (std::optional without a value, "", false, an empty list), because the
//     caller can do nothing with the reason (a host that does not answer, a
//     variable that is not set).
// Exceptions are kept for what cannot happen on a working system (the random
// source unreadable) and never cross the network edge.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::platform {

// ---- IPv4 addresses ---------------------------------------------------------

// Dotted text to a host-order address; nothing for anything else.
std::optional<uint32_t> parse_ipv4(const std::string& dotted);
// Host-order address to dotted text.
std::string format_ipv4(uint32_t addr);

// ---- Processes ----------------------------------------------------------------

struct ProcessOutput {
  bool started = false;  // false: the program could not be run at all
  int exit_code = -1;    // exit status, or -1 when it ended by a signal
  std::string out;       // everything it wrote to standard output
};

// Runs argv[0] (looked up on PATH) with the arguments, no shell, standard input
// from /dev/null, standard output captured, standard error discarded; waits for
// it to end. On Windows the program starts without a console window, and each
// argument reaches it unchanged (command_line.hpp); a batch file (.bat, .cmd)
// is not started with arguments, because cmd.exe would read them again.
ProcessOutput run_capture(const std::vector<std::string>& argv);

// Starts argv[0] (a path, or a name looked up on PATH) in the folder cwd (the
// current folder when empty) as a new process, without a shell and without
// waiting for it; on Windows without a console window. On failure returns
// false and sets *error to the system's description. An argument or folder
// that holds a NUL byte is refused (the system would cut it short there).
[[nodiscard]] bool spawn_detached(const std::vector<std::string>& argv, const std::string& cwd, std::string* error);

// A program started with its standard output in a pipe that this process
// reads as the output comes (standard input and error /dev/null). The
// destructor ends the program (SIGTERM, then SIGKILL after 0.3 s) and reaps it.
// Where the system offers no such start (Windows), start gives nullptr.
class ChildOutput {
 public:
  // argv[0] is a path; nullptr when the program cannot be started.
  static std::unique_ptr<ChildOutput> start(const std::vector<std::string>& argv);
  ~ChildOutput();
  ChildOutput(const ChildOutput&) = delete;
  ChildOutput& operator=(const ChildOutput&) = delete;
  // A descriptor that is readable when output (or its end) waits.
  int fd() const { return fd_; }
  // Appends what waits to *into without blocking; false once the output has
  // ended (the program closed it or exited).
  bool read_available(std::string* into);

 private:
  ChildOutput() = default;
  int fd_ = -1;
  long pid_ = -1;
  bool ended_ = false;
};

// A descriptor that one thread makes readable (raise) for another that waits
// on it with poll, until cleared. Where the system has no such descriptor
// (Windows), fd() is -1 and raise and clear do nothing.
class ReadySignal {
 public:
  ReadySignal();
  ~ReadySignal();
  ReadySignal(const ReadySignal&) = delete;
  ReadySignal& operator=(const ReadySignal&) = delete;
  int fd() const { return fd_; }
  void raise();
  void clear();

 private:
  int fd_ = -1;
};

// Full path of an executable found on PATH, or "". Only absolute entries of
// PATH count: an empty or relative entry (the current folder) is skipped.
// Both run_capture and spawn_detached give the program standard input, output
// and error only, never another descriptor of this process.
std::string find_on_path(const std::string& name);

// True when the file exists and the process may execute it.
bool is_executable_file(const std::string& path);

// True when this system starts the program at `path` itself, without Wine:
// on Windows any existing file (the system then says whether it can start
// it); on Linux an executable ELF image or "#!" script, not a Windows program.
bool runs_natively(const std::string& path);

// Where the folder that a Windows path names (such as "C:\Program Files\Dahua")
// lies on this system: the path itself on Windows; on Linux, where Windows
// programs run through Wine, the same folder inside the Wine prefix
// ($WINEPREFIX, else ~/.wine), e.g. ~/.wine/drive_c/Program Files/Dahua.
std::string windows_folder(const std::string& windows_path);

// ---- Paths ---------------------------------------------------------------------

// The folder that holds the running executable ("" when it cannot be found).
std::string program_dir();
// The user's home folder ($HOME, else the password database, else "/").
std::string home_dir();
// The short lower-case name of this operating-system platform, as the usage
// report sends it: "win32" on Windows (32-bit and 64-bit alike), "linux" on Linux.
const char* os_name();
// The value of an environment variable, or nothing when it is not set.
std::optional<std::string> env(const char* name);
// This computer's name (the host name), or "" when the system gives none.
std::string computer_name();

// Writes the bytes to a new file of mode 0600 beside `path`, renamed to `path`
// (posix): whole or absent, private whatever was there; a link under the name
// is replaced, never followed (Windows: refused). False with *error set to the
// system's description and the path on failure (trust.hpp: folders, files).
bool write_private_file(const std::string& path, std::string_view bytes, std::string* error);

// Opens the file (a UTF-8 path) with the fopen mode; nullptr on failure.
std::FILE* open_file(const std::string& path, const char* mode);

// Makes the folder with mode 0700 (owner only); true also when a real folder
// (not a link) is there that trusted_folder accepts. False with *error else.
bool make_private_dir(const std::string& path, std::string* error);

// ---- Liveness ------------------------------------------------------------------

// One ICMP echo request to the address; true when an echo reply from it came
// back within timeout_ms. On Linux it uses one shared ICMP socket per network
// namespace (an unprivileged datagram socket where the system allows it, else
// a raw socket); on Windows the system's ICMP helper (IcmpSendEcho2); and the
// system's ping command where neither can be had. Up to hundreds of calls may
// wait at once.
bool icmp_echo(uint32_t addr, int timeout_ms);

// Why an echo request got no reply, where the system told: an ICMP error that
// came back for it (kIcmp: its type and code and the address that sent it,
// e.g. 3/13 "communication administratively prohibited" from a router), or
// this computer refused to send it (kSend: the error's name, e.g. "EPERM"
// from a firewall rule, "EACCES" from a prohibit route, "ENETUNREACH").
// kNone: no word came, the wait passed.
struct EchoRefusal {
  enum class Kind { kNone, kIcmp, kSend };
  Kind kind = Kind::kNone;
  int icmp_type = 0;
  int icmp_code = 0;
  uint32_t from = 0;  // kIcmp: the sender of the error
  std::string error;  // kSend: the error's symbolic name
  bool operator==(const EchoRefusal&) const = default;
};

// What one echo request came to: answered, with the time from the send to
// the reply in milliseconds (a monotonic clock; 0 where the method cannot
// tell, the ping command giving its own figure where it prints one); or
// not, with the refusal where there was one. An ICMP error ends the wait at once.
struct EchoResult {
  bool answered = false;
  double rtt_ms = 0;
  EchoRefusal refusal;
};
EchoResult icmp_echo_check(uint32_t addr, int timeout_ms);

// Which echo method icmp_echo uses in this network namespace: "datagram",
// "raw" or "command" on Linux, "icmp-api" or "command" on Windows.
std::string icmp_method();

enum class ConnectResult { kEstablished, kRefused, kTimeout, kError };

// A TCP connection attempt with a time-out; the socket is closed at once in
// every case. Nothing is sent.
ConnectResult tcp_connect_check(uint32_t addr, uint16_t port, double timeout_s);

// The local address that the routing table picks towards addr:port (a UDP
// connect, which sends nothing); nothing on any failure.
std::optional<uint32_t> udp_local_address(uint32_t addr, uint16_t port);

// Reverse name lookup through the system resolver; "" on any failure. It
// keeps to no wait limits: used where the system's resolver keeps no files
// that the program's own lookup could read (resolver_files, Windows).
std::string reverse_lookup(uint32_t addr);

// The texts of the files that the system's resolver reads, each "" when
// absent or unreadable: on Linux /etc/nsswitch.conf, /etc/hosts and
// /etc/resolv.conf (as the calling thread's mount namespace shows them).
// Nothing on systems whose resolver keeps no such files (Windows).
struct ResolverFiles {
  std::string nsswitch;
  std::string hosts;
  std::string resolv_conf;
};
std::optional<ResolverFiles> resolver_files();

// The system's IPv4 neighbour table as text: the kernel's table
// (/proc/net/arp) on Linux; on Windows the native table (GetIpNetTable2)
// written in the same form, without the multicast and broadcast groups that
// Windows lists there, else the output of `arp -a` when the native table
// cannot be read. Empty text when neither can be read.
struct NeighbourText {
  enum class Format { kProcNetArp, kArpA } format = Format::kProcNetArp;
  std::string text;
};
NeighbourText neighbour_table_text();

}  // namespace corvana::platform

namespace corvana::platform {

// ---- Terminal and signals -----------------------------------------------------

// True when standard error is a terminal.
bool stderr_is_terminal();

// From now on, an interrupt (Ctrl-C) or termination request sets a flag
// instead of ending the process. Call once, from the main thread.
void catch_interrupts();
// True once an interrupt arrived after catch_interrupts().
bool interrupted();

// The program's arguments as UTF-8 (on Windows from the wide command line,
// since argv there is in the legacy code page), argv[0] first. On Windows it
// also sets the console's output code page to UTF-8, so that the program's
// UTF-8 output shows as written.
std::vector<std::string> program_arguments(int argc, char** argv);

// Ends the process at once with the status, without running destructors or
// waiting for any thread.
[[noreturn]] void exit_now(int status);

}  // namespace corvana::platform

namespace corvana::platform {

// ---- Directly connected networks ------------------------------------------------

// True when the address lies inside the network of one of this computer's
// IPv4 interfaces (other than loopback), so that it is reached without a router
// and must answer ARP before any packet reaches it.
bool is_on_link(uint32_t addr);

// One IPv4 address of one of this computer's interfaces.
struct InterfaceAddress {
  std::string name;     // e.g. "eth0"
  uint32_t addr = 0;    // host order
  int prefix = 32;      // prefix length of its netmask, 0..32
  bool up = false;      // the interface is administratively up
  bool loopback = false;
};
// Every IPv4 address of every interface, in the order the system lists them
// (by interface index on Linux); empty when the list cannot be read.
std::vector<InterfaceAddress> ipv4_interfaces();

// Who answers ARP for each address, asked by raw ARP: one broadcast request
// per address on the up interface whose network holds it, then every reply
// that comes within wait_s (and the calling thread's wait limits): address
// to each MAC that answered for it (upper case, with colons), in order of
// arrival; addresses nobody answered for are left out. Nothing when raw ARP
// cannot be used here (no privilege for it, or not on Linux).
std::optional<std::map<uint32_t, std::vector<std::string>>> arp_answers(const std::vector<uint32_t>& addrs,
                                                                         double wait_s);

// TCP connection attempts to all the ports at once, each with the time-out;
// true as soon as one is established (the others are closed), false when every
// attempt failed. Gives the same answer as trying the ports one after another.
bool tcp_connect_any(uint32_t addr, const std::vector<uint16_t>& ports, double timeout_s);

}  // namespace corvana::platform

namespace corvana::platform {

// Sends one datagram to 255.255.255.255:port from an unbound IPv4 UDP socket
// with broadcasting permitted; the socket is closed on every path. On failure
// returns false and sets *error to the system's description.
[[nodiscard]] bool udp_broadcast(const uint8_t* data, size_t size, uint16_t port, std::string* error);

}  // namespace corvana::platform

namespace corvana::platform {

// ---- Randomness -----------------------------------------------------------------

// `bytes` bytes from the system's cryptographic random source, as lower-case
// hexadecimal text (2 * bytes digits). Throws std::runtime_error when the source
// cannot be read.
std::string random_hex(size_t bytes);

// A random (version 4) UUID as its 32 lower-case hexadecimal digits, without
// hyphens.
std::string random_uuid_hex();

}  // namespace corvana::platform

namespace corvana::platform {

// Replaces the running program by the one at `path` (same process), with the
// arguments. Returns only on failure, with the system's description.
std::string exec_replace(const std::string& path, const std::vector<std::string>& argv);

// ---- Clock and desktop ------------------------------------------------------------

// The current local wall-clock time (the system's time zone), broken down.
std::tm local_time_now();

// The system's time zone: the TZ variable and the zone database on Linux; on
// Windows the zone set in Windows, with its rules for each year (the TZ
// variable, which the C library alone would read, is not).
//
// The local wall-clock time of a moment (seconds since the epoch), with the
// zone's offset from UTC then, in minutes east of UTC. A moment the system
// cannot convert gives its UTC time with offset 0.
struct LocalTime {
  std::tm tm{};
  int offset_minutes = 0;
};
LocalTime local_time_at(int64_t epoch);

// The moment of a local wall-clock time (the year, month, day, hour, minute
// and second of `local`; the other fields are ignored), with the zone's offset
// then. A time the clock passed twice is placed by the system's own rule and a
// time it skipped is moved or kept by it: a caller that needs the time to
// exist compares local_time_at(epoch) with it. Nothing when the system cannot
// place it (a year outside its range).
struct PlacedTime {
  int64_t epoch = 0;
  int offset_minutes = 0;
};
std::optional<PlacedTime> moment_of_local_time(const std::tm& local);

// Hands an address to the desktop's default handler (the default web browser)
// without a shell: the text is one argument of the handler and is never
// interpreted. True once handed over, also when the handler then finds no
// browser; false with *error set to the system's description when the handler
// cannot be started, or to the reason when the text is refused (a scheme
// other than http://, https:// and mailto:, a leading '-',
// a NUL byte).
[[nodiscard]] bool open_with_default_handler(const std::string& url, std::string* error);

}  // namespace corvana::platform

#include <atomic>
#include <chrono>

namespace corvana::platform {

// ---- Limits of this thread's network waits ------------------------------------------

// While a WaitScope lives, every network wait of the thread that made it (a
// connection set-up, send, receive, TLS handshake, port or liveness check, and
// a wait for a socket of the budget below) ends by `not_after` at the latest,
// and within about 50 ms once *stop is true; the step then reports a time-out.
// A scope replaces the limits of the scope around it until it ends, so take
// the outer limits into the new ones (current_wait_limits) where both apply.
// Threads that a routine starts for its own work take the limits over
// themselves (the port scan does).
struct WaitLimits {
  const std::atomic<bool>* stop = nullptr;  // must outlive the scope
  std::chrono::steady_clock::time_point not_after = std::chrono::steady_clock::time_point::max();
  // True when the stop is set or the limit has passed.
  bool ended() const;
  // The earlier of `deadline` and `not_after`.
  std::chrono::steady_clock::time_point cap(std::chrono::steady_clock::time_point deadline) const {
    return deadline < not_after ? deadline : not_after;
  }
};

// The calling thread's limits (none outside every scope).
WaitLimits current_wait_limits();

class WaitScope {
 public:
  explicit WaitScope(WaitLimits limits);
  ~WaitScope();
  WaitScope(const WaitScope&) = delete;
  WaitScope& operator=(const WaitScope&) = delete;

 private:
  WaitLimits previous_;
};

// ---- Descriptors ------------------------------------------------------------------------

// Raises the soft limit of open files to the hard limit and sizes the socket
// budget below from the new limit. Call once at start, before any scan; gives
// the soft limit now in force. Windows has no such limit for sockets: there
// the budget takes its largest size (4096) and the figure given is the
// notional limit that size stands for.
long raise_open_file_limit();

// The short-lived sockets of connection checks, probes and queries draw on a
// budget kept below the open-file limit (the rest is left for the database,
// the listeners and the window). A caller that finds it spent waits for a
// socket instead of failing, so that no check reports a closed port or a dead
// host for want of a descriptor. The budget's size.
size_t socket_budget();

}  // namespace corvana::platform
