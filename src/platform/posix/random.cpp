#include <sys/random.h>
#include <uuid/uuid.h>

#include <cerrno>
#include <stdexcept>

#include "platform/platform.hpp"
#include "platform/portable.hpp"

namespace corvana::platform {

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
  return hex_lower(reinterpret_cast<const unsigned char*>(raw.data()), bytes);
}

std::string random_uuid_hex() {
  uuid_t id;
  uuid_generate_random(id);
  return hex_lower(id, sizeof id);
}

}  // namespace corvana::platform
