// Figures for the store and the bridge's read paths on a real database file:
// the inventory view of a network with 10,000 rows and 10,000 assets, the
// event log with 100,000 events stored, a progress snapshot of a scan with
// 5,000 devices, and save_inventory of 10,000 records in one transaction.
// Run through bench/store_bench.sh, which builds it and picks a data folder.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "figures.hpp"
#include "app/api.hpp"
#include "scanengine/store/db.hpp"
#include "scanengine/store/store.hpp"

using namespace corvana;
using Clock = std::chrono::steady_clock;

using bench::Figure;
using bench::measure;
using bench::report;

namespace {

scanengine::DeviceRecord record(int i, const std::string& seen) {
  scanengine::DeviceRecord d;
  d.ip = "10." + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
  char mac[18];
  std::snprintf(mac, sizeof mac, "AA:BB:CC:%02X:%02X:%02X", i >> 16 & 0xFF, i >> 8 & 0xFF, i & 0xFF);
  d.mac = mac;
  d.hostname = "host-" + std::to_string(i) + ".lab";
  d.vendor = "Hikvision";
  d.ports = {80, 554, 8000};
  d.ports_str = "80/HTTP, 554/RTSP, 8000/Hik-HTTP";
  d.details = "Web Component   RTSP   SNMP: Hikvision IP camera DS-2CD2143G0-I";
  d.sources = {"scan", "sadp"};
  d.type = "IP Camera";
  d.confidence = 95;
  d.evidence = {"RTSP", "MAC vendor: Hikvision", "SADP", "Port 8000 (Hik-HTTP)"};
  d.key = d.mac;
  d.first_seen = seen;
  d.last_seen = seen;
  return d;
}

}  // namespace

