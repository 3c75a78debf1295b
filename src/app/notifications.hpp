// The desktop channel of the alerts, and what follows each stored run: its
// alerts shown as one desktop notification (where the network's rules leave
// the channel "desktop" on, as they do unless it is switched off), then the
// webhooks' due deliveries sent.
//
// The channel is quietly unavailable where there is no desktop to show it
// (no session bus, no notification service): the first failure of the
// process is written once to standard error, and nothing else fails.
//
// Any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scanengine/store/runs.hpp"

namespace corvana::app {

// The name of the desktop channel among a network's alert rules.
inline constexpr const char* kDesktopChannel = "desktop";

// The notification of a run's alerts: the title ("Corvana: 1 upozorenje na
// mrezi N", "... 3 upozorenja ...") and the body, the alerts' messages one a
// line, at most five, then "... i jos K". Pure.
struct NotificationText {
  std::string title, body;
};
NotificationText notification_text(const std::string& net, const std::vector<scanengine::store::AlertRecord>& alerts);

// Shows the alerts of the stored run as a desktop notification when it has
// any and the network's channel is on. The id the notification service gave
// it; 0 when nothing was shown.
uint32_t notify_run(int64_t run);

// A thread of its own that does, for every run handed to it in turn,
// notify_run, deliver_webhooks and the push after the scan (a line on standard
// output, or on standard error when it failed), so that the scan that stored the run
// does not wait for either. The destructor waits for the run under way and
// drops those not yet begun.
class RunFollowUp {
 public:
  RunFollowUp();
  ~RunFollowUp();
  RunFollowUp(const RunFollowUp&) = delete;
  RunFollowUp& operator=(const RunFollowUp&) = delete;

  void post(int64_t run);

 private:
  void loop();

  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<int64_t> runs_;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace corvana::app
