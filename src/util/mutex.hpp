// A mutex that clang's thread-safety analysis knows (-Wthread-safety): members
// declared GUARDED_BY(m) may be touched only while `m` is held, and functions
// declared REQUIRES(m) / EXCLUDES(m) state what their callers must hold. With
// other compilers the annotations are empty and the types are plain wrappers
// of std::mutex and std::lock_guard.
#pragma once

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

}  // namespace corvana
