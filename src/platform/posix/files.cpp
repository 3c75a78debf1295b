#include <fcntl.h>
#include <unistd.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file_lock.hpp"
#include "platform/platform.hpp"
#include "platform/trust.hpp"

namespace corvana::platform {
namespace {

std::string octal_mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Owned by this user or by root, writable by no one else: *why otherwise.
bool owner_and_mode_ok(const struct stat& st, const std::string& what, std::string* why) {
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    if (why) *why = what + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    return false;
  }
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    if (why) *why = what + " can be written by other users (mode " + octal_mode(st.st_mode) + ")";
    return false;
  }
  return true;
}

}  // namespace

bool write_private_file(const std::string& path, std::string_view bytes, std::string* error) {
  const auto fail = [&](int err) {
    if (error) *error = std::string(std::strerror(err)) + ": '" + path + "'";
    return false;
  };
  if (path.find('\0') != std::string::npos) {
    if (error) *error = "the path holds a NUL character";
    return false;
  }
  // The bytes go to a new file beside the target (mkstemp: O_EXCL, mode 0600)
  // that then replaces the name: a link planted under the name is replaced
  // itself, and an existing file's wider mode is not kept.
  std::string aside = path + ".tmp-XXXXXX";
  const int fd = ::mkostemp(aside.data(), O_CLOEXEC);
  if (fd < 0) return fail(errno);
  const auto give_up = [&](int err) {
    ::close(fd);
    ::unlink(aside.c_str());
    return fail(err);
  };
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return give_up(n < 0 ? errno : EIO);
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return give_up(errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(aside.c_str());
    return fail(err);
  }
  if (::rename(aside.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(aside.c_str());
    return fail(err);
  }
  return true;
}

std::FILE* open_file(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool is_superuser() { return ::geteuid() == 0; }

bool trusted_folder(const std::string& path, std::string* why) {
  struct stat st{};
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) {
    if (why) *why = "the folder '" + path + "' cannot be examined: " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    if (why) *why = "'" + path + "' is not a folder";
    return false;
  }
  return owner_and_mode_ok(st, "the folder '" + path + "'", why);
}

bool trusted_file(const std::string& path, std::string* identity, std::string* why) {
  struct stat st{};
  if (path.empty() || path.find('\0') != std::string::npos || ::lstat(path.c_str(), &st) != 0) {
    if (why) *why = "the file '" + path + "' cannot be examined";
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    if (why) *why = "'" + path + "' is not a regular file" + (S_ISLNK(st.st_mode) ? " (a link)" : "");
    return false;
  }
  if (!owner_and_mode_ok(st, "the file '" + path + "'", why)) return false;
  if (identity)
    *identity = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
                std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  return true;
}

bool make_private_dir(const std::string& path, std::string* error) {
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  const int err = errno;
  struct stat st{};
  // An existing real folder is fine when no other user can write it; a link
  // or a file is not.
  if (err == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return owner_and_mode_ok(st, "the folder '" + path + "'", error);
  if (error) *error = std::string(std::strerror(err == EEXIST ? ENOTDIR : err)) + ": '" + path + "'";
  return false;
}

FileLock::~FileLock() { ::close(static_cast<int>(handle_)); }

std::unique_ptr<FileLock> try_lock_file(const std::string& path, bool* held, std::string* error) {
  *held = false;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  // flock belongs to the open file: another process's lock, or another open
  // of this process, makes it fail with EWOULDBLOCK.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::close(fd);
    *held = e == EWOULDBLOCK;
    *error = path + ": " + std::strerror(e);
    return nullptr;
  }
  return std::make_unique<FileLock>(fd);
}

}  // namespace corvana::platform
