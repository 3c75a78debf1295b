// TestLab: a private LAN for one test, built from network namespaces.
//
// The lab is a bridge in a namespace of its own; the scanner (this test
// process, moved into a namespace of the lab) and every simulated host hang
// off it through veth pairs. Each host has the MAC the test chooses, its own
// services (processes started inside its namespace) and optional behaviour:
// dropping echo requests, or dropping everything while still answering ARP.
// An optional DNS server inside the lab answers forward and reverse lookups.
//
// Everything the lab made (processes, namespaces, mounts) goes away in the
// destructor, also when the test fails. Requires root, and must run inside a
// network namespace of the test suite's own (the test command provides one).
// Use from the test's main thread; construct before any other thread starts.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/programs.hpp"

namespace corvana::lab {

struct HostOptions {
  bool drop_echo = false;  // ignore ICMP echo requests
  bool drop_all = false;   // answer ARP, but every reply to the scanner is dropped
  bool filter_tcp = false; // every incoming TCP packet is dropped: connections time out
};

struct Host {
  std::string ns;   // namespace name, for `ip netns exec`
  std::string ip;   // dotted address
  std::string mac;  // as configured, upper case with colons
  uint32_t address() const;  // ip in host order
};

class TestLab {
 public:
  // A /24 lab: prefix is the first three octets, e.g. "10.77.0". The scanner
  // gets prefix.1 (and the MAC 02:00:00:00:00:01).
  explicit TestLab(std::string prefix = "10.77.0", int prefix_len = 24);
  ~TestLab();
  TestLab(const TestLab&) = delete;
  TestLab& operator=(const TestLab&) = delete;

  const std::string& prefix() const { return prefix_; }
  std::string subnet() const;  // e.g. "10.77.0.0/24"
  std::string scanner_ip() const { return addr(1); }
  std::string addr(int last_octet) const { return prefix_ + "." + std::to_string(last_octet); }
  uint32_t address(int last_octet) const;  // addr(last_octet) in host order

  // A host at `ip` (a full dotted address inside the lab) with the MAC.
  Host& add_host(const std::string& ip, const std::string& mac, HostOptions opts = {});

  // Starts a background process inside the host's namespace (argv[0] looked up
  // on PATH); it is killed when the lab goes away. Returns its process id.
  int spawn(const Host& host, const std::vector<std::string>& argv);
  // Starts TCP listeners on the ports (accept, then close at once).
  int listen_tcp(const Host& host, const std::vector<int>& ports);
  // Runs a command inside the host's namespace and waits; returns its exit status.
  int exec(const Host& host, const std::string& shell_command);
  // Waits until a TCP port of the host accepts connections (up to seconds).
  bool wait_port(const Host& host, int port, double seconds = 5.0);
  // Waits until a UDP socket of the host is bound to the port (up to seconds).
  bool wait_udp_port(const Host& host, int port, double seconds = 5.0);
  // Waits until the file exists (a helper's "ready" mark), up to seconds.
  static bool wait_file(const std::string& path, double seconds = 10.0);

  // Points the default route of the scanner (or of the host) at the lab's
  // link, so that limited broadcasts and multicasts have a way out; they stay
  // inside the lab, which has no way further.
  void default_route(const Host* host = nullptr);

  // A host at `ip` that routes the network `behind` (e.g. "10.78.0.0/24",
  // whose .254 it holds on a link of its own) for the scanner, which gets the
  // route, and forwards nothing: every packet towards it is answered with
  // ICMP "communication administratively prohibited" (3/13).
  Host& add_refusing_router(const std::string& ip, const std::string& mac, const std::string& behind);

  // Drops TCP from the scanner to its own address, so its own port scan waits
  // for every time-out (a live host whose record is slow to build).
  void filter_scanner_self_tcp();

  // Starts dnsmasq inside the lab (at prefix.53) with these address-to-name
  // entries and points this process's resolver at it (through a private mount
  // namespace, so call it before this process starts any thread).
  void serve_dns(const std::map<std::string, std::string>& names);

  // Like serve_dns, but every lookup fails (NXDOMAIN), and the reverse
  // lookups of the given addresses answer only after the given seconds (never
  // for a negative delay). With a log path, the server appends each question's
  // name to that file as it arrives.
  void serve_slow_dns(const std::map<std::string, double>& delays, const std::string& log = "");

  // A temporary folder that the lab removes with itself.
  const std::string& tmpdir() const { return tmpdir_; }

  // The directory of the helper scripts (tests/lab).
  static std::string script_dir();

 private:
  void sh(const std::string& cmd);  // runs, throws on failure
  void teardown();
  void use_resolver(const std::string& ip, int timeout_s);

  std::string prefix_;
  int prefix_len_;
  std::string tag_;      // unique per lab: namespace and interface names
  std::string bridge_ns_, scanner_ns_;
  std::vector<Host*> hosts_;
  std::vector<int> pids_;
  int original_ns_fd_ = -1;
  int next_if_ = 0;
  std::string tmpdir_;
  bool dns_mounted_ = false;
};

}  // namespace corvana::lab
