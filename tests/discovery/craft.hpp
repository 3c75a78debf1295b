// Building crafted datagrams for the parser tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvana::test {

// Builds test datagrams by appending bytes to b, with each builder returning *this so calls chain;
// the conversions and size() read the bytes built so far.
struct Craft {
  std::string b;
  // Keeps only the low 8 bits, so u8(0x1C0) appends 0xC0.
  Craft& u8(unsigned v) { b += static_cast<char>(v & 0xFF); return *this; }
  // Writes the high byte first: be16(0x8400) appends 84 00.
  Craft& be16(unsigned v) { return u8(v >> 8).u8(v); }
  Craft& be32(uint32_t v) { return be16(v >> 16).be16(v & 0xFFFF); }
  Craft& raw(std::string_view s) { b += s; return *this; }
  Craft& zeros(size_t n) { b.append(n, '\0'); return *this; }
  // A DNS name in label form with its terminating zero.
  Craft& name(std::string_view dotted) {
    while (!dotted.empty()) {
      const size_t dot = dotted.find('.');
      const std::string_view label = dotted.substr(0, dot);
      u8(static_cast<unsigned>(label.size())).raw(label);
      // With no dot, find gives npos and the whole rest is the last label; an empty input writes
      // only the terminating zero byte.
      dotted = dot == std::string_view::npos ? std::string_view() : dotted.substr(dot + 1);
    }
    return u8(0);
  }
  // A compression pointer: ptr(12) appends C0 0C.
  Craft& ptr(unsigned target) { return u8(0xC0 | (target >> 8)).u8(target); }
  operator std::string() const { return b; }
  operator std::string_view() const { return b; }
  size_t size() const { return b.size(); }
};

}  // namespace corvana::test
