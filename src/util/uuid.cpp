/*
 * Formats a random libuuid UUID as 36-character text in the chosen letter case.
 */
#include "util/uuid.hpp"

#include <uuid/uuid.h>

namespace corvana {

std::string random_uuid(HexCase letters) {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  if (letters == HexCase::kUpper)
    uuid_unparse_upper(id, text);
  else
    uuid_unparse_lower(id, text);
  return std::string(text, 36);
}

}  // namespace corvana
