// A mutex that clang's thread-safety analysis knows (-Wthread-safety): members
// declared GUARDED_BY(m) may be touched only while `m` is held, and functions
// declared REQUIRES(m) / EXCLUDES(m) state what their callers must hold. With
// other compilers the annotations are empty and the types are plain wrappers
// of std::mutex and std::lock_guard. CondVar waits on a Mutex the caller
// holds; the analysis does not look into lambdas, so a wait's condition is
// written as a loop around wait() in the function that holds the lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define CORVANA_TSA(x) __attribute__((x))
#else
#define CORVANA_TSA(x)
#endif

#define CAPABILITY(name) CORVANA_TSA(capability(name))
#define SCOPED_CAPABILITY CORVANA_TSA(scoped_lockable)
#define GUARDED_BY(m) CORVANA_TSA(guarded_by(m))
#define PT_GUARDED_BY(m) CORVANA_TSA(pt_guarded_by(m))
#define REQUIRES(...) CORVANA_TSA(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) CORVANA_TSA(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) CORVANA_TSA(acquire_capability(__VA_ARGS__))
#define RELEASE(...) CORVANA_TSA(release_capability(__VA_ARGS__))

namespace corvana {

class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() { m_.lock(); }
  void unlock() RELEASE() { m_.unlock(); }

 private:
  std::mutex m_;
};

// Holds a Mutex for its scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& m) ACQUIRE(m) : m_(m) { m_.lock(); }
  ~MutexLock() RELEASE() { m_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& m_;
};

// A condition variable over a Mutex: every wait requires the caller to hold
// it, releases it while waiting and holds it again when it returns (also on a
// spurious wake-up: test the condition again).
class CondVar {
 public:
  void wait(Mutex& m) REQUIRES(m) { cv_.wait(m); }
  // False when the time point passed before a notification came.
  bool wait_until(Mutex& m, std::chrono::steady_clock::time_point until) REQUIRES(m) {
    return cv_.wait_until(m, until) == std::cv_status::no_timeout;
  }
  void notify_one() { cv_.notify_one(); }
  void notify_all() { cv_.notify_all(); }

 private:
  std::condition_variable_any cv_;
};

}  // namespace corvana
