// The desktop channel against a real notification service: Debian's
// notification-daemon under Xvfb on a private session bus, with dbus-monitor
// recording the Notify calls it receives. A run's alerts as one notification,
// the channel switched off per network, a stored run of a scan reaching the
// service through the engine's hook, and no session bus at all.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "app/api.hpp"
#include "app/child.hpp"
#include "app/https_fixture.hpp"
#include "app/webhooks.hpp"
#include "app/notifications.hpp"
#include "platform/notify.hpp"
#include "scanengine/store/runs.hpp"
#include "scanengine/store/store.hpp"
#include "support/paths.hpp"
#include "support/run.hpp"

namespace corvana {
namespace {

namespace store = scanengine::store;
using testing::Child;

// An X server, a session bus and the notification service on it.
class DesktopSession {
 public:
  DesktopSession()
      : x_({"xvfb-run", "-a", "-s", "-screen 0 1024x768x24 -nolisten tcp", "bash", "-c",
            "echo \"XSESSION $DISPLAY $XAUTHORITY\"; exec sleep 3600"}) {
    const auto x = x_.wait_for_line(std::regex("^XSESSION (\\S+) (\\S+)$"), 30);
    if (!x) throw std::runtime_error("xvfb-run did not start: " + x_.err());
    // No accessibility bus: the service would have the session bus start one.
    env_ = {{"DISPLAY", (*x)[1]}, {"XAUTHORITY", (*x)[2]}, {"WAYLAND_DISPLAY", std::nullopt}, {"NO_AT_BRIDGE", "1"}};
    bus_ = std::make_unique<Child>(std::vector<std::string>{"dbus-daemon", "--session", "--nofork",
                                                            "--address=unix:path=" + dir_.str() + "/bus",
                                                            "--print-address=1"},
                                   env_);
    const auto a = bus_->wait_for_line(std::regex("^(unix:\\S+)$"), 30);
    if (!a) throw std::runtime_error("dbus-daemon did not start: " + bus_->err());
    address_ = (*a)[1];
    env_["DBUS_SESSION_BUS_ADDRESS"] = address_;
    monitor_ = std::make_unique<Child>(std::vector<std::string>{
        "dbus-monitor", "--address", address_,
        "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"});
    // It has become a monitor once it lost its own name.
    if (!monitor_->wait_for_line(std::regex("member=NameLost$"), 30))
      throw std::runtime_error("dbus-monitor did not start: " + monitor_->err());
    service_ = std::make_unique<Child>(
        std::vector<std::string>{"/usr/lib/notification-daemon/notification-daemon"}, env_);
    // The service is ready once it owns its name on the bus.
    for (int i = 0;; ++i) {
      const auto r = testing_support::run({"dbus-send", "--bus=" + address_, "--print-reply",
                                           "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.Notifications"});
      if (r.out.find("boolean true") != std::string::npos) break;
      if (i == 300) throw std::runtime_error("notification-daemon did not take its name: " + service_->err());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  const std::string& address() const { return address_; }
  // The next Notify call the service received: its summary and body.
  std::optional<std::pair<std::string, std::string>> next_notify() {
    if (!monitor_->wait_for_line(std::regex("member=Notify$"), 30)) return std::nullopt;
    // app_name, replaces_id, app_icon, summary, body
    std::vector<std::string> texts;
    while (texts.size() < 4) {
      const auto line = monitor_->wait_for_line(std::regex("^   (?:string \"(.*)\"|uint32 (.*))$"), 30);
      if (!line) return std::nullopt;
      texts.push_back((*line)[1] + (*line)[2]);
    }
    return std::make_pair(texts[3], next_string());
  }

 private:
  // The body may span lines: the quoted text up to its closing quote.
  std::string next_string() {
    const auto first = monitor_->wait_for_line(std::regex("^   string \"(.*)$"), 30);
    if (!first) return "";
    std::string text = (*first)[1];
    while (text.empty() || text.back() != '"') {
      const auto more = monitor_->wait_for_line(std::regex("^(.*)$"), 30);
      if (!more) break;
      text += "\n" + (*more)[1];
    }
    if (!text.empty()) text.pop_back();
    return text;
  }

  Child x_;
  testing_support::TempDir dir_;
  std::map<std::string, std::optional<std::string>> env_;
  std::string address_;
  std::unique_ptr<Child> bus_, monitor_, service_;
};

class DesktopNotifications : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { session_ = new DesktopSession; }
  static void TearDownTestSuite() { delete session_; }
  void SetUp() override {
    testing_support::set_env("CORVANA_DATA_DIR", dir.str());
    testing_support::set_env("DBUS_SESSION_BUS_ADDRESS", session_->address());
    store::init_db();
  }
  void TearDown() override { testing_support::unset_env("DBUS_SESSION_BUS_ADDRESS"); }
  // Stores a run of the network with one "new_device" alert per message.
  int64_t run_with_alerts(const std::string& net, const std::vector<std::string>& messages) {
    store::RunRecord run;
    run.net = net;
    run.started = run.ended = store::_now();
    std::vector<store::AlertRecord> list;
    for (const auto& m : messages) {
      auto& a = list.emplace_back();
      a.kind = "new_device";
      a.key = "AA:00:00:00:00:0" + std::to_string(list.size());
      a.ip = "10.0.0." + std::to_string(list.size());
      a.message = m;
    }
    return store::save_scan(net, {}, {}, {}, run, list);
  }
  static DesktopSession* session_;
  testing_support::TempDir dir;
};
DesktopSession* DesktopNotifications::session_ = nullptr;

TEST_F(DesktopNotifications, RunAlertsReachTheServiceUnlessTheNetworkSwitchesTheChannelOff) {
  const int64_t run = run_with_alerts("10.0.0.0/24", {"Novi uredaj na mrezi: 10.0.0.1", "Novi uredaj na mrezi: 10.0.0.2"});
  const uint32_t id = app::notify_run(run);
  EXPECT_GT(id, 0u);  // the service's own id
  auto got = session_->next_notify();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->first, "Corvana: 2 upozorenja na mrezi 10.0.0.0/24");
  EXPECT_EQ(got->second, "Novi uredaj na mrezi: 10.0.0.1\nNovi uredaj na mrezi: 10.0.0.2");

