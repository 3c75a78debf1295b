// The platform layer: every operating-system call that Corvana makes goes
// through the functions declared here and in the headers beside it. Nothing
// above this layer includes a system header or reads errno. This header
// takes in the layer's general parts, one header per concern: addresses.hpp,
// processes.hpp, files.hpp, network.hpp, system.hpp, random.hpp and
// wait_limits.hpp (a caller may include just the one it needs).
//
// posix/ is the Linux implementation. windows/ holds the Windows forms, built
// by the cross build (scripts/build.sh windows): processes, files, paths, the
// console, random numbers, the network (Winsock, the IP Helper and Schannel)
// and the usage report's HTTPS (https.hpp, WinHTTP). What both share is in
// platform/ itself (portable.cpp, socket_budget.cpp, and the socket
// algorithms of socket_core.cpp and udp_options.cpp over each system's shim,
// socket_shim.hpp).
//
// Unless a function says otherwise it is thread-safe and never throws.
//
// Failures are reported in one of two ways, and each function says which:
//   - an operation that can fail for a reason worth showing returns bool
//     ([[nodiscard]]) and, on false, sets *error to the system's description;
//   - a lookup or a check returns its value or a fixed empty answer
//     (std::optional without a value, "", false, an empty list), because the
//     caller can do nothing with the reason (a host that does not answer, a
//     variable that is not set).
// Exceptions are kept for what cannot happen on a working system (the random
// source unreadable) and never cross the network edge.
#pragma once

#include "platform/addresses.hpp"
#include "platform/files.hpp"
#include "platform/network.hpp"
#include "platform/processes.hpp"
#include "platform/random.hpp"
#include "platform/system.hpp"
#include "platform/wait_limits.hpp"