int main() {
  const int kRows = 10000, kEvents = 100000, kDevices = 5000, kRuns = 15;
  app::Api api;  // creates the tables in CORVANA_DATA_DIR
  const std::string net = "10.0.0.0/16";

  std::vector<scanengine::DeviceRecord> devices;
  // Every record carries the same first and last seen stamp.
  for (int i = 0; i < kRows; ++i) devices.push_back(record(i, "2024-01-01 10:00:00"));

  // save_inventory: the first save inserts, later ones update every row.
  report("save_inventory, 10,000 new rows, one transaction",
         measure(1, [&] { scanengine::store::save_inventory(net, devices, {}); }), 1000);
  // Shared across runs, so each of the five runs writes a new last_seen (round 0 gives "2024-01-02
  // 10:00:00"), and every stored row really changes.
  int round = 0;
  report("save_inventory, 10,000 stored rows updated, one transaction", measure(5, [&] {
           for (auto& d : devices) d.last_seen = "2024-01-02 10:00:0" + std::to_string(round % 10);
           ++round;
           // Two keys that match none of the saved records, whose keys are their MACs.
           scanengine::store::save_inventory(net, devices, {"NOT-STORED-1", "NOT-STORED-2"});
         }),
         1000);

  // 10,000 assets, one for each device, in one transaction of our own.
  {
    // Opens the file the Api created and wraps all 10,000 inserts in one transaction, so each row
    // is not committed separately.
    scanengine::store::db::Connection conn(scanengine::store::db_path(), scanengine::store::db::Open::kExisting);
    conn.begin();
    scanengine::store::db::Statement st(conn,
                                        "INSERT INTO assets (mac, name, owner, site, room, rack, status, custom, "
                                        "updated) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < kRows; ++i) {
      // The prepared statement is reset before each row is bound, then reused.
      st.reset();
      st.bind(1, devices[static_cast<size_t>(i)].mac)
          .bind(2, "Kamera " + std::to_string(i))
          .bind(3, std::string("Odjel IT"))
          .bind(4, std::string("HQ"))
          .bind(5, "Soba " + std::to_string(i % 40))
          .bind(6, std::string("R2"))
          .bind(7, std::string("active"))
          .bind(8, std::string("{\"zgrada\": \"\xc4\x8c" "akovec\"}"))
          .bind(9, std::string("2024-01-01 10:00:00"));
      st.run();
    }
    // Reset once more after the last row, so the statement is not left mid-step when the
    // transaction commits.
    st.reset();
    conn.commit();
  }

  // Results are stored in rows and bytes so each call's output is used; the line printed below
  // shows the last values, rows from engine.inventory and bytes from call_text.
  size_t rows = 0;
  report("  of which load_inventory, 10,000 rows",
         measure(kRuns, [&] { rows = scanengine::store::load_inventory(net).size(); }), 50);
  report("  of which all_assets, 10,000 rows", measure(kRuns, [&] { rows = scanengine::store::all_assets().size(); }),
         50);
  report("engine.inventory: 10,000 rows joined with 10,000 assets",
         measure(kRuns, [&] { rows = api.engine.inventory(net).size(); }), 50);
  size_t bytes = 0;
  report("bridge inventory as a JSON value (Api::call)", measure(kRuns, [&] { bytes = api.inventory(net).size(); }), 50);
  // Built once outside the timing, so the next figure measures only the serialisation.
  const Json inv_json = api.inventory(net);
  report("  of which JSON text of that value", measure(kRuns, [&] { bytes = dump_compact(inv_json).size(); }), 50);
  report("bridge inventory as the page receives it (Api::call_text)",
         measure(kRuns, [&] { bytes = api.call_text("inventory", Json::array({net})).size(); }), 50);
  std::printf("    (%zu entries, %zu bytes of JSON)\n", rows, bytes);
  report("bridge device (builds the whole view, then one entry)",
         measure(kRuns, [&] { bytes = dump_compact(api.device(net, devices[4321].mac)).size(); }), 50);

  // 100,000 events: most of one network, a few of another.
  {
    scanengine::store::db::Connection conn(scanengine::store::db_path(), scanengine::store::db::Open::kExisting);
    conn.begin();
    scanengine::store::db::Statement st(
        conn, "INSERT INTO events (net, ts, type, severity, ip, mac, message) VALUES (?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < kEvents; ++i) {
      // Events cycle through the 10,000 devices; every thousandth goes to the other network,
      // giving 100 there and 99,900 in net.
      const auto& d = devices[static_cast<size_t>(i % kRows)];
      st.reset();
      st.bind(1, i % 1000 == 0 ? std::string("192.168.5.0/24") : net)
          .bind(2, std::string("2024-01-01 10:00:00"))
          .bind(3, std::string("DEVICE_NEW"))
          .bind(4, std::string("INFO"))
          .bind(5, d.ip)
          .bind(6, d.mac)
          .bind(7, "Novi uredaj: " + d.ip + " IP Camera");
      st.run();
    }
    st.reset();
    conn.commit();
  }
  report("bridge events \"\" (all networks), 100,000 stored, newest 200",
         measure(kRuns, [&] { bytes = dump_compact(api.events("")).size(); }), 50);
  report("bridge events of a network with 99,900 of them",
         measure(kRuns, [&] { bytes = dump_compact(api.events(net)).size(); }), 50);
  report("bridge events of a network with 100 of them (scans the log)",
         measure(kRuns, [&] { bytes = dump_compact(api.events("192.168.5.0/24")).size(); }), 50);
  report("bridge events of a network without events (scans the log)",
         measure(kRuns, [&] { bytes = dump_compact(api.events("172.16.0.0/24")).size(); }), 50);

  // A scan state with 5,000 published devices.
  for (int i = 0; i < kDevices; ++i) {
    // Key and seen stamps are cleared, so the published records carry none of them.
    auto rec = std::make_shared<scanengine::DeviceRecord>(record(i, ""));
    rec->key.reset();
    rec->first_seen.reset();
    rec->last_seen.reset();
    // Adds the record to the engine's scan state, which progress() later copies.
    api.engine._push(rec);
  }
  report("engine.progress: deep snapshot of 5,000 devices",
         measure(kRuns, [&] { rows = api.engine.progress().devices.size(); }), 50);
  report("bridge progress incl. JSON text",
         measure(kRuns, [&] { bytes = dump_compact(api.progress()).size(); }), 50);
  // rows comes from engine.progress and bytes from the bridge progress text.
  std::printf("    (%zu devices, %zu bytes of JSON)\n", rows, bytes);
  return 0;
}
