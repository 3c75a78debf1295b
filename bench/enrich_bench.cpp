// Enrichment of one lab host with every probed service (sshd, nginx plain and
// TLS, MariaDB, snmpd, an RTSP fixture, Home Assistant and PostgreSQL ports)
// and of hosts with none: wall time of enrich against the sum of the
// time-outs it may wait, and the CPU time it spends besides waiting.
//
//   bash bench/enrich_bench.sh [ROUNDS]      (root; runs inside the sandbox)
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "discovery/probes/http_title.hpp"
#include "discovery/probes/mysql_banner.hpp"
#include "discovery/probes/rtsp_check.hpp"
#include "discovery/probes/shelly_probe.hpp"
#include "discovery/probes/snmp_sysdescr.hpp"
#include "discovery/probes/ssh_banner.hpp"
#include "lab/lab.hpp"
#include "lab/services.hpp"
#include "scanengine/enrich.hpp"

namespace {

using namespace corvana;

double thread_cpu() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Figures {
  std::vector<double> wall, cpu;
  int answered = 0;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}
double maximum(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// f gives true when the call learned what it should; the row shows how many did.
Figures measure(int rounds, const std::function<bool()>& f) {
  Figures fig;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = thread_cpu();
    if (f()) ++fig.answered;
    fig.cpu.push_back(thread_cpu() - c0);
    fig.wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return fig;
}

void row(const char* what, const Figures& f, double budget) {
  std::printf("%-34s %2d/%-2zu wall median %7.2f ms max %7.2f ms | time-out sum %6.0f ms | cpu median %5.3f ms max %5.3f ms\n",
              what, f.answered, f.wall.size(), median(f.wall) * 1e3, maximum(f.wall) * 1e3, budget * 1e3,
              median(f.cpu) * 1e3, maximum(f.cpu) * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
  lab::TestLab lab("10.88.0");
  lab::Host& full = lab.add_host(lab.addr(10), "02:00:00:00:00:10");
  lab::Host& none = lab.add_host(lab.addr(11), "02:00:00:00:00:11");
  lab::Host& dark = lab.add_host(lab.addr(12), "02:00:00:00:00:12", {.drop_all = true});

  const char* page = "<html><head><title>IP Camera Web Config</title></head><body>x</body></html>";
  lab::start_sshd(lab, full);
  lab::start_nginx(lab, full, {{80, false, page}, {443, true, page}});
  const lab::MariaDb db = lab::start_mariadb(lab, full);
  lab::admin_sql(lab, full, db, "CREATE USER 'probe'@'" + lab.scanner_ip() + "'");
  lab::start_snmpd(lab, full, "public", "Linux lab-camera 6.1.0 #1 SMP PREEMPT_DYNAMIC x86_64");
  lab::Fixture fx(lab, full,
                  {{"tcp",
                    {{{"ip", full.ip}, {"port", 554}, {"mode", "reply"},
                      {"answer", lab::hex("RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\n\r\n")}},
                     {{"ip", full.ip}, {"port", 8123}, {"mode", "listen"}},
                     {{"ip", full.ip}, {"port", 5432}, {"mode", "listen"}}}}});

  const std::vector<int> all = {22, 80, 443, 554, 3306, 5432, 8123};
  const std::string want = scanengine::enrich(full.address(), all, true, "");
  std::printf("enrich of %s with ports 22 80 443 554 3306 5432 8123 and SNMP:\n  %s\n\n", full.ip.c_str(),
              want.c_str());

  // The time-outs a probe may wait when its peer stalls at one step of each
  // exchange: connection, send (not for the banners) and one receive; two
  // paths for Shelly; one wait for SNMP.
  const double http = 3 * 1.5, rtsp = 3 * 1.2, mysql = 2 * 1.2, ssh = 2 * 1.2, shelly = 2 * 3 * 1.2, snmp = 0.8;
  std::printf("%d rounds each\n", rounds);
  row("enrich, every service", measure(rounds, [&] { return scanengine::enrich(full.address(), all, true, "") == want; }),
      http + rtsp + mysql + ssh + shelly + snmp);
  row("enrich, no services (SNMP only)", measure(rounds, [&] { return scanengine::enrich(none.address(), {}, true, "").empty(); }), snmp);
  row("enrich, dropping host (SNMP only)", measure(std::min(rounds, 5), [&] {
        return scanengine::enrich(dark.address(), {}, true, "").empty();
      }), snmp);
  row("enrich, no services, no SNMP", measure(rounds, [&] { return scanengine::enrich(none.address(), {}, false, "").empty(); }), 0);
  std::printf("\nper probe on %s:\n", full.ip.c_str());
  row("  http_title :80", measure(rounds, [&] { return !discovery::http_title(full.address(), 80).title.empty(); }), http);
  row("  http_title :443 TLS", measure(rounds, [&] { return !discovery::http_title(full.address(), 443, discovery::Tls::kOn).title.empty(); }),
      http + 1.5);
  row("  rtsp_check", measure(rounds, [&] { return discovery::rtsp_check(full.address()); }), rtsp);
  row("  mysql_banner", measure(rounds, [&] { return !discovery::mysql_banner(full.address()).empty(); }), mysql);
  row("  ssh_banner", measure(rounds, [&] { return !discovery::ssh_banner(full.address()).empty(); }), ssh);
  row("  shelly_probe (nginx: 404 twice)", measure(rounds, [&] { return !discovery::shelly_probe(full.address()); }), shelly);
  row("  snmp_sysdescr", measure(rounds, [&] { return !discovery::snmp_sysdescr(full.address()).empty(); }), snmp);
  return 0;
}
