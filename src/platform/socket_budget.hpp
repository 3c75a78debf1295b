// The socket budget and the wait limits' thread state, shared by the posix/
// and windows/ forms of the platform layer (platform.hpp declares the public
// side: WaitLimits, WaitScope, socket_budget). Internal to the platform layer.
//
// Each system sizes the budget from what it runs out of (the open-file limit
// on Linux) through system_socket_budget; the waiting and counting are the
// same everywhere.
#pragma once

#include <cstddef>

namespace corvana::platform::internal {

// The budget for a system whose soft limit of open descriptors is
// soft_limit: the limit less a reserve for the database, the listeners and the
// window, between 16 and 4096.
size_t budget_for_limit(long soft_limit);

// The budget that the system's limits allow now; each system's form defines
// it. The budget starts at this size.
size_t system_socket_budget();

// Sets the budget's size (waking callers that wait for sockets).
void set_socket_budget(size_t capacity);

// Takes n sockets of the budget, waiting while fewer are free; false when the
// calling thread's wait limits ended first (nothing is taken then). A request
// larger than the whole budget waits until nothing else is taken.
bool take_sockets(size_t n);
// Takes n sockets of the budget when that many are free now; never waits.
bool try_take_sockets(size_t n);
// Gives n sockets back to the budget.
void give_sockets(size_t n);

}  // namespace corvana::platform::internal
