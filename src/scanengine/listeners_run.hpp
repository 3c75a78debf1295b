// The discovery listeners of one scan, each on a thread of its own: started
// before the sweep, waited for after it, halted and joined before the scan
// ends (join(), also by the destructor), so that no listener thread outlives
// its scan.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "scanengine/discovery_map.hpp"
#include "util/mutex.hpp"

namespace corvana::scanengine {

// How long each listener listens, and how long the scan waits for each one
// after the sweep.
inline constexpr double kListenSeconds = 3.0;
inline constexpr double kJoinSeconds = 4.0;

class ListenerRuns {
 public:
  ListenerRuns() = default;
  ~ListenerRuns() { join(); }
  ListenerRuns(const ListenerRuns&) = delete;
  ListenerRuns& operator=(const ListenerRuns&) = delete;

  // Starts each listener on its thread, listening for `seconds`.
  void start(std::vector<Listener> listeners, double seconds = kListenSeconds);

  // Waits for each listener in start order, at most `join_seconds` each; one
  // that has not finished by then is left out and halted. Once `stop` is set
  // none is waited for any more (it is looked at every 50 ms): the finished
  // ones count, the others are halted. The answers of the finished listeners
  // go into `answered`; gives how many finished.
  size_t wait(const std::atomic<bool>& stop, DiscoveryMap& answered, double join_seconds = kJoinSeconds);

  size_t started() const { return runs_.size(); }

  // Halts every listener (its listening window ends within about 50 ms) and
  // joins its thread.
  void join();

 private:
  // One listener thread's shared state.
  struct Run {
    std::string source;
    Mutex mu;
    CondVar cv;
    bool done GUARDED_BY(mu) = false;
    std::atomic<bool> halt{false};
  };
  std::shared_ptr<DiscoveryMap> answers_ = std::make_shared<DiscoveryMap>();
  std::vector<std::shared_ptr<Run>> runs_;
  std::vector<std::thread> threads_;
};

}  // namespace corvana::scanengine
