// The fast reader of stored evidence lists against the full JSON reader: where
// the fast one accepts a text, the full one must read the same list of texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "util/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> fast;
  if (!corvana::parse_string_array(text, fast)) return 0;
  const corvana::Json full = corvana::Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (full.is_discarded() || full != corvana::Json(fast)) __builtin_trap();
  return 0;
}
