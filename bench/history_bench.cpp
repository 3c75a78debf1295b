// Figures for the scan history on a real database file: the diff of two runs
// of 10,000 devices; a year of 15-minute runs of a /24 with 50 devices
// (35,000 runs, 1.75 million device rows) with its file size, the diff of its
// last two runs and the save of one more scan against the save of the
// inventory alone. Run through bench/history_bench.sh, which builds it and
// picks a data folder.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "figures.hpp"
#include "app/history.hpp"
#include "scanengine/run_diff.hpp"
#include "scanengine/store/db.hpp"
#include "scanengine/store/runs.hpp"
#include "scanengine/store/store.hpp"

using namespace corvana;
using Clock = std::chrono::steady_clock;
namespace store = scanengine::store;

using bench::Figure;
using bench::measure;
using bench::report;

namespace {

std::string ip_of(int i) {
  return "10." + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
}
std::string mac_of(int i) {
  char mac[18];
  std::snprintf(mac, sizeof mac, "AA:BB:CC:%02X:%02X:%02X", i >> 16 & 0xFF, i >> 8 & 0xFF, i & 0xFF);
  return mac;
}

// Run B against run A: a tenth of the devices changed in one way or another.
std::vector<store::RunDevice> run_of(int n, bool later) {
  std::vector<store::RunDevice> out;
  for (int i = 0; i < n; ++i) {
    if (later && i % 40 == 0) continue;  // gone
    store::RunDevice d{mac_of(i), ip_of(i), mac_of(i), "host-" + std::to_string(i), "Hikvision", "IP Camera", 90,
                       "80/HTTP, 554/RTSP, 8000/Hik-HTTP"};
    if (later && i % 40 == 1) d.ip = ip_of(i + n);
    if (later && i % 40 == 2) d.ports = "80/HTTP, 443/HTTPS";
    if (later && i % 40 == 3) d.type = "NVR";
    out.push_back(d);
  }
  if (later)
    for (int i = n; i < n + n / 40; ++i)
      out.push_back({mac_of(i + 2 * n), ip_of(i + 2 * n), mac_of(i + 2 * n), "", "", "Unknown", 10, ""});
  return out;
}

scanengine::DeviceRecord record(int i) {
  scanengine::DeviceRecord d;
  d.ip = "192.168.1." + std::to_string(i + 1);
  d.mac = mac_of(i);
  d.key = d.mac;
  d.hostname = "host-" + std::to_string(i);
  d.vendor = "Hikvision";
  d.type = "IP Camera";
  d.confidence = 90;
  d.ports_str = "80/HTTP, 554/RTSP";
  d.first_seen = d.last_seen = store::_now();
  return d;
}

}  // namespace

int main() {
  store::init_db();
  {
    const auto a = run_of(10000, false), b = run_of(10000, true);
    size_t changes = 0;
    report("diff of two runs of 10,000 devices (in memory)",
           measure(21, [&] { changes = scanengine::diff_runs(a, b).size(); }), 50);
    std::printf("  %zu changes\n", changes);
  }

  // A year of 15-minute runs of one /24, written straight into the tables.
  const std::string net = "192.168.1.0/24";
  constexpr int kRuns = 35000, kDevices = 50;
  store::set_retention({400, 10});
  const auto t0 = Clock::now();
  {
    store::db::Connection conn(store::db_path(), store::db::Open::kExisting);
    conn.begin();
    store::db::Statement run(conn,
                             "INSERT INTO runs (net, started, ended, outcome, checked, found, version) "
                             "VALUES (?, datetime('now', 'localtime', ?), datetime('now', 'localtime', ?), "
                             "'finished', 254, ?, '5.1')");
    store::db::Statement dev(conn,
                             "INSERT INTO run_devices (run, key, ip, mac, host, vendor, type, conf, ports) "
                             "VALUES (?, ?, ?, ?, ?, 'Hikvision', 'IP Camera', 90, '80/HTTP, 554/RTSP')");
    for (int r = 0; r < kRuns; ++r) {
      const std::string ago = "-" + std::to_string((kRuns - r) * 15) + " minutes";
      run.reset();
      run.bind(1, net).bind(2, ago).bind(3, ago).bind(4, int64_t{kDevices}).run();
      const int64_t id = conn.last_insert_id();
      for (int i = 0; i < kDevices; ++i) {
        // A device or two sleeps through some runs.
        if (i < 2 && (r + i) % 3 == 0) continue;
        dev.reset();
        dev.bind(1, id).bind(2, mac_of(i)).bind(3, "192.168.1." + std::to_string(i + 1)).bind(4, mac_of(i));
        dev.bind(5, "host-" + std::to_string(i)).run();
      }
    }
    conn.commit();
  }
  std::printf("generated %d runs of %d devices in %.1f s; database file %.1f MB\n", kRuns, kDevices,
              std::chrono::duration<double>(Clock::now() - t0).count(),
              static_cast<double>(std::filesystem::file_size(store::db_path())) / 1e6);

  report("diff of the last two of 35,000 kept runs (store reads)",
         measure(21, [&] { (void)app::diff_network(net, std::nullopt, std::nullopt); }), 50);

  std::vector<scanengine::DeviceRecord> devices;
  for (int i = 0; i < kDevices; ++i) devices.push_back(record(i));
  const Figure inventory_only = measure(11, [&] { store::save_inventory(net, devices, {}); });
  report("save of the inventory alone (50 devices)", inventory_only, 1e9);
  store::RunRecord run;
  run.net = net;
  run.outcome = "finished";
  run.checked = 254;
  run.found = kDevices;
  run.version = "5.1";
  const Figure with_run = measure(11, [&] {
    run.started = run.ended = store::_now();
    (void)store::save_scan(net, devices, {}, {}, run);
  });
  report("save with the run, 35,000 runs kept (limit: alone + 20)", with_run, inventory_only.median_ms + 20);
  return 0;
}
