// The token compare: only the very same bytes match; a prefix, an extension
// or a guess that differs in one byte anywhere does not.
#include <gtest/gtest.h>

#include <string>

#include "util/secret_compare.hpp"

namespace corvana {
namespace {

// The variants change one byte each: the first, the last, a flipped low bit at index 32, and a
// byte above 0x7f at index 10. Lengths are covered by the prefix, extension and empty cases.
TEST(EqualSecret, OnlyTheSameBytesMatch) {
  const std::string token = "3f9a0c51d2e84b7f6a1c09e3b5d7f2a48c6e1b0d9f3a5c7e2b4d6f8a0c1e3b5d";
  std::string first = token, last = token, middle = token, high = token;
  first[0] = '4';
  last.back() = 'e';
  middle[32] ^= 1;
  // The cast is needed because 0xb3 does not fit in a signed char. That case checks that bytes
  // compare as bytes regardless of the sign of char.
  high[10] = static_cast<char>(0xb3);
  const struct {
    const char* name;
    std::string given, secret;
    bool equal;
  } cases[] = {
      {"the token itself", token, token, true},
      {"both empty", "", "", true},
      {"first byte differs", first, token, false},
      {"last byte differs", last, token, false},
      {"one bit in the middle", middle, token, false},
      {"a byte above 0x7f", high, token, false},
      {"a prefix of the token", token.substr(0, 63), token, false},
      {"the token and more", token + "0", token, false},
      {"empty guess", "", token, false},
      {"a guess against an empty secret", "x", "", false},
      {"upper-case digits", "3F9A0C51D2E84B7F6A1C09E3B5D7F2A48C6E1B0D9F3A5C7E2B4D6F8A0C1E3B5D", token, false},
      {"a NUL inside", std::string("ab\0d", 4), std::string("ab\0d", 4), true},
      {"a NUL in place of a byte", std::string("ab\0d", 4), "abcd", false},
  };
  // The case name is printed with any failure, since all cases share this one EXPECT line.
  for (const auto& c : cases) EXPECT_EQ(equal_secret(c.given, c.secret), c.equal) << c.name;
}

}  // namespace
}  // namespace corvana
