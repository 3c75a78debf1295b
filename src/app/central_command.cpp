#include "app/central_command.hpp"

#include <iostream>

#include "app/usage.hpp"
#include "scanengine/store/runs.hpp"
#include "scanengine/store/store.hpp"

#ifdef CORVANA_CENTRAL
#include <libpq-fe.h>
#include <unistd.h>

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

#else

namespace {

namespace store = scanengine::store;
namespace central = scanengine::central;

constexpr const char* kUrlSetting = "central_url";
constexpr const char* kSiteSetting = "site_name";

// Whether a connection text carries a password of its own.
bool has_password(const std::string& url) {
  char* err = nullptr;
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
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return "site";
  return buf;
}

std::string plural(int64_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

}  // namespace

int run_central_init(const std::string& url) {
  try {
    const central::SchemaChange c = central::init_schema(url);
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
    if (!url.empty()) scanengine::central::pg::check_connection_text(url);
  } catch (const std::exception& e) {
    std::cerr << "corvana push: " << e.what() << "\n";
    return 1;
  }
  if (opts.keep && url.empty()) {
    std::cerr << "corvana push: --keep needs the address to keep\n";
    return 2;
  }
  if (opts.keep && has_password(url)) {
    std::cerr << "corvana push: an address with a password is not kept: leave the password out and give it "
                 "through the password file (~/.pgpass), a service file or PGPASSWORD\n";
    return 2;
  }
  try {
    store::init_db();
    if (url.empty()) url = store::setting_text(kUrlSetting).value_or("");
    if (url.empty()) {
      std::cerr << "corvana push: no central database address: give one (postgresql://USER@HOST/DATABASE), and "
                   "--keep to keep it\n";
      return 2;
    }
    std::string name = opts.site;
    if (name.empty()) name = store::setting_text(kSiteSetting).value_or("");
    if (name.empty()) name = computer_name();
    const std::string id = _anon_id();
    if (id == "anon" || id.empty()) {
      std::cerr << "corvana push: this data folder has no usable installation identifier (Corvana_id.txt)\n";
      return 1;
    }
    const central::PushCounts n = central::push(url, store::db_path(), {id, name});
    // Kept only once the address has worked.
    if (opts.keep) store::set_setting_text(kUrlSetting, url);
    if (!opts.site.empty()) store::set_setting_text(kSiteSetting, opts.site);
    if (n.nothing_sent()) {
      std::cout << "the central database already holds everything of the site " << name << "\n";
    } else {
      std::cout << "pushed the site " << name << ": " << plural(n.runs, "run", "runs") << " ("
                << plural(n.run_devices, "device", "devices") << "), " << plural(n.events, "event", "events") << ", "
                << plural(n.alerts, "alert", "alerts") << "; inventory " << n.inventory_sent << " sent, "
                << n.inventory_removed << " removed; assets " << n.assets_sent << " sent, " << n.assets_removed
                << " removed\n";
    }
    if (n.not_sent)
      std::cout << plural(n.not_sent, "row was", "rows were")
                << " not sent: a key that is not a text the central database can hold\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "corvana push: " << e.what() << "\n";
    return 1;
  }
}

#endif

}  // namespace corvana::app
