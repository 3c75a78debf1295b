// An exclusive lock on a file, for "only one process of this kind at a time":
// flock on Linux, LockFileEx on Windows. The lock belongs to the process and
// ends with the object, or with the process however it ends.
//
// Any thread; one FileLock object belongs to one owner.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace corvana::platform {

class FileLock {
 public:
  explicit FileLock(intptr_t handle) : handle_(handle) {}
  ~FileLock();  // releases the lock and closes the file
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  intptr_t handle_;
};

// Opens the file (a UTF-8 path; created private, mode 0600, when missing; a
// link under the name is refused) and locks it without waiting. The lock;
// nothing when another holder has it (*held set, *error names the file) or on
// failure (*held cleared, *error set to the path and the system's reason).
std::unique_ptr<FileLock> try_lock_file(const std::string& path, bool* held, std::string* error);

}  // namespace corvana::platform
