// The alert webhooks against a real HTTPS receiver on loopback: the signed
// POST, an error answer, a receiver that is down or never answers, the outbox
// kept across separate runs of the program, and the outbox's bound.
#include <gtest/gtest.h>

#include <fstream>

#include "app/child.hpp"
#include "app/https_fixture.hpp"
#include "app/webhooks.hpp"
#include "scanengine/store/runs.hpp"
#include "scanengine/store/store.hpp"
#include "support/paths.hpp"
#include "support/run.hpp"

namespace corvana {
namespace {

namespace store = scanengine::store;
using testing_support::sqlite;

// The back-off is 30·2^(attempts−1), up to 3600 s. Attempt 3 gives 30·4 = 120 and attempt 7 gives
// 30·64 = 1920. Attempt 8 would be 3840, so it is held at 3600. Attempt 0 gives 30 like attempt 1.
TEST(WebhookBackoff, DoublesFromThirtySecondsToAnHour) {
  const std::vector<std::pair<int64_t, int64_t>> cases = {{0, 30}, {1, 30}, {2, 60}, {3, 120}, {7, 1920}, {8, 3600},
                                                          {50, 3600}};
  for (const auto& [attempts, seconds] : cases) EXPECT_EQ(app::webhook_backoff(attempts), seconds) << attempts;
}

// Same layout as the watch fixture: its own data folder, shared with the child processes through
// the environment.
class Webhooks : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::set_env("CORVANA_DATA_DIR", dir.str());
    store::init_db();
  }
  // Stores a run of the network with one alert per message.
  void alerts(const std::vector<std::string>& messages) {
    // The run starts and ends now. Its alerts all share one kind, key and address and differ only
    // in message.
    store::RunRecord run;
    run.net = "net";
    run.started = run.ended = store::_now();
    std::vector<store::AlertRecord> list;
    for (const auto& m : messages) {
      auto& a = list.emplace_back();
      a.kind = "new_device";
      a.key = "AA:00:00:00:00:01";
      a.ip = "10.0.0.1";
      a.message = m;
    }
    // The empty arguments are lists with no data for the run, so only the run and its alerts are
    // saved.
    store::save_scan("net", {}, {}, {}, run, list);
  }
  // `corvana call deliver_webhooks` in a process of its own.
  Json deliver(const std::string& cert) {
    // Each delivery runs in a process of its own, so any retry state must come from the database.
    // SSL_CERT_FILE makes the child trust the receiver's certificate.
    const auto r = testing_support::run({testing_support::binary_path(), "call", "deliver_webhooks"},
                                        {{"CORVANA_DATA_DIR", dir.str()}, {"SSL_CERT_FILE", cert}});
    EXPECT_EQ(r.status, 0) << r.err;
    // The command prints its result as JSON, with the count under "delivered".
    return Json::parse(r.out);
  }
  // sqlite prints one "attempts|body" line per row, so "" means the outbox is empty.
  std::string outbox() { return sqlite(store::db_path(), "SELECT attempts, body FROM outbox ORDER BY id"); }
  testing_support::TempDir dir;
};

