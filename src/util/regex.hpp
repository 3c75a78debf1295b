// Regular expressions with the meaning the system's patterns were written for:
// \w, \d and \s match Unicode word characters, digits and white space; options
// for case-insensitive and dot-matches-all searches. Backed by PCRE2.
//
// A Regex is immutable after construction and may be shared between threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvana {

class Regex {
 public:
  enum Flags : unsigned { kUnicode = 0, kIgnoreCase = 1, kDotAll = 2 };

  // Compiles the pattern; an invalid pattern is a programming error and throws
  // std::invalid_argument.
  explicit Regex(std::string_view pattern, unsigned flags = kUnicode);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  struct Match {
    size_t begin = 0, end = 0;          // of the whole match, in bytes
    std::vector<std::string> groups;    // [0] is the whole match; unmatched groups are ""
    std::vector<bool> matched;          // per group
    size_t size() const { return groups.size(); }
    const std::string& operator[](size_t i) const { return groups[i]; }
  };

  // The first match at or after byte offset `from` in valid UTF-8 text.
  std::optional<Match> search(std::string_view text, size_t from = 0) const;

 private:
  void* code_ = nullptr;
};

}  // namespace corvana
