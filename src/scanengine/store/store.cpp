#include "scanengine/store/store.hpp"

namespace corvana::scanengine::store {

// Not built yet: the database arrives with the store module.
void init_db() {}

}  // namespace corvana::scanengine::store
