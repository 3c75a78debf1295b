/*
 * Caches the store's data directory in a function-local static, computed on the first call and
 * shared by all later ones.
 */
#include "app/data_dir.hpp"

#include "scanengine/store/store.hpp"

namespace corvana::app {

const std::string& data_dir() {
  static const std::string dir = scanengine::store::data_dir();
  return dir;
}

}  // namespace corvana::app
