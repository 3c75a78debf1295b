/*
 * Starts real service daemons and a scripted probe fixture inside lab hosts, and reads what they
 * record. Each starter makes a fresh folder under the lab's temporary folder for config, pid files
 * and logs, launches the daemon in the foreground through TestLab::spawn so the lab kills it
 * later, then polls until its port is bound and throws through must if it never is. Fixture passes
 * its log path in the JSON config, waits for a ".ready" file, and then reparses the JSON-lines log
 * on each query.
 */
#include "lab/services.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/paths.hpp"

namespace corvana::lab {
namespace {

std::string fresh_dir(TestLab& lab, const std::string& name) {
  // The counter is shared by every lab in the process, so names never repeat: "sshd0", then
  // "cert1".
  static int counter = 0;
  const std::string dir = lab.tmpdir() + "/" + name + std::to_string(counter++);
  std::filesystem::create_directories(dir);
  return dir;
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // The stream state is checked after the write, so a failed open or a failed write both throw.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  // A missing or unreadable file yields an empty string.
  ss << in.rdbuf();
  return ss.str();
}

void must(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

std::string unhex(const std::string& h) {
  std::string out;
  // Reads two hex digits at a time: "0a1" gives one byte, 0x0a, and the odd trailing digit is
  // ignored. std::stoi throws on a non-hex pair.
  for (size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

}  // namespace

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    // High nibble first, lower case: the byte 0xA3 becomes "a3".
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string exec_output(TestLab& lab, const Host& host, const std::string& shell_command) {
  static int counter = 0;
  const std::string out = lab.tmpdir() + "/exec-out" + std::to_string(counter++);
  // Only stdout goes to the file, and a nonzero status throws, so the file is read only after
  // success.
  must(lab.exec(host, "(" + shell_command + ") > " + out) == 0, "command failed: " + shell_command);
  return read_file(out);
}

bool wait_udp_port(TestLab& lab, const Host& host, int port, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    // Runs ss through TestLab::exec inside the host's namespace, polling every 50 ms like the
    // member of the same name.
    if (lab.exec(host, "ss -Hlun 'sport = :" + std::to_string(port) + "' | grep -q .") == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void start_sshd(TestLab& lab, const Host& host) {
  const std::string dir = fresh_dir(lab, "sshd");
  // The key is written to the shared file system, so sshd can read it from the host's namespace.
  must(lab.exec(host, "ssh-keygen -q -t ed25519 -N '' -f " + dir + "/hostkey") == 0, "ssh-keygen failed");
  write_file(dir + "/sshd_config", "Port 22\nListenAddress " + host.ip + "\nHostKey " + dir +
                                       "/hostkey\nPidFile " + dir + "/sshd.pid\nUsePAM no\nDebianBanner no\n");
  std::filesystem::create_directories("/run/sshd");  // sshd's privilege separation folder
  // -D keeps sshd in the foreground and exec replaces the shell, so the spawned pid is the daemon
  // itself and the lab's kill reaches it.
  lab.spawn(host, {"sh", "-c", "exec /usr/sbin/sshd -D -e -f " + dir + "/sshd_config 2>" + dir + "/sshd.log"});
  must(lab.wait_port(host, 22), "sshd did not start");
}

CertFiles make_self_signed_cert(TestLab& lab, const std::string& common_name) {
  const std::string dir = fresh_dir(lab, "cert");
  CertFiles f{dir + "/cert.pem", dir + "/key.pem"};
  // A P-256 key without a passphrase (-nodes), so nginx can load it unattended.
  const std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=" +
                          common_name + " -keyout " + f.key + " -out " + f.cert + " 2>/dev/null";
  must(testing_support::run_shell(cmd) == 0, "openssl failed");
  return f;
}

std::string start_nginx(TestLab& lab, const Host& host, const std::vector<NginxSite>& sites) {
  const std::string dir = fresh_dir(lab, "nginx");
  const bool any_tls = [&] {
    for (const auto& s : sites)
      if (s.tls) return true;
    return false;
  }();
  CertFiles cert;
  // One certificate is made only when some site uses TLS, and every TLS site shares it.
  if (any_tls) cert = make_self_signed_cert(lab, "lab-camera");
  std::string servers;
  for (const auto& s : sites) {
    const std::string root = dir + "/www" + std::to_string(s.port);
    std::filesystem::create_directories(root);
    write_file(root + "/index.html", s.index_html);
    // Each site listens on the host's own address, with its own root holding index.html.
    servers += "  server { listen " + host.ip + ":" + std::to_string(s.port) + (s.tls ? " ssl" : "") + "; root " +
               root + ";";
    if (s.tls) servers += " ssl_certificate " + cert.cert + "; ssl_certificate_key " + cert.key + ";";
    servers += " }\n";
  }
  const std::string log = dir + "/access.log";
  write_file(dir + "/nginx.conf",
             "user root;\nworker_processes 1;\ndaemon off;\npid " + dir + "/nginx.pid;\nerror_log " + dir +
                 "/error.log;\nevents { worker_connections 64; }\nhttp {\n  client_body_temp_path " + dir +
                 "/t1; proxy_temp_path " + dir + "/t2; fastcgi_temp_path " + dir + "/t3; uwsgi_temp_path " + dir +
                 "/t4; scgi_temp_path " + dir + "/t5;\n  log_format probe '$server_port [$ssl_server_name]';\n"
                 "  access_log " + log + " probe;\n" + servers + "}\n");
  // daemon off keeps nginx in the foreground as the spawned process; -e sends startup errors to
  // the folder too.
  lab.spawn(host, {"nginx", "-e", dir + "/error.log", "-p", dir, "-c", dir + "/nginx.conf"});
  for (const auto& s : sites) must(lab.wait_port(host, s.port), "nginx did not start");
  return log;
}

MariaDb start_mariadb(TestLab& lab, const Host& host) {
  const std::string dir = fresh_dir(lab, "mariadb");
  // The data folder is created inside the host's namespace before the server starts; install
  // output goes to a log.
  must(lab.exec(host, "mariadb-install-db --no-defaults --datadir=" + dir + "/data --user=root --skip-test-db > " +
                          dir + "/install.log 2>&1") == 0,
       "mariadb-install-db failed");
  MariaDb db{dir + "/mysql.sock"};
  lab.spawn(host, {"mariadbd", "--no-defaults", "--datadir=" + dir + "/data", "--socket=" + db.socket,
                   "--pid-file=" + dir + "/mysql.pid", "--bind-address=" + host.ip, "--port=3306", "--user=root",
                   "--skip-name-resolve", "--max-connect-errors=1000000", "--log-error=" + dir + "/error.log"});
  // 20 s instead of the usual 5, because startup of mariadbd can be slow.
  must(lab.wait_port(host, 3306, 20), "mariadbd did not start");
  return db;
}

std::string admin_sql(TestLab& lab, const Host& host, const MariaDb& db, const std::string& sql) {
  // -N drops column names and -B gives tab-separated rows. The SQL sits inside double quotes, so
  // it must not contain any.
  return exec_output(lab, host, "mariadb --no-defaults -N -B -S " + db.socket + " -u root -e \"" + sql + "\"");
}

void start_snmpd(TestLab& lab, const Host& host, const std::string& community, const std::string& sysdescr) {
  const std::string dir = fresh_dir(lab, "snmpd");
  write_file(dir + "/snmpd.conf",
             "agentAddress udp:" + host.ip + ":161\nrocommunity " + community + "\nsysDescr " + sysdescr + "\n");
  // -C skips the default config files, and the state folder comes through the environment so
  // nothing is written outside the folder.
  lab.spawn(host, {"env", "SNMP_PERSISTENT_DIR=" + dir + "/state", "snmpd", "-f", "-C", "-c", dir + "/snmpd.conf",
                   "-Lf", dir + "/snmpd.log", "-p", dir + "/snmpd.pid"});
  must(wait_udp_port(lab, host, 161), "snmpd did not start");
}

void start_nmbd(TestLab& lab, const Host& host, const std::string& netbios_name, const std::string& workgroup) {
  const std::string dir = fresh_dir(lab, "nmbd");
  // The interface is always given as /24, whatever the lab's prefix length.
  std::string conf = "[global]\n"
                     "netbios name = " + netbios_name + "\n"
                     "workgroup = " + workgroup + "\n"
                     "interfaces = " + host.ip + "/24\n"
                     "bind interfaces only = yes\n"
                     "local master = no\n"
                     "domain master = no\n"
                     "preferred master = no\n"
                     "disable netbios = no\n";
  // Every folder Samba uses is created under the private folder, so nmbd touches no system state.
  for (const char* d : {"pid", "lock", "state", "cache", "private", "ncalrpc", "sock", "log"}) {
    std::filesystem::create_directories(dir + "/" + d);
  }
  conf += "pid directory = " + dir + "/pid\n"
          "lock directory = " + dir + "/lock\n"
          "state directory = " + dir + "/state\n"
          "cache directory = " + dir + "/cache\n"
          "private dir = " + dir + "/private\n"
          "ncalrpc dir = " + dir + "/ncalrpc\n"
          "nmbd:socket dir = " + dir + "/sock\n"
          "log file = " + dir + "/log/nmbd.log\n";
  write_file(dir + "/smb.conf", conf);
  lab.spawn(host, {"nmbd", "--foreground", "--no-process-group", "--debug-stdout", "-s", dir + "/smb.conf"});
  must(wait_udp_port(lab, host, 137, 10.0), "nmbd did not start");
}

void start_avahi(TestLab& lab, const Host& host, const std::string& host_name) {
  const std::string dir = fresh_dir(lab, "avahi");
  std::filesystem::create_directories(dir + "/run");
  std::filesystem::create_directories(dir + "/services");
  write_file(dir + "/avahi-daemon.conf",
             "[server]\nhost-name=" + host_name + "\ndomain-name=local\nuse-ipv4=yes\nuse-ipv6=no\n"
             "enable-dbus=no\nratelimit-burst=1000\n[wide-area]\nenable-wide-area=no\n"
             "[publish]\npublish-addresses=yes\npublish-hinfo=no\npublish-workstation=no\n"
             "[reflector]\n[rlimits]\n");
  // The private mount namespace keeps the bind mounts to the daemon itself; the empty services
  // folder hides the system's service files.
  lab.spawn(host, {"unshare", "--mount", "--propagation", "private", "sh", "-c",
                   "mkdir -p /run/avahi-daemon && mount --bind '" + dir + "/run' /run/avahi-daemon && "
                   "mount --bind '" + dir + "/services' /etc/avahi/services && "
                   "exec avahi-daemon -f '" + dir + "/avahi-daemon.conf' --no-drop-root --no-chroot --no-rlimits"});
  must(wait_udp_port(lab, host, 5353, 10.0), "avahi-daemon did not start");
}

Fixture::Fixture(TestLab& lab, const Host& host, Json config) {
  const std::string dir = fresh_dir(lab, "fixture");
  log_path_ = dir + "/log";
  // The fixture writes its log at this path and marks readiness with a ".ready" file beside it.
  config["log"] = log_path_;
  write_file(dir + "/config.json", config.dump());
  const int pid = lab.spawn(host, {"python3", testing_support::test_dir() + "/discovery/probes/probe_fixture.py",
                                   dir + "/config.json"});
  // Up to 20 s: on a machine loaded by the whole tier the interpreter can be
  // slow to start; one that ended is not waited for.
  bool ended = false;
  // 800 rounds of 25 ms give the 20 s. WNOHANG checks without blocking, and a reaped child ends
  // the wait early.
  for (int i = 0; i < 800 && !ended && !std::filesystem::exists(log_path_ + ".ready"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    int status = 0;
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
  }
  must(std::filesystem::exists(log_path_ + ".ready"),
       ended ? "probe fixture ended before it was ready" : "probe fixture did not start within 20 s");
}

std::vector<Json> Fixture::log() const {
  std::vector<Json> entries;
  // Rereads and parses the whole file on each call, one JSON object per non-empty line.
  std::istringstream in(read_file(log_path_));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) entries.push_back(Json::parse(line));
  return entries;
}

int Fixture::accepts(int port) const {
  int n = 0;
  for (const Json& e : log())
    if (e["port"] == port && e.contains("event")) ++n;
  return n;
}

std::vector<std::string> Fixture::requests(int port) const {
  std::vector<std::string> out;
  for (const Json& e : log())
    if (e["port"] == port && e.contains("request")) out.push_back(unhex(e["request"].get<std::string>()));
  return out;
}

}  // namespace corvana::lab
