// Comparing a secret (the serve mode's token) with a text that a client sent,
// in a time that does not tell the client how much of its guess was right.
//
// Pure; any thread.
#pragma once

#include <string_view>

namespace corvana {

// True when `given` and `secret` are the same bytes. The time taken depends
// only on the length of `secret`, never on the bytes or on where the texts
// first differ, so that a client cannot find the secret byte by byte by timing
// its guesses. A `given` of another length is false (the secret's length is
// not secret: the token is always 64 hexadecimal digits).
bool equal_secret(std::string_view given, std::string_view secret);

}  // namespace corvana
