#include <sys/random.h>
#include <uuid/uuid.h>

#include <cerrno>
#include <stdexcept>

#include "platform/platform.hpp"

namespace corvana::platform {
namespace {

std::string to_hex(const unsigned char* data, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 0x0f]);
  }
  return out;
}

}  // namespace

std::string random_hex(size_t bytes) {
  std::string raw(bytes, '\0');
  size_t got = 0;
  while (got < bytes) {
    const ssize_t n = ::getrandom(raw.data() + got, bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("random source unavailable");
    }
    got += static_cast<size_t>(n);
  }
  return to_hex(reinterpret_cast<const unsigned char*>(raw.data()), bytes);
}

std::string random_uuid_hex() {
  uuid_t id;
  uuid_generate_random(id);
  return to_hex(id, sizeof id);
}

}  // namespace corvana::platform
