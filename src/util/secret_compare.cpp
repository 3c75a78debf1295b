#include "util/secret_compare.hpp"

namespace corvana {

bool equal_secret(std::string_view given, std::string_view secret) {
  // Every byte of the secret is visited, and the differences are gathered in
  // a volatile value, so that the compiler cannot stop at the first one.
  volatile unsigned char diff = given.size() == secret.size() ? 0 : 1;
  for (size_t i = 0; i < secret.size(); ++i) {
    const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    diff = diff | static_cast<unsigned char>(g ^ static_cast<unsigned char>(secret[i]));
  }
  return diff == 0;
}

}  // namespace corvana
