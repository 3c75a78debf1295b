// A scan whose data directory fills up, or turns read-only, just as the scan
// is finalised: the scan ends with its failure told (the engine, `corvana
// scan`), running cleared, the stored inventory as it was and the database
// whole; once there is room again the next scan stores normally. The data
// directory is a small tmpfs of the test's own mount namespace.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/paths.hpp"
#include "scanengine/engine.hpp"
#include "scanengine/store/store.hpp"
#include "support/run.hpp"
#include "support/scan.hpp"

namespace corvana::scanengine {
namespace {

using testing_support::run;
using testing_support::sqlite;
using testing_support::TempDir;

// A 2 MB tmpfs over a fresh folder, unmounted with the fixture.
class SmallDisk {
 public:
  SmallDisk() {
    if (::mount("tmpfs", dir.str().c_str(), "tmpfs", 0, "size=2m,mode=0755") != 0)
      throw std::runtime_error(std::string("mount tmpfs: ") + std::strerror(errno));
  }
  ~SmallDisk() { ::umount2(dir.str().c_str(), MNT_DETACH); }
  std::string path(const std::string& name) const { return (dir.path() / name).string(); }

  // Writes a filler file until the file system has no room left.
  void fill() {
    const int fd = ::open(path("filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) throw std::runtime_error("filler");
    std::string chunk(4096, 'x');
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    ::close(fd);
  }
  void unfill() { std::filesystem::remove(path("filler")); }
  bool set_read_only(bool ro) {
    return ::mount(nullptr, dir.str().c_str(), nullptr, MS_REMOUNT | (ro ? MS_RDONLY : 0), "size=2m") == 0;
  }

  TempDir dir;
};

DeviceRecord stored_device(int i) {
  DeviceRecord d;
  d.ip = "10.9." + std::to_string(i / 256) + "." + std::to_string(i % 256);
  char mac[18];
  std::snprintf(mac, sizeof mac, "AA:00:00:00:%02X:%02X", i >> 8 & 0xFF, i & 0xFF);
  d.mac = mac;
  d.hostname = "host-" + std::to_string(i);
  d.type = "Server";
  d.confidence = 40;
  d.evidence = {"HTTP"};
  d.key = d.mac;
  d.first_seen = d.last_seen = "2024-01-01 10:00:00";
  return d;
}

Json stored_rows(const std::string& net) {
  Json rows = Json::array();
  for (const auto& [key, row] : store::load_inventory(net)) rows.push_back(row.to_json());
  return rows;
}

TEST(DiskFaults, FullOrReadOnlyDataDirectoryDuringFinalisation) {
  for (const bool read_only : {false, true}) {
    SCOPED_TRACE(read_only ? "read-only data directory" : "full disk");
    SmallDisk disk;
    ::setenv("CORVANA_DATA_DIR", disk.dir.str().c_str(), 1);
    ScanEngine engine;
    const std::string net = "127.0.0.1";
    std::vector<DeviceRecord> devices;
    for (int i = 0; i < 300; ++i) devices.push_back(stored_device(i));
    store::save_inventory(net, devices, {});
    const Json before = stored_rows(net);
    ASSERT_EQ(before.size(), 300u);

    // The fault strikes as finalisation begins.
    bool struck = false;
    engine._observer = [&](const char* step, const std::string&, int64_t) {
      if (std::string(step) != "finalize") return;
      if (read_only) {
        struck = disk.set_read_only(true);
      } else {
        disk.fill();
        struck = true;
      }
    };
    const Json options = {{"ports", false}, {"snmp", false}};
    ASSERT_TRUE(engine.start(net, options)["ok"].get<bool>());
    ScanState s = testing_support::wait_end(engine, 60);
    ASSERT_TRUE(struck);
    EXPECT_FALSE(s.running);
    ASSERT_EQ(s.devices.size(), 1u);  // the scan's own record stays in the state
    const std::string failure = engine.last_failure();
    EXPECT_NE(failure.find(read_only ? "readonly" : "full"), std::string::npos) << failure;
    EXPECT_EQ(stored_rows(net), before);
    EXPECT_EQ(sqlite(disk.path(store::DB_FILE), "PRAGMA integrity_check"), "ok\n");
    EXPECT_TRUE(store::get_events(net, 10).empty());  // the events could not be written either

    if (!read_only) {
      // The command-line scan tells the same failure by its exit status.
      const auto r = run({testing_support::binary_path(), "scan", net, "--no-ports", "--no-snmp"},
                         {{"CORVANA_DATA_DIR", disk.dir.str()}});
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find("not stored"), std::string::npos) << r.err;
      EXPECT_NE(r.out.find("127.0.0.1"), std::string::npos) << r.out;  // the result is shown all the same
    }

    // Room again: the next scan stores, marking the 300 unseen devices offline.
    engine._observer = nullptr;
    if (read_only) {
      ASSERT_TRUE(disk.set_read_only(false));
    } else {
      disk.unfill();
    }
    ASSERT_TRUE(engine.start(net, options)["ok"].get<bool>());
    s = testing_support::wait_end(engine, 60);
    EXPECT_FALSE(s.running);
    EXPECT_EQ(engine.last_failure(), "");
    const auto rows = store::load_inventory(net);
    EXPECT_EQ(rows.size(), 301u);
    ASSERT_TRUE(rows.find("127.0.0.1"));
    EXPECT_EQ(rows.find("127.0.0.1")->online, 1);
    EXPECT_EQ(rows.find(devices[7].key.value())->online, 0);
    EXPECT_EQ(store::get_events(net, 1000).size(), 301u);  // one new device, 300 gone
  }
}

}  // namespace
}  // namespace corvana::scanengine
