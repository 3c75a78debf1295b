#include "support/paths.hpp"

namespace corvana::testing_support {

const std::string& binary_path() {
  static const std::string path = CORVANA_BINARY;
  return path;
}
const std::string& test_dir() {
  static const std::string path = CORVANA_TEST_DIR;
  return path;
}
const std::string& source_dir() {
  static const std::string path = CORVANA_SOURCE_DIR;
  return path;
}
const std::string& build_dir() {
  static const std::string path = CORVANA_BUILD_DIR;
  return path;
}
const std::string& cmake_path() {
  static const std::string path = CORVANA_CMAKE;
  return path;
}

}  // namespace corvana::testing_support
