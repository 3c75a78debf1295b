// The probes' answer parsers, over hand-built answers.
#include <gtest/gtest.h>

#include <string>

#include "discovery/probes/http_title.hpp"
#include "discovery/probes/mysql_banner.hpp"
#include "discovery/probes/rtsp_check.hpp"
#include "discovery/probes/shelly_probe.hpp"
#include "discovery/probes/ssh_banner.hpp"

namespace corvana::discovery {
namespace {

using namespace std::string_literals;

// One table row: the label is streamed into a failing expectation so the row can be found, and
// want is compared whole with operator==, as {server, title}.
struct HttpCase {
  const char* name;
  std::string answer;
  HttpTitle want;
};

// The rows pin the header rules. "Server:" and "server:" match, "SERVER:" does not, and a longer
// name ending in "server:" also counts. An empty value runs on into the next line. The value is
// trimmed and cut to 80 characters. The title comes from the first complete title element and is
// cut to 60 characters, not bytes. Runs of white space become one space, markup inside is kept,
// and invalid UTF-8 is dropped from both fields.
TEST(HttpAnswer, ServerAndTitleTable) {
  const std::string head = "HTTP/1.1 200 OK\r\n";
  // In the cut row, 59 'a' plus one space is exactly 60 characters. The space survives, so the cut
  // comes after the white-space handling, not before it.
  const HttpCase cases[] = {
      {"indented upper-case title over lines",
       head + "Server: lighttpd/1.4.59\r\n\r\n<html><HEAD>\n  <TITLE>\n\tWeb\n\t\tConfig\n  </TITLE>",
       {"lighttpd/1.4.59", "Web Config"}},
      {"header name in capitals does not match", head + "SERVER: lighttpd/1.4.59\r\n\r\n", {"", ""}},
      {"server: at the end of a longer header name", head + "X-Upstream-server: edge-7\r\n\r\n", {"edge-7", ""}},
      {"empty value takes the next line", head + "Server:\r\nDate: Mon, 01 Jan\r\n\r\n", {"Date: Mon, 01 Jan", ""}},
      {"value trimmed, CR dropped", head + "Server:   Boa/0.94.14rc21  \r\n", {"Boa/0.94.14rc21", ""}},
      {"separator 1C and NEL count as white space", head + "Server:\x1c\xc2\x85 mini\r\n", {"mini", ""}},
      {"empty title element", "<title></title>", {"", ""}},
      {"title without its closing tag", "<title>Login", {"", ""}},
      {"attributes and mixed case", "<TiTlE lang=\"hr\">Prijava</tItLe>", {"", "Prijava"}},
      {"first title wins", "<title>One</title><title>Two</title>", {"", "One"}},
      {"references and tags stay", "<title>A &amp; <b>B</b></title>", {"", "A &amp; <b>B</b>"}},
      {"80 characters give the first 60", "<title>" + std::string(80, 'x') + "</title>", {"", std::string(60, 'x')}},
      {"a cut after a space keeps it", "<title>" + std::string(59, 'a') + " " + std::string(20, 'b') + "</title>",
       {"", std::string(59, 'a') + " "}},
      {"Unicode white space collapses",
       "<title>Kamera\xe2\x80\x83\xe3\x80\x80Ulaz\x1f" "B</title>", {"", "Kamera Ulaz B"}},
      {"characters count, not bytes",
       "<title>" + [] { std::string s; for (int i = 0; i < 70; ++i) s += "\xc4\x8d"; return s; }() + "</title>",
       {"", [] { std::string s; for (int i = 0; i < 60; ++i) s += "\xc4\x8d"; return s; }()}},
      {"invalid UTF-8 dropped", "Server: Go\xff\xfe" "\r\n\r\n<title>Ure\xc0\xaf" "daj</title>", {"Go", "Uredaj"}},
      {"dotless i of case-insensitive matching", "<t\xc4\xb1tle>Dotless</TITLE>", {"", "Dotless"}},
      {"401 with a login page",
       "HTTP/1.1 401 Unauthorized\r\nserver: Hikvision-Webs\r\n\r\n<html><title>Login</title></html>",
       {"Hikvision-Webs", "Login"}},
      {"not HTTP", "\x00\x01\x02garbage"s, {"", ""}},
      {"Server header cut to 80 characters", head + "Server: " + std::string(9000, 's') + "\r\n\r\n",
       {std::string(80, 's'), ""}},
  };
  // Each row is checked on its own, so one failing row does not hide the others.
  for (const auto& c : cases) EXPECT_EQ(parse_http_answer(c.answer), c.want) << c.name;
}

// The Host line carries the address alone, with no port. The request is HTTP/1.0 with Connection:
// close, which is the same request text the lab fixtures record.
TEST(HttpAnswer, RequestTextNamesTheAddressOnly) {
  EXPECT_EQ(http_title_request("10.0.0.7"),
            "GET / HTTP/1.0\r\nHost: 10.0.0.7\r\nUser-Agent: Corvana\r\nConnection: close\r\n\r\n");
}

// A status line counts wherever "RTSP/1.0" appears, even after junk and a zero byte. The match is
// case-sensitive, and empty input is false.
TEST(RtspAnswer, AnyRtspStatusLineCounts) {
  EXPECT_TRUE(parse_rtsp_answer("RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n"));
  EXPECT_TRUE(parse_rtsp_answer("RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\n\r\n"));
  // The s suffix keeps the embedded zero byte. Without it the literal would end at "junk" and the
  // RTSP text would never reach the parser.
  EXPECT_TRUE(parse_rtsp_answer("junk\0 RTSP/1.0"s));
  EXPECT_FALSE(parse_rtsp_answer("HTTP/1.1 200 OK\r\n\r\n"));
  EXPECT_FALSE(parse_rtsp_answer("rtsp/1.0 200 OK"));
  EXPECT_FALSE(parse_rtsp_answer(""));
  // Unlike the HTTP request, the RTSP URL carries the port as well as the address.
  EXPECT_EQ(rtsp_check_request("10.0.0.7", 554),
            "OPTIONS rtsp://10.0.0.7:554/ RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: Corvana\r\n\r\n");
}

// The version is read from after the five header bytes up to the first zero byte, or to the end
// when there is none. Invalid UTF-8 bytes are dropped first, so "8.0\xff.1" gives "8.0.1". After
// that, any control character, DEL or non-ASCII character anywhere rejects the whole version,
// whether it falls in the first 20 characters or later.
TEST(MysqlGreeting, VersionTable) {
  // The five leading bytes that every greeting row shares. The s suffix keeps their zero bytes in
  // the string.
  const std::string hdr = "\x4a\x00\x00\x00\x0a"s;
  const struct {
    const char* name;
    std::string bytes;
    std::string want;
  } cases[] = {
      {"MySQL greeting", hdr + "8.0.36-0ubuntu0.22.04.1\0\x08\x00\x00\x00xyz"s, "8.0.36-0ubuntu0.22.04.1"},
      {"MariaDB greeting", hdr + "5.5.5-10.11.6-MariaDB-0+deb12u1\0..."s, "5.5.5-10.11.6-MariaDB-0+deb12u1"},
      {"error packet instead", "\x43\x00\x00\x00\xff\x6a\x04Host '10.0.0.1' is not allowed"s, ""},
      {"control char in the first 20", hdr + "8.0.36\x07rest"s, ""},
      {"control char after the first 20", hdr + "12345678901234567890\x01tail"s, ""},
      {"escape sequence late in a long version", hdr + "8.0.36-" + std::string(40, 'a') + "\x1b]0;x\x07\0"s, ""},
      {"DEL at the end", hdr + "8.0.36\x7f\0"s, ""},
      {"non-ASCII after the first 20", hdr + "12345678901234567890\xe2\x80\xae"s, ""},
      {"non-ASCII in the first 20", hdr + "8.0-\xc3\xa9"s, ""},
      {"invalid bytes dropped first", hdr + "8.0\xff.1\0"s, "8.0.1"},
      {"no zero byte: to the end", hdr + "9.1.0"s, "9.1.0"},
      {"five bytes", hdr, ""},
      {"empty version", hdr + "\0abc"s, ""},
      {"nothing", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_mysql_greeting(c.bytes), c.want) << c.name;
}

// The first line ends at CR, LF, VT, 1D, NEL or U+2028, but not at 1F. It is trimmed and cut to 48
// characters, and invalid bytes are dropped. A leading CR LF gives an empty result rather than the
// next line.
TEST(SshBanner, FirstLineTable) {
  const struct {
    const char* name;
    std::string bytes;
    std::string want;
  } cases[] = {
      {"CR LF ends it", "SSH-2.0-OpenSSH_8.9p1 Ubuntu-3ubuntu0.6\r\n", "SSH-2.0-OpenSSH_8.9p1 Ubuntu-3ubuntu0.6"},
      {"60 characters give 48", std::string(60, 'S') + "\r\n", std::string(48, 'S')},
      {"an empty first line", "\r\nSSH-2.0-dropbear\r\n", ""},
      {"trimmed", "  SSH-2.0-x \t\n", "SSH-2.0-x"},
      {"no line end", "SSH-2.0-x", "SSH-2.0-x"},
      {"VT", "SSH-2.0-a\x0b" "b", "SSH-2.0-a"},
      {"group separator 1D", "SSH-2.0-a\x1d" "b", "SSH-2.0-a"},
      {"NEL", "SSH-2.0-a\xc2\x85" "b", "SSH-2.0-a"},
      {"line separator U+2028", "SSH-2.0-a\xe2\x80\xa8" "b", "SSH-2.0-a"},
      {"unit separator 1F is no line end", "SSH-2.0-a\x1f" "b\n", "SSH-2.0-a\x1f" "b"},
      {"invalid bytes dropped", "SSH-2.0-\xff\xfex\n", "SSH-2.0-x"},
      {"nothing", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ssh_banner(c.bytes), c.want) << c.name;
}

// The body after the first blank line is parsed as JSON; braces in the headers or without a blank
// line give nothing, as does an object with none of the expected keys. Model comes from model,
// then app, then type, else "Shelly", so "" and 0 fall through while 5 becomes "5". A bare
// 12-character mac becomes upper-case pairs with colons, gen defaults to 1 and is otherwise kept
// as sent, and model is cut to 60 characters.
TEST(ShellyAnswer, ResultTable) {
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";
  const struct {
    const char* name;
    std::string answer;
    std::optional<ShellyInfo> want;
  } cases[] = {
      {"gen 1 /shelly", ok + R"({"type":"SHSW-1","mac":"a8032ab1c2d3","auth":false})",
       ShellyInfo{"SHSW-1", "A8:03:2A:B1:C2:D3", 1}},
      {"gen 2 device info", ok + R"({"id":"shellyplus1-a8032ab1c2d3","mac":"A8032AB1C2D3","model":"SNSW-001X16EU","gen":2,"app":"Plus1"})",
       ShellyInfo{"SNSW-001X16EU", "A8:03:2A:B1:C2:D3", 2}},
      {"only an id", ok + R"({"id": 7})", ShellyInfo{"Shelly", "", 1}},
      {"empty model and app fall through to type", ok + R"({"model":"","app":0,"type":"SHPLG-S"})",
       ShellyInfo{"SHPLG-S", "", 1}},
      {"a number model as text", ok + R"({"model":5})", ShellyInfo{"5", "", 1}},
      {"mac with separators unchanged", ok + R"({"mac":"a8:03:2a:b1:c2:d3"})", ShellyInfo{"Shelly", "a8:03:2a:b1:c2:d3", 1}},
      {"gen as sent", ok + R"({"type":"x","gen":"3"})", ShellyInfo{"x", "", "3"}},
      {"JSON inside HTML", ok + R"(<pre>{"type":"SHDM-1"}</pre>)", ShellyInfo{"SHDM-1", "", 1}},
      {"HTML page", ok + "<html><title>Login</title></html>", std::nullopt},
      {"object without any of the keys", ok + R"({"name":"lamp"})", std::nullopt},
      {"not JSON", ok + "{type: SHSW-1}", std::nullopt},
      {"closing brace before the opening", ok + "} {", std::nullopt},
      {"no blank line", "HTTP/1.1 200 OK\r\n{\"type\":\"x\"}", std::nullopt},
      {"braces only in the headers", "HTTP/1.1 200 OK\r\nX: {\"type\":1}\r\n\r\n", std::nullopt},
      {"nothing", "", std::nullopt},
      {"model cut to 60 characters", ok + R"({"model":")" + std::string(5000, 'm') + "\"}",
       ShellyInfo{std::string(60, 'm'), "", 1}},
      // Copying or writing a value this deep recurses once per level: the
      // stack would not hold it.
      {"nested a million levels deep",
       ok + R"({"type":"x","gen":)" + std::string(1000000, '[') + std::string(1000000, ']') + "}", std::nullopt},
      {"nested 100 levels is still read", ok + R"({"type":"x","gen":)" + std::string(99, '[') + std::string(99, ']') + "}",
       ShellyInfo{"x", "", Json::parse(std::string(99, '[') + std::string(99, ']'))}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_shelly_answer(c.answer), c.want) << c.name;
  // The Shelly request sends only a Host line, with no User-Agent or Connection header.
  EXPECT_EQ(shelly_request("/shelly", "10.0.0.7"), "GET /shelly HTTP/1.0\r\nHost: 10.0.0.7\r\n\r\n");
}

}  // namespace
}  // namespace corvana::discovery
