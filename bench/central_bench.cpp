// The central database at size: SITES sites of DEVICES devices each with
// RUNS hourly runs (default 100 x 1,000 x 720: 30 days) generated into a real
// PostgreSQL server on loopback, then the push of one new run of one site
// (a real site file), the searches across all sites and the sites view.
//   scripts/in-sandbox.sh build/bench/central_bench [SITES DEVICES RUNS]
// Prints one line per figure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "scanengine/central/central.hpp"
#include "scanengine/store/runs.hpp"
#include "scanengine/store/store.hpp"
#include "support/postgres.hpp"
#include "support/run.hpp"

using namespace corvana;
namespace c = scanengine::central;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

template <typename F>
double median_ms(F f, int times = 5) {
  std::vector<double> v;
  for (int i = 0; i < times; ++i) {
    const auto t = Clock::now();
    f();
    v.push_back(ms_since(t));
  }
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void local_scan(int devices) {
  std::vector<scanengine::DeviceRecord> list;
  for (int h = 0; h < devices; ++h) {
    scanengine::DeviceRecord d;
    d.ip = "10.200." + std::to_string(h / 250) + "." + std::to_string(h % 250 + 1);
    char mac[32];
    std::snprintf(mac, sizeof mac, "BB:00:00:00:%02X:%02X", h / 256, h % 256);
    d.mac = mac;
    d.key = d.mac;
    d.first_seen = d.last_seen = scanengine::store::_now();
    d.type = "Server";
    d.hostname = "bench-" + std::to_string(h);
    d.ports_str = "22/SSH, 80/HTTP";
    list.push_back(d);
  }
  scanengine::store::RunRecord r;
  r.net = "10.200.0.0/20";
  r.started = r.ended = scanengine::store::_now();
  r.outcome = "finished";
  r.checked = 4094;
  r.found = devices;
  r.version = "bench";
  scanengine::store::save_scan(r.net, list, {}, {}, r);
}

}  // namespace

int main(int argc, char** argv) {
  const long sites = argc > 1 ? std::atol(argv[1]) : 100;
  const long devices = argc > 2 ? std::atol(argv[2]) : 1000;
  const long runs = argc > 3 ? std::atol(argv[3]) : 720;
  testing::PostgresServer pg;
  c::init_schema(pg.url());
  c::pg::Connection conn(pg.url());
  auto t = Clock::now();
  conn.exec("INSERT INTO corvana.sites SELECT 'site-' || s, 'Lokacija ' || s, now(), now(), 60, 'bench' "
            "FROM generate_series(1, " + std::to_string(sites) + ") s");
  conn.exec("INSERT INTO corvana.inventory (site_id, net, key, ip, mac, host, vendor, type, conf, first_seen, "
            "first_seen_offset, last_seen, last_seen_offset, online, ports, info, evidence, digest) "
            "SELECT 'site-' || s, '10.' || (s % 250) || '.0.0/22', "
            "'AA:' || lpad(to_hex(s), 4, '0') || ':' || lpad(to_hex(d), 4, '0'), "
            "'10.' || (s % 250) || '.' || (d / 250) || '.' || (d % 250 + 1), "
            "upper('AA:' || substr(lpad(to_hex(s), 4, '0'), 1, 2) || ':' || substr(lpad(to_hex(s), 4, '0'), 3, 2) || ':00:' "
            "|| substr(lpad(to_hex(d), 4, '0'), 1, 2) || ':' || substr(lpad(to_hex(d), 4, '0'), 3, 2) || ':00'), "
            "'host-' || d, 'Vendor ' || (d % 40), 'Server', 80, now(), 60, now(), 60, 1, '22/SSH', '', '[]', '\\x00' "
            "FROM generate_series(1, " + std::to_string(sites) + ") s, generate_series(0, " + std::to_string(devices - 1) + ") d");
  conn.exec("INSERT INTO corvana.runs (site_id, id, net, started, started_offset, ended, ended_offset, outcome, checked, "
            "found, version) SELECT 'site-' || s, r, '10.' || (s % 250) || '.0.0/22', now() - r * interval '1 hour', 60, "
            "now() - r * interval '1 hour' + interval '20 s', 60, 'finished', 1022, " + std::to_string(devices) +
            ", 'bench' FROM generate_series(1, " + std::to_string(sites) + ") s, generate_series(1, " +
            std::to_string(runs) + ") r");
  conn.exec("INSERT INTO corvana.run_devices (site_id, run, key, ip, mac, host, vendor, type, conf, ports) "
            "SELECT i.site_id, r.id, i.key, i.ip, i.mac, i.host, i.vendor, i.type, i.conf, i.ports "
            "FROM corvana.inventory i JOIN corvana.runs r USING (site_id)");
  conn.exec("INSERT INTO corvana.events (site_id, id, net, ts, ts_offset, type, severity, ip, mac, message) "
            "SELECT site_id, id, net, started, 60, 'DEVICE_NEW', 'MEDIUM', '10.0.0.1', 'AA:00:00:00:00:01', 'Novi uredaj' "
            "FROM corvana.runs");
  conn.exec("ANALYZE");
  std::printf("generated %ld sites x %ld devices x %ld runs (%ld run device rows) in %.0f s\n", sites, devices, runs,
              sites * devices * runs, ms_since(t) / 1000);
  auto size = conn.query("SELECT pg_database_size(current_database())");
  std::printf("database size: %.1f MB\n", static_cast<double>(size.integer(0, 0).value_or(0)) / 1e6);

  // A real site file: its first push, then the push of one new run.
  testing_support::TempDir dir;
  testing_support::set_env("CORVANA_DATA_DIR", dir.str());
  scanengine::store::init_db();
  local_scan(static_cast<int>(devices));
  const c::Site site{"bench-site", "Mjerenje"};
  t = Clock::now();
  c::push(pg.url(), scanengine::store::db_path(), site);
  std::printf("first push of a site of %ld devices: %.0f ms\n", devices, ms_since(t));
  std::vector<double> pushes;
  for (int i = 0; i < 5; ++i) {
    local_scan(static_cast<int>(devices));
    t = Clock::now();
    c::push(pg.url(), scanengine::store::db_path(), site);
    pushes.push_back(ms_since(t));
  }
  std::sort(pushes.begin(), pushes.end());
  std::printf("push of one new run (%ld devices, median of 5): %.0f ms (target <= 200 ms)\n", devices, pushes[2]);

  for (const char* q : {"aa:00:01:00:02:00", "10.7.", "host-123", "vendor 7"})
    std::printf("search across all sites for \"%s\" (median of 5): %.1f ms (target <= 100 ms)\n", q,
                median_ms([&] { c::search_sites(pg.url(), q); }));
  std::printf("sites view (median of 5): %.1f ms (target <= 200 ms)\n", median_ms([&] { c::sites_view(pg.url()); }));
  std::printf("devices at more than one site (median of 5): %.1f ms\n", median_ms([&] { c::shared_devices(pg.url()); }));
  return 0;
}
