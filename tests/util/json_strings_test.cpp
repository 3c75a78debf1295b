#include <gtest/gtest.h>

#include "util/json.hpp"

namespace corvana {
namespace {

// The fast reader of string arrays agrees with the full JSON reader wherever
// it accepts a text, and refuses everything that is not an array of strings.
TEST(JsonStringArray, AgreesWithTheFullReader) {
  const std::string accepted[] = {
      "[]", " [ ] ", "[\"a\"]", "[\"SSH\", \"MAC vendor: Raspberry Pi\"]", "[\"\xc5\xa0ibenik\"]",
      "[\"q\\\"\\\\\\/\\b\\f\\n\\r\\t\"]", "[\"\\u0161\\u00e9\"]", "[\"\\ud83d\\ude00\"]", "\n[\"a\" ,\t\"b\"]\r\n",
      "[\"\\u0000x\"]", "[\"\"]",
  };
  for (const std::string& text : accepted) {
    std::vector<std::string> fast;
    ASSERT_TRUE(parse_string_array(text, fast)) << text;
    EXPECT_EQ(Json(fast), Json::parse(text)) << text;
  }
  const std::string refused[] = {
      "",          "[",          "[\"a\"",       "[\"a\",]",        "[1]",           "[\"a\", null]",
      "{}",        "\"a\"",      "[\"a\"] x",    "[\"\\ud800\"]",   "[\"\\udc00\"]", "[\"\\u12\"]",
      "[\"\\x\"]", "[\"a\tb\"]", "[\"\xff\"]",   "[\"\xed\xa0\x80\"]", "[[\"a\"]]",   "[\"a\" \"b\"]",
  };
  for (const std::string& text : refused) {
    std::vector<std::string> out;
    EXPECT_FALSE(parse_string_array(text, out)) << text;
  }
}

TEST(JsonText, InvalidUtf8IsDroppedValidRunsKept) {
  EXPECT_EQ(dump_compact(Json::array({"a\xff" "b", "\xc5\xa1\"", std::string("x\x7fy")})),
            "[\"ab\",\"\xc5\xa1\\\"\",\"x\x7fy\"]");
  EXPECT_EQ(dump_spaced(Json{{"k", "\xe2\x82\xac"}}, NonAscii::kEscape), "{\"k\": \"\\u20ac\"}");
}

}  // namespace
}  // namespace corvana