TEST_F(Webhooks, SignedPostRetriedAfterErrorsAndDownAndKeptAcrossRuns) {
  // The receiver reads its mode from this file, so the test can switch it from error to ok while
  // it runs.
  const std::string mode_file = dir.str() + "/mode";
  std::ofstream(mode_file) << "error";
  testing::HttpsServer receiver("file:" + mode_file);
  // At first the webhook points at a port where nothing listens.
  const Json added = app::add_webhook("net", "https://127.0.0.1:1/hook", "s3cret");
  ASSERT_TRUE(added["ok"].get<bool>());
  alerts({"Novi uredaj na mrezi: 10.0.0.1"});
  // Saving the alerts queued its JSON body in the outbox for the webhook of "net".
  const std::string body = sqlite(store::db_path(), "SELECT body FROM outbox");
  ASSERT_NE(body.find("\"kind\":\"new_device\""), std::string::npos) << body;

  EXPECT_EQ(deliver(receiver.cert_file())["delivered"], 0);  // down
  // The failed attempt is counted as "1", and its next try lies in the future ("1" for true).
  EXPECT_EQ(sqlite(store::db_path(), "SELECT attempts, next_try > strftime('%s', 'now') FROM outbox"), "1|1\n");

  // The receiver answers 500: tried again once its back-off has passed (set
  // to now here, instead of waiting), and kept.
  sqlite(store::db_path(), "UPDATE webhooks SET url = '" + receiver.url("/hook") + "'");
  // Makes the row due now, instead of waiting out its back-off.
  sqlite(store::db_path(), "UPDATE outbox SET next_try = 0");
  EXPECT_EQ(deliver(receiver.cert_file())["delivered"], 0);
  // The 500 answer is counted as the second attempt, and the row stays.
  EXPECT_EQ(sqlite(store::db_path(), "SELECT attempts FROM outbox"), "2\n");
  // Not yet due: nothing is sent.
  EXPECT_EQ(deliver(receiver.cert_file())["delivered"], 0);
  // Only the 500 attempt reached the receiver: the run just before it found nothing due.
  ASSERT_EQ(receiver.requests().size(), 1u);

  std::ofstream(mode_file) << "ok";
  sqlite(store::db_path(), "UPDATE outbox SET next_try = 0");
  // With the receiver answering "ok", the row is delivered and removed from the outbox.
  EXPECT_EQ(deliver(receiver.cert_file())["delivered"], 1);
  EXPECT_EQ(outbox(), "");
  const auto got = receiver.requests();
  // Both the 500 attempt and the successful one sent the same signed POST.
  ASSERT_EQ(got.size(), 2u);
  for (const Json& r : got) {
    EXPECT_EQ(r["method"], "POST");
    EXPECT_EQ(r["path"], "/hook");
    EXPECT_EQ(r["content_type"], "application/json");
    // sqlite ends its output with a newline, which the sent body does not have.
    EXPECT_EQ(r["body"].get<std::string>() + "\n", body);
    const Json doc = Json::parse(r["body"].get<std::string>());
    EXPECT_EQ(doc["network"], "net");
    EXPECT_EQ(doc["message"], "Novi uredaj na mrezi: 10.0.0.1");
    // The signature as OpenSSL computes it over the received body.
    const auto mac = testing_support::run({"openssl", "dgst", "-sha256", "-hmac", "s3cret", "-r"},
                                          {}, r["body"].get<std::string>());
    // With -r, openssl prints the HMAC-SHA256 as 64 hex digits first. The header must be "sha256="
    // followed by them.
    EXPECT_EQ(r["signature"], "sha256=" + mac.out.substr(0, 64));
  }
}

TEST_F(Webhooks, ReceiverThatNeverAnswersIsBoundedByTheTimeOut) {
  testing::HttpsServer receiver("silent");
  testing_support::set_env("SSL_CERT_FILE", receiver.cert_file());
  ASSERT_TRUE(app::add_webhook("net", receiver.url("/hook"), "k")["ok"].get<bool>());
  alerts({"one"});
  // The silent receiver never answers, so the call must return with nothing delivered rather than
  // hang.
  EXPECT_EQ(app::deliver_webhooks(50, 1), 0);
  EXPECT_EQ(sqlite(store::db_path(), "SELECT attempts FROM outbox"), "1\n");
  // The request did reach the receiver, so the count came from a time-out and not a refused
  // connection.
  EXPECT_EQ(receiver.wait_requests(1, 10).size(), 1u);
}

TEST_F(Webhooks, OnlyHttpsAndTheOutboxDropsItsOldestWhenFull) {
  // Each of these has no https scheme or no host, and each gets the same refusal.
  for (const std::string url : {"http://127.0.0.1/hook", "ftp://x", "https://", "hook"})
    EXPECT_EQ(app::add_webhook("net", url, "k"), (Json{{"ok", false}, {"error", "Webhook mora biti https:// adresa"}}))
        << url;
  // No refused address was stored.
  EXPECT_TRUE(store::list_webhooks("").empty());

  ASSERT_TRUE(app::add_webhook("net", "https://127.0.0.1:1/hook", "k")["ok"].get<bool>());
  std::vector<std::string> messages;
  // Three alerts more than the outbox holds, so the oldest three ("alert 0" to "alert 2") are
  // dropped and counted.
  for (int i = 0; i < store::kOutboxLimit + 3; ++i) messages.push_back("alert " + std::to_string(i));
  alerts(messages);
  const auto state = store::outbox_state();
  EXPECT_EQ(state.length, store::kOutboxLimit);
  EXPECT_EQ(state.dropped, 3);
  // The oldest row left is the fourth alert, "alert 3".
  EXPECT_NE(sqlite(store::db_path(), "SELECT body FROM outbox ORDER BY id LIMIT 1").find("\"alert 3\""),
            std::string::npos);
  // The argument is JSON text, so the network name is given as a quoted string.
  const auto r = testing_support::run({testing_support::binary_path(), "call", "webhooks", "\"net\""},
                                      {{"CORVANA_DATA_DIR", dir.str()}});
  const Json j = Json::parse(r.out);
  EXPECT_EQ(j["outbox"], store::kOutboxLimit);
  EXPECT_EQ(j["dropped"], 3);
  EXPECT_EQ(j["webhooks"][0]["url"], "https://127.0.0.1:1/hook");
  // The listing shows the webhook without its secret.
  EXPECT_EQ(j["webhooks"][0].count("secret"), 0u);
}

}  // namespace
}  // namespace corvana
