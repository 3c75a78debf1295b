// What the two ways of asking a host its names share (host_names.cpp, one
// host at a time, and host_names_loop.cpp, many hosts from one socket): the
// ports asked, the longest answer read, and the question ids.
// Internal to discovery.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

namespace corvana::discovery::names_questions {

inline constexpr uint16_t kNetbiosPort = 137;
inline constexpr uint16_t kMdnsPort = 5353;
inline constexpr size_t kAnswerMax = 1500;

// A fresh question id, never 0 (an mDNS id of 0 is a multicast one).
inline uint16_t random_id() {
  static thread_local std::mt19937 gen{std::random_device{}()};
  return static_cast<uint16_t>(gen() & 0xffff) | 1;
}

}  // namespace corvana::discovery::names_questions
