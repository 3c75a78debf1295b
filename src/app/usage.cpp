#include "app/usage.hpp"

#include <curl/curl.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/data_dir.hpp"
#include "app/settings.hpp"
#include "app/version.hpp"
#include "platform/platform.hpp"
#include "util/text.hpp"

namespace corvana::app {
namespace internal {

std::string anon_id_in(const std::string& dir) {
  try {
    const std::filesystem::path file = std::filesystem::path(dir) / "Corvana_id.txt";
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) {
      std::ifstream in(file, std::ios::binary);
      if (!in) return "anon";
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (in.bad() || decode_utf8_lossy(bytes) != bytes) return "anon";
      return strip(bytes);
    }
    // A name that exists but is not a file (a folder, say) cannot be read or
    // replaced: "anon", as for any other failure.
    if (std::filesystem::exists(file, ec) || ec) return "anon";
    const std::string id = platform::random_uuid_hex();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return "anon";
    out << id;
    out.close();
    if (!out) return "anon";
    return id;
  } catch (...) {
    return "anon";
  }
}

std::string usage_url() { return platform::env("CORVANA_USAGE_URL").value_or(PING_URL); }

std::string form_encode(const std::string& text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 0x0f]);
    }
  }
  return out;
}

std::string usage_query(const std::string& id) {
  return "v=" + form_encode(APP_VERSION) + "&id=" + form_encode(id) + "&os=" + form_encode("linux");
}

namespace {

size_t drop(char*, size_t size, size_t n, void*) { return size * n; }

// True when the URL's host ends in the reserved name .invalid (RFC 6761): such
// a name never resolves, so asking the resolver would only put the program's
// start on the wire.
bool host_is_invalid(const std::string& url) {
  CURLU* u = curl_url();
  bool invalid = true;  // an address that does not parse is not fetched either
  char* host = nullptr;
  if (u && curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host) {
    std::string h = ascii_lower(host);
    while (!h.empty() && h.back() == '.') h.pop_back();
    invalid = h == "invalid" || (h.size() > 8 && h.compare(h.size() - 8, 8, ".invalid") == 0);
  }
  curl_free(host);
  curl_url_cleanup(u);
  return invalid;
}

}  // namespace

long send_usage_report(const std::string& url, const std::string& query) {
  if (url.empty()) return 0;
  CURL* curl = curl_easy_init();
  if (!curl) return 0;
  long status = 0;
  if (!host_is_invalid(url)) {
    const std::string full = url + "?" + query;
    const std::string agent = std::string("Corvana/") + APP_VERSION;
    curl_easy_setopt(curl, CURLOPT_URL, full.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 4L);
    // No byte for 4 seconds ends the report: the time-out of each read.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 4L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, drop);
    // The usual OpenSSL variables name other trusted certificates; libcurl
    // itself does not read them.
    const auto ca_file = platform::env("SSL_CERT_FILE");
    if (ca_file && !ca_file->empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file->c_str());
    const auto ca_dir = platform::env("SSL_CERT_DIR");
    if (ca_dir && !ca_dir->empty()) curl_easy_setopt(curl, CURLOPT_CAPATH, ca_dir->c_str());
    if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  }
  curl_easy_cleanup(curl);
  return status;
}

}  // namespace internal

std::string _anon_id() { return internal::anon_id_in(data_dir()); }

void usage_ping() {
  try {
    const std::string url = internal::usage_url();
    if (url.empty()) return;
    internal::send_usage_report(url, internal::usage_query(_anon_id()));
  } catch (...) {
    // Silent by design.
  }
}

void start_usage_report() {
  try {
    // Global set-up once, on the starting thread, before any report runs.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::thread(usage_ping).detach();
  } catch (...) {
  }
}

}  // namespace corvana::app
