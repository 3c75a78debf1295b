// The shared waits of the platform layer (platform/socket_core.hpp): the
// deadline of a time-out, the milliseconds handed to the system's wait call,
// and the wait loop's turns, for the times callers hand them (NaN, negative,
// huge, under a millisecond). Built for Linux and for Windows alike, where
// each system once had its own forms that did not agree.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <vector>

#include "platform/platform.hpp"
#include "platform/socket_core.hpp"

namespace corvana::platform::internal {
namespace {

using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;

TEST(PlatformWaits, DeadlinesOfEveryKindOfTimeOut) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double seconds;
    Seconds from_now;
  };
  const std::vector<Case> cases = {
      {"NaN", kNan, 0s},
      {"negative", -3, 0s},
      {"minus infinity", -kInf, 0s},
      {"zero", 0, 0s},
      {"under a millisecond", 0.0004, 400us},
      {"ordinary", 1.5, 1500ms},
      {"the longest", kLongestTimeoutS, Seconds(kLongestTimeoutS)},
      {"beyond the longest", 2e7, Seconds(kLongestTimeoutS)},
      {"huge", 1e300, Seconds(kLongestTimeoutS)},
      {"infinite", kInf, Seconds(kLongestTimeoutS)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto expected = std::chrono::duration_cast<Clock::duration>(c.from_now);
    const auto before = Clock::now();
    const auto deadline = deadline_after(c.seconds);
    const auto after = Clock::now();
    EXPECT_GE(deadline, before + expected);
    EXPECT_LE(deadline, after + expected);
  }
}

TEST(PlatformWaits, MillisecondsForTheSystemRoundUpAndStayWithinItsRange) {
  struct Case {
    const char* name;
    Clock::duration left;
    int ms;
  };
  const std::vector<Case> cases = {
      {"most negative", Clock::duration::min(), 0},
      {"passed", -5ms, 0},
      {"zero", 0ms, 0},
      {"a nanosecond", 1ns, 1},
      {"under a millisecond", 999us, 1},
      {"a millisecond", 1ms, 1},
      {"just over a millisecond", 1ms + 1ns, 2},
      {"a second and a half", 1500ms, 1500},
      {"the longest turn", std::chrono::milliseconds(kLongestWaitMs), kLongestWaitMs},
      {"25 days, beyond an int of milliseconds", std::chrono::hours(24 * 25), kLongestWaitMs},
      {"the longest duration", Clock::duration::max(), kLongestWaitMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wait_ms(c.left), c.ms);
  }
}

TEST(PlatformWaits, TheWaitLoopHandsTheSystemTurnsItCanTake) {
  std::vector<int> turns;
  const auto answer = [&](int rc) {
    return [&turns, rc](int ms) {
      turns.push_back(ms);
      return rc;
    };
  };
  // A month away: the first turn is the longest the system takes.
  EXPECT_EQ(wait_sliced(deadline_after(30 * 86400.0), answer(1)), 1);
  EXPECT_EQ(turns, std::vector<int>{kLongestWaitMs});
  // A time-out of NaN or one already passed: one turn of no length, then the time-out.
  for (const auto deadline : {deadline_after(std::numeric_limits<double>::quiet_NaN()), Clock::now() - 1s}) {
    turns.clear();
    EXPECT_EQ(wait_sliced(deadline, answer(0)), 0);
    EXPECT_EQ(turns, std::vector<int>{0});
  }
  // Any failure of the system's wait is -1.
  EXPECT_EQ(wait_sliced(deadline_after(5), answer(-7)), -1);

  // With a stop to look at, no turn is longer than 50 ms (none of length 0
  // while time is left), and the stop ends the wait as a time-out.
  std::atomic<bool> stop{false};
  const WaitScope scope(WaitLimits{&stop});
  turns.clear();
  const int rc = wait_sliced(deadline_after(3600), [&](int ms) {
    turns.push_back(ms);
    if (turns.size() == 3) stop = true;
    return 0;
  });
  EXPECT_EQ(rc, 0);
  ASSERT_EQ(turns.size(), 3U);
  for (const int ms : turns) {
    EXPECT_GT(ms, 0);
    EXPECT_LE(ms, 50);
  }
}

TEST(PlatformWaits, ReceiveTimeOutsInTheSystemsRange) {
  struct Case {
    const char* name;
    double seconds;
    int64_t us;
  };
  const std::vector<Case> cases = {
      {"NaN: none", std::numeric_limits<double>::quiet_NaN(), 0},
      {"negative: none", -1, 0},
      {"zero: none", 0, 0},
      {"under a microsecond: the shortest, not none", 1e-9, 1},
      {"ordinary", 0.25, 250000},
      {"huge: what Windows can take", 1e300, 4'000'000'000'000},
      {"infinite", std::numeric_limits<double>::infinity(), 4'000'000'000'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(receive_timeout_us(c.seconds), c.us);
  }
}

}  // namespace
}  // namespace corvana::platform::internal
