// The central database from the command line:
//   corvana central init URL   creates or brings up to date the central schema;
//   corvana push [URL]         sends this data folder's runs, events, alerts,
//                              inventory and assets that the central database
//                              lacks.
//
// URL is libpq's connection text (postgresql://USER@HOST/DB?sslmode=...,
// or key=value words). Without a URL, push takes the one kept with
// `--keep`: a text with a password in it is never kept (the password file,
// a service file or PGPASSWORD give it). The site is this data folder's
// installation identifier, with the name kept with `--site NAME` (by default
// this computer's name). With the setting "push after every scan" on
// (`--after-every-scan`), the window, serve mode and `corvana watch` push after
// each stored run.
//
// Exit status: 0 done; 1 when the central database or the local file fails
// (a message on standard error names it; the local file is never written
// then); 2 for a usage error.
#pragma once

#include <optional>
#include <string>

#include "util/json.hpp"

namespace corvana::app {

int run_central_init(const std::string& url);

struct PushCommandOptions {
  std::string url;
  std::string site;  // a site name to keep
  bool keep = false;  // keep the URL for later pushes
  // Turns the setting "push after every scan" on or off (kept).
  std::optional<bool> after_every_scan;
};
int run_push_command(const PushCommandOptions& opts);

// After a stored scan: with the setting "push after every scan" on and an
// address kept, pushes this data folder as `corvana push` does and gives the
// line to log ("pushed the site ..." or the failure); nothing when the
// setting is off. Never throws.
struct PushNote {
  std::string line;
  bool failed = false;
};
std::optional<PushNote> push_after_scan();

// The read-only view of every site for the pages (`corvana serve --central`):
// `what` is "sites" ({sites, shared}), "search" (args: [query]),
// "inventory" (args: [site_id, net]) or "events". Gives {error} when the
// central database fails, or in a build without it.
Json central_view(const std::string& url, const std::string& what, const Json& args);

}  // namespace corvana::app
