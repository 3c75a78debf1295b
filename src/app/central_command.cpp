/*
 * Turns the central-database commands and views into exit statuses, log notes and JSON answers. A
 * build without CORVANA_CENTRAL gets stubs that only report missing support. With it, push_site
 * does the pushing for both `corvana push` and push_after_scan, and it refuses a data folder
 * without an installation identifier. The address, site name and after-scan switch live as
 * settings in the local store; run_push_command writes them only after a push succeeds.
 */
#include "app/central_command.hpp"

#include <iostream>

#include "app/usage.hpp"
#include "scanengine/store/runs.hpp"
#include "scanengine/store/store.hpp"

#ifdef CORVANA_CENTRAL
#include <libpq-fe.h>

#include "platform/platform.hpp"
#include "scanengine/central/central.hpp"
#endif

namespace corvana::app {

#ifndef CORVANA_CENTRAL

int run_central_init(const std::string&) {
  std::cerr << "corvana central init: this build has no central database support\n";
  return 1;
}
int run_push_command(const PushCommandOptions&) {
  std::cerr << "corvana push: this build has no central database support\n";
  return 1;
}
// With no central support there is nothing to log after a scan, so no note is given.
std::optional<PushNote> push_after_scan() { return std::nullopt; }
Json central_view(const std::string&, const std::string&, const Json&) {
  return {{"error", "this build has no central database support"}};
}

#else

namespace {

namespace store = scanengine::store;
namespace central = scanengine::central;

// The keys of the local settings; kAfterScanSetting is on only when it holds 1.
constexpr const char* kUrlSetting = "central_url";
constexpr const char* kSiteSetting = "site_name";
constexpr const char* kAfterScanSetting = "push_after_scan";

// Whether a connection text carries a password of its own.
bool has_password(const std::string& url) {
  char* err = nullptr;
  // PQconninfoParse accepts both the URL and the key=value form. On a parse error it returns null,
  // and err must be freed with PQfreemem; a text that cannot be parsed counts as having no
  // password.
  PQconninfoOption* opts = PQconninfoParse(url.c_str(), &err);
  if (!opts) {
    PQfreemem(err);
    return false;
  }
  bool found = false;
  for (PQconninfoOption* o = opts; o->keyword; ++o)
    if (std::string(o->keyword) == "password" && o->val && *o->val) found = true;
  PQconninfoFree(opts);
  return found;
}

std::string computer_name() {
  const std::string name = platform::computer_name();
  // An empty platform name falls back to "site", so a site always has a name.
  return name.empty() ? "site" : name;
}

// plural(1, "run", "runs") gives "1 run"; plural(0, "run", "runs") gives "0 runs".
std::string plural(int64_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

// Pushes this data folder as the site `name`; the lines that say what was
// sent. Throws on failure.
std::string push_site(const std::string& url, const std::string& name) {
  const std::string id = _anon_id();
  // The identifier is checked before any connection is opened, so a folder without one sends
  // nothing.
  if (id == "anon" || id.empty())
    throw std::runtime_error("this data folder has no usable installation identifier (Corvana_id.txt)");
  const central::PushCounts n = central::push(url, store::db_path(), {id, name});
  std::string out;
  if (n.nothing_sent()) {
    out = "the central database already holds everything of the site " + name + "\n";
  } else {
    out = "pushed the site " + name + ": " + plural(n.runs, "run", "runs") + " (" +
          plural(n.run_devices, "device", "devices") + "), " + plural(n.events, "event", "events") + ", " +
          plural(n.alerts, "alert", "alerts") + "; inventory " + std::to_string(n.inventory_sent) + " sent, " +
          std::to_string(n.inventory_removed) + " removed; assets " + std::to_string(n.assets_sent) + " sent, " +
          std::to_string(n.assets_removed) + " removed\n";
  }
  // Rows that were not sent are reported after either line, including after "already holds
  // everything".
  if (n.not_sent)
    out += plural(n.not_sent, "row was", "rows were") + " not sent: a key that is not a text the central database can hold\n";
  return out;
}

}  // namespace

std::optional<PushNote> push_after_scan() {
  try {
    // The setting defaults to 0, so an unset switch means no push and no note.
    if (store::setting_number(kAfterScanSetting, 0) != 1) return std::nullopt;
    const std::string url = store::setting_text(kUrlSetting).value_or("");
    // A missing address gives a failed note rather than an exception.
    if (url.empty()) return PushNote{"push after the scan: no central database address is kept", true};
    std::string name = store::setting_text(kSiteSetting).value_or("");
    if (name.empty()) name = computer_name();
    std::string line = push_site(url, name);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    return PushNote{line, false};
  } catch (const std::exception& e) {
    return PushNote{std::string("push after the scan failed: ") + e.what(), true};
  }
}

Json central_view(const std::string& url, const std::string& what, const Json& args) {
  if (url.empty()) return {{"error", "no central database: start the pages with corvana serve --central URL"}};
  // arg(i) gives "" for a missing or non-text argument; for example, args ["x", 5] give arg(1) ==
  // "".
  const auto arg = [&](size_t i) {
    return args.is_array() && args.size() > i && args[i].is_string() ? args[i].get<std::string>() : std::string();
  };
  try {
    if (what == "sites") return {{"sites", central::sites_view(url)}, {"shared", central::shared_devices(url)}};
    if (what == "search") return central::search_sites(url, arg(0));
    if (what == "inventory") return central::site_inventory(url, arg(0), arg(1));
    if (what == "events") return {{"events", central::sites_events(url)}};
    return {{"error", "unknown view: " + what}};
  } catch (const std::exception& e) {
    return {{"error", e.what()}};
  }
}

int run_central_init(const std::string& url) {
  try {
    const central::SchemaChange c = central::init_schema(url);
    // from == to means nothing was changed, from 0 means the schema is new, and anything else
    // means it was migrated.
    if (c.from == c.to)
      std::cout << "the central database's schema is up to date (version " << c.to << ")\n";
    else if (c.from == 0)
      std::cout << "created the central schema (version " << c.to << ")\n";
    else
      std::cout << "brought the central schema from version " << c.from << " to " << c.to << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "corvana central init: " << e.what() << "\n";
    return 1;
  }
}

int run_push_command(const PushCommandOptions& opts) {
  std::string url = opts.url;
  try {
    // Only an address given on the command line is checked here, before the local store is opened.
    if (!url.empty()) scanengine::central::pg::check_connection_text(url);
  } catch (const std::exception& e) {
    std::cerr << "corvana push: " << e.what() << "\n";
    return 1;
  }
  if (opts.keep && url.empty()) {
    std::cerr << "corvana push: --keep needs the address to keep\n";
    return 2;
  }
  // The password test comes before init_db, so a refused --keep leaves the local file untouched.
  if (opts.keep && has_password(url)) {
    std::cerr << "corvana push: an address with a password is not kept: leave the password out and give it "
                 "through the password file (~/.pgpass; on Windows %APPDATA%\\postgresql\\pgpass.conf), a service file "
                 "or PGPASSWORD\n";
    return 2;
  }
  try {
    store::init_db();
    // With no address given, the kept one is used. When neither exists, the run ends with status 2
    // and nothing is sent.
    if (url.empty()) url = store::setting_text(kUrlSetting).value_or("");
    if (url.empty()) {
      std::cerr << "corvana push: no central database address: give one (postgresql://USER@HOST/DATABASE), and "
                   "--keep to keep it\n";
      return 2;
    }
    std::string name = opts.site;
    if (name.empty()) name = store::setting_text(kSiteSetting).value_or("");
    if (name.empty()) name = computer_name();
    const std::string line = push_site(url, name);
    // Kept only once the address has worked.
    if (opts.keep) store::set_setting_text(kUrlSetting, url);
    // The site name and the after-scan switch are also written only after a successful push; a
    // failure leaves every setting as it was.
    if (!opts.site.empty()) store::set_setting_text(kSiteSetting, opts.site);
    if (opts.after_every_scan) store::set_setting_number(kAfterScanSetting, *opts.after_every_scan ? 1 : 0);
    std::cout << line;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "corvana push: " << e.what() << "\n";
    return 1;
  }
}

#endif

}  // namespace corvana::app
