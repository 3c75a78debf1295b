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
// this computer's name).
//
// Exit status: 0 done; 1 when the central database or the local file fails
// (a message on standard error names it; the local file is never written
// then); 2 for a usage error.
#pragma once

#include <string>

namespace corvana::app {

int run_central_init(const std::string& url);

struct PushCommandOptions {
  std::string url;
  std::string site;  // a site name to keep
  bool keep = false;  // keep the URL for later pushes
};
int run_push_command(const PushCommandOptions& opts);

}  // namespace corvana::app
