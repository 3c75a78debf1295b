/*
 * Builds and tears down a private LAN made of network namespaces for one test. The constructor
 * creates a bridge namespace and a scanner namespace, joins them with a veth pair and moves the
 * calling thread into the scanner namespace. add_host, spawn and the DNS helpers then add
 * namespaces, processes and a resolver mount, recording each in hosts_, pids_ and dns_mounted_.
 * teardown reads that same state to undo everything in reverse: it kills process groups, unmounts,
 * returns to the saved namespace and deletes namespaces and the temporary folder.
 */
#include "lab/lab.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/platform.hpp"
#include "support/paths.hpp"
#include "support/programs.hpp"

namespace corvana::lab {
namespace {

// Returns the exit status without throwing, so teardown can keep cleaning up after a failed
// command.
int run(const std::string& cmd) { return testing_support::run_shell(cmd); }

}  // namespace

std::string TestLab::script_dir() { return testing_support::test_dir() + "/lab"; }

TestLab::TestLab(std::string prefix, int prefix_len) : prefix_(std::move(prefix)), prefix_len_(prefix_len) {
  static int counter = 0;
  // The pid modulo 100000 and a per-process counter keep names distinct across parallel test
  // processes and across labs in one process: pid 1234567 on its second lab gives "cv34567x1",
  // with namespaces "cv34567x1b" and "cv34567x1s".
  tag_ = "cv" + std::to_string(::getpid() % 100000) + "x" + std::to_string(counter++);
  bridge_ns_ = tag_ + "b";
  scanner_ns_ = tag_ + "s";
  char tmpl[] = "/tmp/corvana-lab-XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  tmpdir_ = tmpl;
  // Saved before any setns so teardown can return here; if this open fails the fd stays negative
  // and teardown skips the switch back.
  original_ns_fd_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  try {
    sh("ip netns add " + bridge_ns_);
    sh("ip netns add " + scanner_ns_);
    sh("ip -n " + bridge_ns_ + " link add br0 type bridge");
    sh("ip -n " + bridge_ns_ + " link set br0 up");
    sh("ip -n " + bridge_ns_ + " link set lo up");
    sh("ip -n " + scanner_ns_ + " link set lo up");
    // The scanner end gets a fixed MAC, and its peer p0 is created directly inside the bridge
    // namespace, so add_host numbers its peers from p1.
    sh("ip -n " + scanner_ns_ + " link add lab0 address 02:00:00:00:00:01 type veth peer name p0 netns " +
       bridge_ns_);
    sh("ip -n " + bridge_ns_ + " link set p0 master br0 up");
    sh("ip -n " + scanner_ns_ + " addr add " + scanner_ip() + "/" + std::to_string(prefix_len_) + " dev lab0");
    sh("ip -n " + scanner_ns_ + " link set lab0 up");
    const int fd = ::open(("/run/netns/" + scanner_ns_).c_str(), O_RDONLY | O_CLOEXEC);
    // setns switches only the calling thread, so sockets opened later on this thread live inside
    // the lab.
    if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) throw std::runtime_error("setns into the lab failed");
    ::close(fd);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the partial setup is undone here
    // before rethrowing.
    teardown();
    throw;
  }
}

TestLab::~TestLab() { teardown(); }

void TestLab::teardown() {
  // spawn puts each child in its own process group, so killing -pid also reaches anything the
  // child started. The second kill covers a child that has not joined its group yet.
  for (int pid : pids_) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  }
  // Reaps every child so none is left as a zombie.
  for (int pid : pids_) ::waitpid(pid, nullptr, 0);
  pids_.clear();
  if (dns_mounted_) {
    ::umount2("/etc/resolv.conf", MNT_DETACH);
    dns_mounted_ = false;
  }
  // Returns to the original namespace before deleting the lab's namespaces.
  if (original_ns_fd_ >= 0) {
    ::setns(original_ns_fd_, CLONE_NEWNET);
    ::close(original_ns_fd_);
    original_ns_fd_ = -1;
  }
  // The hosts are owned here, so references returned by add_host become invalid after teardown.
  // Errors are silenced because a partial setup may have left some namespaces uncreated.
  for (Host* h : hosts_) {
    run("ip netns del " + h->ns + " 2>/dev/null");
    delete h;
  }
  hosts_.clear();
  run("ip netns del " + scanner_ns_ + " 2>/dev/null");
  run("ip netns del " + bridge_ns_ + " 2>/dev/null");
  std::error_code ec;
  // The error_code overload keeps remove_all from throwing out of the destructor.
  if (!tmpdir_.empty()) std::filesystem::remove_all(tmpdir_, ec);
  tmpdir_.clear();
}

