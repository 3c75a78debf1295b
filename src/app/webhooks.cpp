#include "app/webhooks.hpp"

#include <algorithm>
#include <ctime>
#include <mutex>

#include "app/version.hpp"
#include "platform/https.hpp"
#include "scanengine/store/runs.hpp"

namespace corvana::app {

int64_t webhook_backoff(int64_t attempts) {
  constexpr int64_t kFirst = 30, kLongest = 3600;
  int64_t wait = kFirst;
  for (int64_t i = 1; i < attempts && wait < kLongest; ++i) wait *= 2;
  return std::min(wait, kLongest);
}

Json add_webhook(const std::string& net, const std::string& url, const std::string& secret) {
  // Only HTTPS: an alert names devices of the network, and the signature
  // alone would not keep it from being read on the way.
  if (url.rfind("https://", 0) != 0 || url.size() <= 8) return {{"ok", false}, {"error", "Webhook mora biti https:// adresa"}};
  return {{"ok", true}, {"id", scanengine::store::add_webhook(net, url, secret)}};
}

int deliver_webhooks(int limit, int timeout_s) {
  namespace store = scanengine::store;
  // One delivery round of the process at a time: two would send an item twice.
  static std::mutex one_at_a_time;
  std::lock_guard<std::mutex> lock(one_at_a_time);
  int delivered = 0;
  const std::string agent = std::string(APP_NAME) + "/" + APP_VERSION;
  for (const store::Delivery& d : store::due_deliveries(static_cast<int64_t>(std::time(nullptr)), limit)) {
    const std::vector<std::string> headers = {"Content-Type: application/json",
                                              "X-Corvana-Signature: sha256=" + platform::hmac_sha256_hex(d.secret, d.body)};
    const long status = platform::https_post(d.url, agent, headers, d.body, timeout_s);
    try {
      if (status >= 200 && status < 300) {
        store::delivery_done(d.id);
        ++delivered;
      } else {
        store::delivery_failed(d.id, static_cast<int64_t>(std::time(nullptr)) + webhook_backoff(d.attempts + 1));
      }
    } catch (const std::exception&) {
      // The item stays as it was: it is tried again.
    }
  }
  return delivered;
}

}  // namespace corvana::app
