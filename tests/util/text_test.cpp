/*
 * Tests the text helpers and the JSON output forms. decode_utf8_lossy() drops invalid UTF-8 and
 * keeps valid sequences, and strip, to_lower and split_lines handle multi-byte text and mixed line
 * ends. dump_spaced() and dump_compact() keep insertion order, and truthy() treats null, empty and
 * zero as false.
 */
#include <gtest/gtest.h>

#include "util/json.hpp"
#include "util/text.hpp"

namespace corvana {
namespace {

TEST(Utf8, InvalidBytesAreDroppedValidKept) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xc5\xa1" "a", "\xc5\xa1" "a"},              // š kept
      {"a\xff" "b", "ab"},                           // never a lead byte
      {"a\xe2\x82" "b", "ab"},                       // truncated sequence, one maximal subpart
      {"\xc0\xaf", ""},                              // overlong
      {"\xed\xa0\x80", ""},                          // surrogate
      {"\xf4\x90\x80\x80", ""},                      // above U+10FFFF
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},      // emoji kept
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  // An embedded NUL is valid and must pass through, so the length, not a terminator, decides where
  // the input ends.
  for (const auto& c : cases) EXPECT_EQ(decode_utf8_lossy(c.in), c.out);
}

TEST(Text, StripLowerAndLines) {
  // The multi-byte sequences at both ends are removed along with tab, space and newline, while the
  // inner space stays.
  EXPECT_EQ(strip(" \t\xc2\xa0x y\xe2\x80\x83\n"), "x y");
  EXPECT_EQ(strip("   "), "");
  // Lowering can lengthen the text: the last letter becomes 'i' followed by a two-byte mark, so
  // the output is one byte longer than the input.
  EXPECT_EQ(to_lower("NAS-01.Local \xc5\xa0" "IBENIK \xc4\xb0"), "nas-01.local \xc5\xa1" "ibenik i\xcc\x87");
  const std::vector<std::string> lines = {"a", "b", "", "c"};
  // "\r\n" counts as one line break, but "\n\r" counts as two, which gives the empty third line.
  EXPECT_EQ(split_lines("a\r\nb\n\rc"), lines);
}

TEST(Json, SpacedAndEscapedForms) {
  Json j = Json::object();
  j["b"] = Json::array({"\xc5\xa1", 1});
  j["a"] = "x\"\n";
  // The keys keep insertion order, b before a, and the spaced form puts a space after ':' and ','.
  EXPECT_EQ(dump_spaced(j), "{\"b\": [\"\xc5\xa1\", 1], \"a\": \"x\\\"\\n\"}");
  EXPECT_EQ(dump_spaced(j, NonAscii::kEscape), "{\"b\": [\"\\u0161\", 1], \"a\": \"x\\\"\\n\"}");
  EXPECT_EQ(dump_spaced(Json("\xf0\x9f\x98\x80"), NonAscii::kEscape), "\"\\ud83d\\ude00\"");
  EXPECT_EQ(dump_compact(j), "{\"b\":[\"\xc5\xa1\",1],\"a\":\"x\\\"\\n\"}");
  EXPECT_FALSE(truthy(Json()));
  EXPECT_FALSE(truthy(Json("")));
  EXPECT_FALSE(truthy(Json(0)));
  EXPECT_FALSE(truthy(Json::array()));
  // Only the value's emptiness or zeroness counts: the string "no" is non-empty and so true.
  EXPECT_TRUE(truthy(Json("no")));
  EXPECT_TRUE(truthy(Json(2)));
}

}  // namespace
}  // namespace corvana
