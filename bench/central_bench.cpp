// The central database at size: SITES sites of DEVICES devices each with
// RUNS hourly runs (default 100 x 1,000 x 720: 30 days) generated into a real
// PostgreSQL server on loopback, then the push of one new run of one site
// (a real site file), the searches across all sites and the sites view.
//   scripts/in-sandbox.sh build/bench/central_bench [SITES DEVICES RUNS]
// CENTRAL_BENCH_WORKERS (default 3): connections that load the run devices.
// Prints one line per figure.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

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

// Fills a new central database with SITES sites of DEVICES devices and RUNS
// hourly runs each.
void generate(const std::string& url, long sites, long devices, long runs) {
  c::init_schema(url);
  c::pg::Connection conn(url);
  conn.exec("SET statement_timeout TO 0");
  conn.exec("SET maintenance_work_mem TO '1GB'");
  const auto t = Clock::now();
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
  // The summary of the sites' networks, as a push leaves it.
  conn.exec("INSERT INTO corvana.site_networks SELECT site_id, net, count(*), sum(CASE WHEN online = 1 THEN 1 ELSE 0 "
            "END), max(last_seen), max(last_seen_offset) FROM corvana.inventory GROUP BY site_id, net");
  conn.exec("INSERT INTO corvana.runs (site_id, id, net, started, started_offset, ended, ended_offset, outcome, checked, "
            "found, version) SELECT 'site-' || s, r, '10.' || (s % 250) || '.0.0/22', now() - r * interval '1 hour', 60, "
            "now() - r * interval '1 hour' + interval '20 s', 60, 'finished', 1022, " + std::to_string(devices) +
            ", 'bench' FROM generate_series(1, " + std::to_string(sites) + ") s, generate_series(1, " +
            std::to_string(runs) + ") r");
  // The run devices are nearly all of the data: they go in without their
  // keys and indexes, from several connections a share of the sites each,
  // and the keys and indexes are made again after, as the schema had them, so
  // the database measured is the one the schema makes.
  std::vector<std::string> remake;
  {
    auto defs = conn.query(
        "SELECT 'ALTER TABLE corvana.run_devices ADD CONSTRAINT ' || quote_ident(conname) || ' ' || "
        "pg_get_constraintdef(oid) FROM pg_constraint WHERE conrelid = 'corvana.run_devices'::regclass "
        "ORDER BY contype = 'f', conname");
    auto indexes = conn.query(
        "SELECT indexdef FROM pg_indexes WHERE schemaname = 'corvana' AND tablename = 'run_devices' AND indexname "
        "NOT IN (SELECT conname FROM pg_constraint WHERE conrelid = 'corvana.run_devices'::regclass)");
    for (int i = 0; i < defs.rows(); ++i) remake.push_back(*defs.text(i, 0));
    for (int i = 0; i < indexes.rows(); ++i) remake.push_back(*indexes.text(i, 0));
    auto names = conn.query(
        "SELECT 'DROP INDEX corvana.' || quote_ident(indexname) FROM pg_indexes WHERE schemaname = 'corvana' AND "
        "tablename = 'run_devices' AND indexname NOT IN (SELECT conname FROM pg_constraint WHERE conrelid = "
        "'corvana.run_devices'::regclass) UNION ALL SELECT 'ALTER TABLE corvana.run_devices DROP CONSTRAINT ' || "
        "quote_ident(conname) FROM pg_constraint WHERE conrelid = 'corvana.run_devices'::regclass");
    for (int i = 0; i < names.rows(); ++i) conn.exec(*names.text(i, 0));
  }
  {
    const long workers = std::min<long>(sites, std::max(1L, std::atol(std::getenv("CENTRAL_BENCH_WORKERS")
                                                                           ? std::getenv("CENTRAL_BENCH_WORKERS")
                                                                           : "3")));
    std::atomic<long> next{1}, done{0};
    std::vector<std::thread> threads;
    std::mutex failed_mutex;
    std::string failed;
    for (long w = 0; w < workers; ++w)
      threads.emplace_back([&] {
        try {
          c::pg::Connection load(url);
          load.exec("SET statement_timeout TO 0");
          for (long s = next++; s <= sites; s = next++) {
            const std::string id = "'site-" + std::to_string(s) + "'";
            load.exec("INSERT INTO corvana.run_devices (site_id, run, key, ip, mac, host, vendor, type, conf, ports) "
                      "SELECT i.site_id, r.id, i.key, i.ip, i.mac, i.host, i.vendor, i.type, i.conf, i.ports "
                      "FROM corvana.inventory i JOIN corvana.runs r USING (site_id) WHERE i.site_id = " + id +
                      " AND r.site_id = " + id);
            if (const long n = ++done; n % 10 == 0 || n == sites)
              std::fprintf(stderr, "run devices of %ld sites of %ld (%.0f s)\n", n, sites, ms_since(t) / 1000);
          }
        } catch (const std::exception& e) {
          std::lock_guard<std::mutex> lock(failed_mutex);
          failed = e.what();
        }
      });
    for (auto& th : threads) th.join();
    if (!failed.empty()) {
      std::fprintf(stderr, "generation failed: %s\n", failed.c_str());
      std::exit(1);
    }
  }
  for (const std::string& sql : remake) {
    conn.exec(sql);
    std::fprintf(stderr, "%s (%.0f s)\n", sql.c_str(), ms_since(t) / 1000);
  }
  conn.exec("INSERT INTO corvana.events (site_id, id, net, ts, ts_offset, type, severity, ip, mac, message) "
            "SELECT site_id, id, net, started, 60, 'DEVICE_NEW', 'MEDIUM', '10.0.0.1', 'AA:00:00:00:00:01', 'Novi uredaj' "
            "FROM corvana.runs");
  // As a database that has been running a while: vacuumed and analysed (else
  // the server's own vacuum of the new rows would run during the figures),
  // and written out.
  conn.exec("VACUUM ANALYZE");
  conn.exec("CHECKPOINT");
  std::printf("generated %ld sites x %ld devices x %ld runs (%ld run device rows) in %.0f s\n", sites, devices, runs,
              sites * devices * runs, ms_since(t) / 1000);
}

}  // namespace

