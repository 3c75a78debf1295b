#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.hpp"

namespace corvana::platform {

bool write_private_file(const std::string& path, std::string_view bytes, std::string* error) {
  const auto fail = [&](int err) {
    if (error) *error = std::string(std::strerror(err)) + ": '" + path + "'";
    return false;
  };
  if (path.find('\0') != std::string::npos) {
    if (error) *error = "the path holds a NUL character";
    return false;
  }
  // O_NOFOLLOW: a symbolic link planted under the name is refused (ELOOP)
  // instead of redirecting the write to wherever it points.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      return fail(err);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return fail(errno);
  return true;
}

std::FILE* open_file(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool make_private_dir(const std::string& path, std::string* error) {
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  const int err = errno;
  struct stat st{};
  // An existing real folder is fine as it is; a link or a file is not.
  if (err == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  if (error) *error = std::string(std::strerror(err == EEXIST ? ENOTDIR : err)) + ": '" + path + "'";
  return false;
}

}  // namespace corvana::platform
