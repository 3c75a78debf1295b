// Tests that load the whole machine (the stress test's spinning readers, a
// sweep of thousands of addresses) hold this lock, so ctest's parallel runs
// never put two of them side by side: each measures the engine, not the
// other's load.
#pragma once

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace corvana::testing_support {

class HeavyTestLock {
 public:
  HeavyTestLock() : fd_(::open("/tmp/corvana-heavy-test.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~HeavyTestLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  HeavyTestLock(const HeavyTestLock&) = delete;
  HeavyTestLock& operator=(const HeavyTestLock&) = delete;

 private:
  int fd_;
};

}  // namespace corvana::testing_support