void TestLab::sh(const std::string& cmd) {
  if (run(cmd) != 0) throw std::runtime_error("lab command failed: " + cmd);
}

uint32_t Host::address() const { return platform::parse_ipv4(ip).value(); }

uint32_t TestLab::address(int last_octet) const { return platform::parse_ipv4(addr(last_octet)).value(); }

std::string TestLab::subnet() const {
  return prefix_ + ".0/" + std::to_string(prefix_len_);
}

Host& TestLab::add_host(const std::string& ip, const std::string& mac, HostOptions opts) {
  // The namespace takes next_if_ before the increment and the peer takes it after, so the first
  // host is "…h0" with peer "p1". The host is recorded before any command runs, so teardown cleans
  // it up if a later step throws.
  auto* h = new Host{tag_ + "h" + std::to_string(next_if_), ip, mac};
  hosts_.push_back(h);
  const std::string peer = "p" + std::to_string(++next_if_);
  sh("ip netns add " + h->ns);
  sh("ip -n " + h->ns + " link set lo up");
  sh("ip -n " + h->ns + " link add eth0 address " + mac + " type veth peer name " + peer + " netns " + bridge_ns_);
  sh("ip -n " + bridge_ns_ + " link set " + peer + " master br0 up");
  sh("ip -n " + h->ns + " addr add " + ip + "/" + std::to_string(prefix_len_) + " dev eth0");
  sh("ip -n " + h->ns + " link set eth0 up");
  if (opts.drop_echo || opts.drop_all)
    sh("ip netns exec " + h->ns + " sysctl -qw net.ipv4.icmp_echo_ignore_all=1");
  // ARP is answered before routing, but every IP reply to the scanner hits the blackhole route and
  // is dropped.
  if (opts.drop_all) sh("ip -n " + h->ns + " route add blackhole " + scanner_ip() + "/32");
  // Dropping on the input hook gives no reset, so connection attempts time out instead of being
  // refused.
  if (opts.filter_tcp)
    sh("ip netns exec " + h->ns +
       " nft 'add table inet lab; add chain inet lab in { type filter hook input priority 0; }; "
       "add rule inet lab in meta l4proto tcp drop'");
  return *h;
}

