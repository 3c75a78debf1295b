/*
 * Compiles a pattern once with PCRE2 in UTF and Unicode-property mode and keeps the compiled code
 * behind an opaque pointer that the destructor frees. Each search makes its own match data, runs
 * one match from a byte offset, copies every group into owned strings and frees the match data
 * before returning.
 */
#include "util/regex.hpp"

#include <stdexcept>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace corvana {

Regex::Regex(std::string_view pattern, unsigned flags) {
  uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_NO_UTF_CHECK;
  if (flags & kIgnoreCase) options |= PCRE2_CASELESS;
  if (flags & kDotAll) options |= PCRE2_DOTALL;
  int err = 0;
  PCRE2_SIZE off = 0;
  // The no-check bit is masked off here, so PCRE2 validates the pattern's own UTF-8 while
  // compiling it.
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options & ~PCRE2_NO_UTF_CHECK,
                        &err, &off, nullptr);
  if (!code_) throw std::invalid_argument("bad regular expression: " + std::string(pattern));
}

Regex::~Regex() { pcre2_code_free(static_cast<pcre2_code*>(code_)); }

std::optional<Regex::Match> Regex::search(std::string_view text, size_t from) const {
  auto* code = static_cast<pcre2_code*>(code_);
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
  // Failing to allocate match data is reported as no match.
  if (!md) return std::nullopt;
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, 0, md, nullptr);
  std::optional<Match> result;
  if (rc > 0) {
    uint32_t count = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &count);
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    Match m;
    m.begin = ov[0];
    m.end = ov[1];
    for (uint32_t g = 0; g <= count; ++g) {
      // Groups numbered rc or above did not take part; e.g. (a)|(b) on "b" gives rc 3 with group 1
      // unset, so group 1 is recorded as unmatched "".
      const bool ok = static_cast<int>(g) < rc && ov[2 * g] != PCRE2_UNSET;
      m.matched.push_back(ok);
      m.groups.push_back(ok ? std::string(text.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g])) : std::string());
    }
    result = std::move(m);
  }
  pcre2_match_data_free(md);
  return result;
}

}  // namespace corvana
