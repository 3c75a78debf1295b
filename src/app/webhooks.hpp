// The alert webhooks: adding one (HTTPS only), and sending what waits in the
// outbox. Each delivery is one HTTPS POST of the alert's JSON document with
// the header "X-Corvana-Signature: sha256=HEX", HEX the HMAC-SHA256 of the
// body under the webhook's secret. A 2xx answer removes it from the outbox;
// anything else (an error answer, no answer within the time-out, a receiver
// that is down) leaves it there to be tried again after a back-off that
// doubles from 30 s to at most an hour. The outbox is in the database, so a
// restart loses nothing.
//
// Any thread; the deliveries of one process go one round at a time, but those
// of two processes at once may send one item twice.
#pragma once

#include <cstdint>
#include <string>

#include "util/json.hpp"

namespace corvana::app {

// How long one delivery may take to connect, and to receive each part.
inline constexpr int kWebhookTimeoutSeconds = 10;

// The back-off after `attempts` failed attempts, in seconds.
int64_t webhook_backoff(int64_t attempts);

// {"ok": true, "id"} with the webhook added for the network; {"ok": false,
// "error": "Webhook mora biti https:// adresa"} for an address that is not
// HTTPS (nothing stored then). Throws when it cannot be stored.
Json add_webhook(const std::string& net, const std::string& url, const std::string& secret);

// Sends the deliveries due now, at most `limit`, each within `timeout_s`;
// gives how many were delivered.
int deliver_webhooks(int limit = 50, int timeout_s = kWebhookTimeoutSeconds);

}  // namespace corvana::app