  // Switched off for this network: nothing reaches the service; another
  // network's alerts still do, and so do this one's once it is on again.
  store::set_alert_rule("10.0.0.0/24", app::kDesktopChannel, false);
  EXPECT_EQ(app::notify_run(run_with_alerts("10.0.0.0/24", {"Novi uredaj na mrezi: 10.0.0.3"})), 0u);
  EXPECT_GT(app::notify_run(run_with_alerts("10.9.0.0/24", {"Novi uredaj na mrezi: 10.9.0.1"})), id);
  got = session_->next_notify();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->first, "Corvana: 1 upozorenje na mrezi 10.9.0.0/24");
  store::set_alert_rule("10.0.0.0/24", app::kDesktopChannel, true);
  // A run without alerts shows nothing.
  EXPECT_EQ(app::notify_run(run_with_alerts("10.0.0.0/24", {})), 0u);
  EXPECT_GT(app::notify_run(run_with_alerts("10.0.0.0/24", {"Novi uredaj na mrezi: 10.0.0.4"})), 0u);
  got = session_->next_notify();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->second, "Novi uredaj na mrezi: 10.0.0.4");
}

TEST_F(DesktopNotifications, AScanOfTheWindowNotifiesItsNewDeviceAndDeliversItsWebhooks) {
  // The network knew another device: the loopback address is new to it.
  store::RunRecord earlier;
  earlier.net = "127.0.0.1/32";
  earlier.started = earlier.ended = store::_now();
  scanengine::DeviceRecord known;
  known.ip = "127.0.0.2";
  known.mac = "AA:00:00:00:00:09";
  known.key = "AA:00:00:00:00:09";
  known.first_seen = known.last_seen = earlier.started;
  store::save_scan("127.0.0.1/32", {known}, {}, {}, earlier);
  testing::HttpsServer receiver("ok");
  testing_support::set_env("SSL_CERT_FILE", receiver.cert_file());
  ASSERT_TRUE(app::add_webhook("127.0.0.1/32", receiver.url("/hook"), "k")["ok"].get<bool>());
  app::Api api;
  const Json options = {{"ports", false}, {"cameras", false}, {"mikrotik", false}, {"snmp", false},
                        {"extra_names", false}};
  ASSERT_TRUE(api.start_scan("127.0.0.1/32", options)["ok"].get<bool>());
  const auto got = session_->next_notify();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->first, "Corvana: 1 upozorenje na mrezi 127.0.0.1/32");
  EXPECT_NE(got->second.find("Novi uredaj na mrezi: 127.0.0.1"), std::string::npos) << got->second;
  // The webhook's delivery follows the notification, without a watch.
  const auto posted = receiver.wait_requests(1, 60);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(Json::parse(posted[0]["body"].get<std::string>())["kind"], "new_device");
  testing_support::unset_env("SSL_CERT_FILE");
}

TEST(DesktopNotificationsAbsent, WithoutASessionBusTheChannelIsUnavailable) {
  testing_support::TempDir runtime;
  testing_support::unset_env("DBUS_SESSION_BUS_ADDRESS");
  testing_support::set_env("XDG_RUNTIME_DIR", runtime.str());
  std::string error;
  EXPECT_FALSE(platform::show_notification("t", "b", &error));
  EXPECT_NE(error.find("no session bus"), std::string::npos) << error;
  // A bus where nobody offers the service.
  testing_support::set_env("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime.str() + "/none");
  EXPECT_FALSE(platform::show_notification("t", "b", &error));
  EXPECT_NE(error.find("cannot be reached"), std::string::npos) << error;
  testing_support::unset_env("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace corvana
