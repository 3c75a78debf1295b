// The persistent store: the data directory, the database schema, and the row
// operations on inventory, events and assets.
#pragma once

namespace corvana::scanengine::store {

// Creates the database tables where they are missing. Throws on failure.
void init_db();

}  // namespace corvana::scanengine::store