int TestLab::spawn(const Host& host, const std::vector<std::string>& argv) {
  // ip is resolved in the parent before fork, and the child only builds argv and execs.
  testing_support::check_argv(argv);
  const std::string ip = testing_support::program("ip");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::setpgid(0, 0);
    std::vector<std::string> full = {"ip", "netns", "exec", host.ns};
    full.insert(full.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    // The pointers refer into full, which lives until execv replaces the process.
    for (auto& a : full) args.push_back(a.data());
    args.push_back(nullptr);
    // Only stdin is redirected; stdout and stderr stay the test's own.
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::execv(ip.c_str(), args.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  pids_.push_back(pid);
  return pid;
}

int TestLab::listen_tcp(const Host& host, const std::vector<int>& ports) {
  std::vector<std::string> argv = {"python3", script_dir() + "/tcp_listen.py"};
  for (int p : ports) argv.push_back(std::to_string(p));
  const int pid = spawn(host, argv);
  // The results of wait_port are ignored, so a port that never opens only costs the time-out.
  for (int p : ports) wait_port(host, p);
  return pid;
}

int TestLab::exec(const Host& host, const std::string& shell_command) {
  std::string quoted = "'";
  // Each single quote becomes '\'' so the whole command survives as one sh -c argument: echo 'a'
  // becomes 'echo '\''a'\'''.
  for (char c : shell_command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  return run("ip netns exec " + host.ns + " sh -c " + quoted);
}

// Polls ss every 50 ms for a listening TCP socket on the port. With seconds of zero or less it
// returns false without checking once.
bool TestLab::wait_port(const Host& host, int port, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (run("ip netns exec " + host.ns + " ss -Hltn 'sport = :" + std::to_string(port) + "' | grep -q LISTEN") == 0)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool TestLab::wait_udp_port(const Host& host, int port, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    // Any output line means some UDP socket is bound to the port, because UDP sockets have no
    // LISTEN state.
    if (run("ip netns exec " + host.ns + " ss -Hlun 'sport = :" + std::to_string(port) + "' | grep -q .") == 0)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool TestLab::wait_file(const std::string& path, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void TestLab::default_route(const Host* host) {
  if (host)
    sh("ip -n " + host->ns + " route add default dev eth0");
  else
    sh("ip -n " + scanner_ns_ + " route add default dev lab0");
}

Host& TestLab::add_refusing_router(const std::string& ip, const std::string& mac, const std::string& behind) {
  Host& r = add_host(ip, mac);
  const std::string net = behind.substr(0, behind.find('/'));
  const std::string own = net.substr(0, net.rfind('.')) + ".254" + behind.substr(behind.find('/'));
  // No rate limit on the errors: each request gets its own.
  sh("ip netns exec " + r.ns +
     " sysctl -qw net.ipv4.ip_forward=1 net.ipv4.icmp_ratelimit=0 net.ipv4.icmp_msgs_per_sec=100000"
     " net.ipv4.icmp_msgs_burst=100000");
  // The internal veth pair, with both ends up, gives the router a live link carrying the network
  // behind it.
  sh("ip -n " + r.ns + " link add r0 type veth peer name r1");
  sh("ip -n " + r.ns + " addr add " + own + " dev r0");
  sh("ip -n " + r.ns + " link set r1 up");
  sh("ip -n " + r.ns + " link set r0 up");
  // The forward hook rejects everything the router would relay, so each packet towards the network
  // behind gets an ICMP error instead of silence.
  sh("ip netns exec " + r.ns +
     " nft 'add table inet lab; add chain inet lab relay { type filter hook forward priority 0; }; "
     "add rule inet lab relay reject with icmp type admin-prohibited'");
  // The scanner reaches the network behind only through this router.
  sh("ip -n " + scanner_ns_ + " route add " + behind + " via " + ip);
  return r;
}

void TestLab::filter_scanner_self_tcp() {
  sh("ip netns exec " + scanner_ns_ +
     " nft 'add table inet lab; add chain inet lab in { type filter hook input priority 0; }; "
     "add rule inet lab in iif lo ip saddr " + scanner_ip() + " meta l4proto tcp drop'");
}

void TestLab::use_resolver(const std::string& ip, int timeout_s) {
  const std::string resolv = tmpdir_ + "/resolv.conf";
  {
    std::ofstream out(resolv);
    // attempts:1 makes a lookup cost one time-out at most.
    out << "nameserver " << ip << "\noptions timeout:" << timeout_s << " attempts:1\n";
  }
  // A mount namespace of this process's own, so the bind mount stays private.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount(resolv.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
    throw std::runtime_error("cannot point the resolver at the lab");
  dns_mounted_ = true;
}

void TestLab::serve_slow_dns(const std::map<std::string, double>& delays, const std::string& log) {
  Host& dns = add_host(addr(53), "02:00:00:00:00:35");
  std::vector<std::string> argv = {"python3", script_dir() + "/slow_dns.py"};
  // The log option is added only when a path is given; the listen address always comes before the
  // ip=seconds pairs.
  if (!log.empty()) argv.insert(argv.end(), {"--log", log});
  argv.push_back(dns.ip);
  double longest = 1;
  for (const auto& [ip, seconds] : delays) {
    // std::to_string writes six decimals, so a 3.5 s delay is passed as "3.500000".
    argv.push_back(ip + "=" + std::to_string(seconds));
    // A server that never answers: the resolver waits its longest time-out.
    longest = std::max(longest, seconds < 0 ? 28.0 : seconds);
  }
  spawn(dns, argv);
  // The resolver time-out is the longest wait plus 2 s, at least 3: delays of 3.5 s give 5, and a
  // negative delay gives 30.
  use_resolver(dns.ip, static_cast<int>(longest) + 2);
  // Waits up to 100 times 50 ms for UDP port 53 bound to the server's address, and goes on without
  // error if it never appears.
  for (int i = 0; i < 100; ++i) {
    if (run("ip netns exec " + dns.ns + " ss -Hlun 'sport = :53' | grep -q " + dns.ip) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void TestLab::serve_dns(const std::map<std::string, std::string>& names) {
  Host& dns = add_host(addr(53), "02:00:00:00:00:35");
  const std::string hosts_file = tmpdir_ + "/hosts";
  {
    std::ofstream out(hosts_file);
    // One "ip name" line per entry, in the hosts-file format that --addn-hosts reads.
    for (const auto& [ip, name] : names) out << ip << " " << name << "\n";
  }
  // --no-resolv and --no-hosts leave the lab's file as dnsmasq's only source of answers.
  spawn(dns, {"dnsmasq", "--keep-in-foreground", "--no-resolv", "--no-hosts", "--addn-hosts=" + hosts_file,
              "--listen-address=" + dns.ip, "--bind-interfaces", "--port=53", "--user=root",
              "--pid-file=" + tmpdir_ + "/dnsmasq.pid", "--log-facility=" + tmpdir_ + "/dnsmasq.log"});
  use_resolver(dns.ip, 1);
  for (int i = 0; i < 100; ++i) {
    if (run("ip netns exec " + dns.ns + " ss -Hlun 'sport = :53' | grep -q " + dns.ip) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace corvana::lab
