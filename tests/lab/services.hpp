// Real Debian daemons and the probe fixture servers, started inside a host of
// a TestLab for the probe tests and the enrichment benchmark.
//
// Each daemon gets its own config, pid, log and data files in a fresh folder
// under the lab's tmpdir, runs inside the host's namespace, and is killed with
// the lab. The start functions return once the daemon listens, and throw
// std::runtime_error when it does not.
#pragma once

#include <string>
#include <vector>

#include "lab/lab.hpp"
#include "util/json.hpp"

namespace corvana::lab {

// Runs a shell command inside the host's namespace and returns its standard
// output; throws when it exits with a failure.
std::string exec_output(TestLab& lab, const Host& host, const std::string& shell_command);

// Waits until a UDP port of the host is bound (up to seconds).
bool wait_udp_port(TestLab& lab, const Host& host, int port, double seconds = 5.0);

// OpenSSH's sshd on port 22, without the distribution suffix in its banner.
void start_sshd(TestLab& lab, const Host& host);

// A self-signed certificate (EC P-256, made by openssl now) and its key.
struct CertFiles {
  std::string cert, key;
};
CertFiles make_self_signed_cert(TestLab& lab, const std::string& common_name);

// nginx with one server per site, each with its own document root holding
// index.html. The access log (one line per request: "PORT [SNI name or -]")
// is at the returned path.
struct NginxSite {
  int port = 80;
  bool tls = false;
  std::string index_html;
};
std::string start_nginx(TestLab& lab, const Host& host, const std::vector<NginxSite>& sites);

// MariaDB on port 3306 with a fresh data folder. Until an account exists for
// a client's address, the server answers that client with an error packet.
struct MariaDb {
  std::string socket;  // the server's local socket, for admin_sql
};
MariaDb start_mariadb(TestLab& lab, const Host& host);
// Runs SQL as the server's root over its local socket; gives the output.
std::string admin_sql(TestLab& lab, const Host& host, const MariaDb& db, const std::string& sql);

// net-snmp's snmpd on UDP 161 with one read-only community and a sysDescr.
void start_snmpd(TestLab& lab, const Host& host, const std::string& community, const std::string& sysdescr);

// Samba's nmbd alone (no smbd), answering NetBIOS on the host's address with
// this NetBIOS name and workgroup; returns once UDP 137 is bound.
void start_nmbd(TestLab& lab, const Host& host, const std::string& netbios_name, const std::string& workgroup);

// avahi-daemon publishing the host's address as HOST_NAME.local (so it
// answers reverse mDNS), without D-Bus, in a private mount namespace with its
// own runtime and services folders; returns once UDP 5353 is bound.
void start_avahi(TestLab& lab, const Host& host, const std::string& host_name);

// tests/discovery/probes/probe_fixture.py with the config (its "log" key is
// set here); see that script for the modes. log() gives the logged entries.
class Fixture {
 public:
  Fixture(TestLab& lab, const Host& host, Json config);
  std::vector<Json> log() const;
  // Connections accepted on the port so far.
  int accepts(int port) const;
  // The requests received on the port so far, as bytes.
  std::vector<std::string> requests(int port) const;

 private:
  std::string log_path_;
};

// Bytes to lower-case hexadecimal, as the fixture's config and log use.
std::string hex(const std::string& bytes);

}  // namespace corvana::lab