int main(int argc, char** argv) {
  const long sites = argc > 1 ? std::atol(argv[1]) : 100;
  const long devices = argc > 2 ? std::atol(argv[2]) : 1000;
  const long runs = argc > 3 ? std::atol(argv[3]) : 720;
  // CENTRAL_BENCH_URL: the figures of a database generated before (held by
  // an earlier run), without generating one.
  const char* given = std::getenv("CENTRAL_BENCH_URL");
  std::optional<testing::PostgresServer> server;
  if (!given) server.emplace();
  const std::string url = given ? given : server->url();
  if (!given) generate(url, sites, devices, runs);
  c::pg::Connection conn(url);
  auto size = conn.query("SELECT pg_database_size(current_database())");
  std::printf("database size: %.1f MB\n", static_cast<double>(size.integer(0, 0).value_or(0)) / 1e6);

  // A real site file: its first push, then the push of one new run.
  testing_support::TempDir dir;
  testing_support::set_env("CORVANA_DATA_DIR", dir.str());
  scanengine::store::init_db();
  local_scan(static_cast<int>(devices));
  auto t = Clock::now();
  const c::Site site{"bench-site-" + std::to_string(::getpid()), "Mjerenje"};
  c::push(url, scanengine::store::db_path(), site);
  std::printf("first push of a site of %ld devices: %.0f ms\n", devices, ms_since(t));
  std::vector<double> pushes;
  for (int i = 0; i < 5; ++i) {
    local_scan(static_cast<int>(devices));
    t = Clock::now();
    c::push(url, scanengine::store::db_path(), site);
    pushes.push_back(ms_since(t));
  }
  std::sort(pushes.begin(), pushes.end());
  std::printf("push of one new run (%ld devices, median of 5): %.0f ms (target <= 200 ms)\n", devices, pushes[2]);

  std::printf("opening a connection (median of 5): %.1f ms\n", median_ms([&] { c::pg::Connection open(url); }));
  for (const char* q : {"aa:00:01:00:02:00", "10.7.", "host-123", "vendor 7"})
    std::printf("search across all sites for \"%s\" (median of 5): %.1f ms (target <= 100 ms)\n", q,
                median_ms([&] { c::search_sites(url, q); }));
  std::printf("sites view (median of 5): %.1f ms (target <= 200 ms)\n", median_ms([&] { c::sites_view(url); }));
  std::printf("devices at more than one site (median of 5): %.1f ms\n", median_ms([&] { c::shared_devices(url); }));
  std::fflush(stdout);
  // CENTRAL_BENCH_HOLD=FILE: the server is kept, its address over its
  // socket written to FILE, until FILE is removed (to look at plans, or to
  // measure again with CENTRAL_BENCH_URL).
  if (const char* hold = std::getenv("CENTRAL_BENCH_HOLD"); hold && server) {
    std::ofstream(hold) << server->socket_url() << "\n";
    while (std::filesystem::exists(hold)) std::this_thread::sleep_for(std::chrono::seconds(2));
  }
  return 0;
}
