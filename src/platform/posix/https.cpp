// Linux: the HTTPS GET and POST through libcurl (OpenSSL underneath), and
// OpenSSL's HMAC.
#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/https.hpp"
#include "platform/platform.hpp"

namespace corvana::platform {
namespace {

size_t drop(char*, size_t size, size_t n, void*) { return size * n; }

// The URL's host as libcurl reads it; an address that does not parse counts
// as invalid, so it is not fetched either.
bool url_host_is_invalid(const std::string& url) {
  CURLU* u = curl_url();
  bool invalid = true;
  char* host = nullptr;
  if (u && curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host)
    invalid = host_is_invalid(host);
  curl_free(host);
  curl_url_cleanup(u);
  return invalid;
}

}  // namespace

namespace {

long https_request(const std::string& url, const std::string& user_agent, const std::vector<std::string>* headers,
                   const std::string* body, int timeout_s) {
  if (url.empty()) return 0;
  // libcurl's global set-up, once per process (thread-safe since 7.84).
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!ready) return 0;
  CURL* curl = curl_easy_init();
  if (!curl) return 0;
  long status = 0;
  if (!url_host_is_invalid(url)) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_slist* extra = nullptr;
    if (body) {
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
      // No "Expect: 100-continue" wait before the body.
      extra = curl_slist_append(extra, "Expect:");
      for (const std::string& h : *headers) extra = curl_slist_append(extra, h.c_str());
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, extra);
    } else {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeout_s));
    // No byte for timeout_s seconds ends the request: the time-out of each read.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeout_s));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, drop);
    // The usual OpenSSL variables name other trusted certificates; libcurl
    // itself does not read them.
    const auto ca_file = env("SSL_CERT_FILE");
    if (ca_file && !ca_file->empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file->c_str());
    const auto ca_dir = env("SSL_CERT_DIR");
    if (ca_dir && !ca_dir->empty()) curl_easy_setopt(curl, CURLOPT_CAPATH, ca_dir->c_str());
    if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(extra);
  }
  curl_easy_cleanup(curl);
  return status;
}

}  // namespace

long https_get(const std::string& url, const std::string& user_agent, int timeout_s) {
  return https_request(url, user_agent, nullptr, nullptr, timeout_s);
}

long https_post(const std::string& url, const std::string& user_agent, const std::vector<std::string>& headers,
                const std::string& body, int timeout_s) {
  return https_request(url, user_agent, &headers, &body, timeout_s);
}

std::string hmac_sha256_hex(const std::string& key, const std::string& data) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), mac, &n);
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    out += kHex[mac[i] >> 4];
    out += kHex[mac[i] & 15];
  }
  return out;
}

}  // namespace corvana::platform
