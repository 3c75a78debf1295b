/*
 * Builds the command line with CLI11, runs the one command chosen, or else opens the desktop
 * window. Each subcommand binds its flags and options straight into an options struct declared in
 * run_cli, so parsing fills those structs and the dispatch after the parse hands them to the run_*
 * functions. `scan` and `watch` share their scan flags through add_scan_flags. After a successful
 * parse the version flag is checked first, then the data files are loaded for the commands that
 * need them, then the first command that was given runs. Without a command the window opens only
 * when a runner was supplied and a display is named.
 */
#include "app/cli.hpp"

#include <CLI/CLI.hpp>

#include <iostream>

#include "app/call_command.hpp"
#include "app/central_command.hpp"
#include "app/resources.hpp"
#include "app/history.hpp"
#include "app/scan_command.hpp"
#include "app/serve.hpp"
#include "app/watch.hpp"
#include "netcore/sweep.hpp"
#include "app/version.hpp"
#include "netcore/liveness.hpp"
#include "platform/platform.hpp"

namespace corvana::app {

bool display_available() {
#ifdef _WIN32
  return true;  // a Windows desktop always has its display
#else
  // Either variable counts only when it is set to a non-empty value, so a DISPLAY that is set but
  // empty is treated as absent.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (auto v = platform::env(name); v && !v->empty()) return true;
  return false;
#endif
}

const char* no_display_text() {
  // A string literal has static storage, so the returned pointer stays valid for the whole process
  // and must not be freed.
  return "corvana: no display found, so the window cannot open.\n"
         "Run `corvana serve [--port N]` instead: it prints an address such as\n"
         "http://127.0.0.1:PORT/?token=... that shows the same pages in a browser on this computer.\n";
}

namespace {

// The flags of one scan, shared by `scan` and `watch`.
void add_scan_flags(CLI::App* cmd, ScanCommandOptions& scan) {
  // Every flag and option writes into the referenced struct during cli.parse, so that struct must
  // outlive the parse; both callers pass structs declared in run_cli.
  cmd->add_flag("--no-ports", scan.no_ports, "Skip the TCP port scan of each live host");
  cmd->add_flag("--no-cameras", scan.no_cameras, "Skip the Hikvision, Dahua and ONVIF listeners");
  cmd->add_flag("--no-mikrotik", scan.no_mikrotik, "Skip the MikroTik neighbour listener");
  cmd->add_flag("--no-snmp", scan.no_snmp, "Skip the SNMP query of each live host");
  cmd->add_flag("--dns-names-only", scan.dns_names_only,
                     "Take host names from reverse DNS only: no NetBIOS or mDNS question to any host");
  cmd->add_flag("--thorough", scan.thorough,
                     "Try the TCP liveness ports even towards on-link addresses that did not answer ARP");
  cmd->add_option("--snmp-community", scan.snmp_community,
                       "SNMP read community (default: public); never printed");
  // A value outside the range is rejected during the parse and ends as a usage error with status
  // 2; without --rate, scan.rate keeps the value it was built with.
  cmd->add_option("--rate", scan.rate,
                  "Requests per second on the wire during the sweep, all kinds together (default: the "
                  "scan_rate setting, else 2000, about 1 Mbit/s of the smallest frames: polite on a busy "
                  "office network); 10 to 100000")
      ->check(CLI::Range(netcore::kMinSweepRate, netcore::kMaxSweepRate));
}

}  // namespace

int run_cli(int argc, char** argv, WindowRunner run_window) {
  CLI::App cli{"Corvana: network scanner and device inventory for local IPv4 networks.", "corvana"};
  // Zero subcommands is allowed, which is the case that leads to the window; a second subcommand
  // is a usage error.
  cli.require_subcommand(0, 1);
  bool version = false;
  cli.add_flag("--version", version, "Print the version and exit");

  ScanCommandOptions scan;
  CLI::App* scan_cmd = cli.add_subcommand(
      "scan", "Scan one IPv4 range (e.g. 192.168.1.0/24) and print the devices found");
  // The positional is required, so `scan` without a range fails in the parse with status 2.
  scan_cmd->add_option("RANGE", scan.range,
                       "An address, address/prefix (0-32) or address/netmask (host bits are allowed), a start-end "
                       "range (10.0.0.1-50 or 10.0.0.1-10.0.0.50), or a comma-separated list of these")
      ->required();
  add_scan_flags(scan_cmd, scan);
  scan_cmd->add_flag("--json", scan.json, "Print the final scan state as JSON instead of a table");

  CallCommandOptions call;
  CLI::App* call_cmd = cli.add_subcommand(
      "call", "Call one method of the script bridge with JSON arguments and print its JSON result");
  call_cmd->add_option("METHOD", call.method, "Method name, e.g. inventory, device, save_asset, events")->required();
  // The arguments are taken as given (CLI11 would read "[1,2]" as a list of two).
  call_cmd->allow_extras();
  call_cmd->footer(
      "ARG...: the method's arguments, each one JSON value (\"text\" in quotes, 5, null, {...}). "
      "The result is printed as one line of JSON. Exit status: 0 with a result, 1 when the call failed, "
      "2 when an argument is not JSON.");
  call_cmd->add_option("--save-as", call.save_as, "Path that answers a save dialog (cancelled without it)");
  call_cmd->add_option("--choose", call.choose, "Path that answers an open dialog (cancelled without it)");
  call_cmd->add_flag("--wait", call.wait, "With start_scan: wait until the scan has finished and is stored");

  CLI::App* range_cmd =
      cli.add_subcommand("default-range", "Print the range proposed by default: the network of this computer's address, at most a /24");

  WatchCommandOptions watch;
  CLI::App* watch_cmd = cli.add_subcommand(
      "watch", "Scan one range again and again at an interval, storing every run, until stopped (Ctrl-C)");
  watch_cmd->add_option("RANGE", watch.scan.range, "The range, as for scan")->required();
  watch_cmd->add_option("--every", watch.every, "The interval: 15m, 1h, 1h30m, 1d (at least 1 minute)")->required();
  add_scan_flags(watch_cmd, watch.scan);

  DiffCommandOptions diff;
  CLI::App* diff_cmd = cli.add_subcommand(
      "diff", "Print what changed between two kept scans of a network (by default its last two)");
  diff_cmd->add_option("NETWORK", diff.network, "The network as it was scanned, e.g. 192.168.1.0/24")->required();
  diff_cmd->add_option("RUNS", diff.runs, "RUN_A RUN_B: the ids of the two runs, earlier first");
  diff_cmd->add_flag("--json", diff.json, "Print the differences as JSON");
  diff_cmd->add_flag("--csv", diff.csv, "Print the differences as CSV (as the page's export)");

  CLI::App* central_cmd = cli.add_subcommand("central", "Manage the central PostgreSQL database of many sites");
  // `central` without a nested command such as `init` fails as a usage error.
  central_cmd->require_subcommand(1);
  std::string central_url;
  CLI::App* central_init_cmd =
      central_cmd->add_subcommand("init", "Create the central schema, or bring it up to this version");
  central_init_cmd->add_option("URL", central_url, "The database: postgresql://USER@HOST/DATABASE or key=value words")
      ->required();

  PushCommandOptions push;
  CLI::App* push_cmd = cli.add_subcommand(
      "push", "Send this computer's runs, events, inventory and assets that the central database lacks");
  push_cmd->add_option("URL", push.url, "The database (default: the one kept with --keep)");
  push_cmd->add_option("--site", push.site, "The name of this site, kept for later pushes (default: the computer's name)");
  push_cmd->add_flag("--keep", push.keep, "Keep URL for later pushes (an address with a password is refused)");
  // The flag is kept as text so that "not given" (empty) can be told apart from "off";
  // push.after_every_scan changes only when the flag was given.
  std::string after_scans;
  push_cmd->add_option("--after-every-scan", after_scans,
                       "on: the window, serve mode and corvana watch push after every stored scan; off: they do not")
      ->check(CLI::IsMember({"on", "off"}));

  ServeOptions serve;
  CLI::App* serve_cmd = cli.add_subcommand(
      "serve", "Serve the pages and the bridge on http://127.0.0.1 for a browser (for machines without a display)");
  serve_cmd->add_option("--port", serve.port, "TCP port on 127.0.0.1 (default: a free port)")
      ->check(CLI::Range(0, 65535));
  serve_cmd->add_option("--central", serve.central,
                        "Also show every site of this central database (postgresql://USER@HOST/DATABASE), read only");
  serve_cmd->add_flag("--until-closed", serve.until_closed,
                      "End when the page is closed (or when no page comes within 90 s)");

  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help is an answer; every other parse error (an unknown command or
    // option, a missing or malformed value) is a usage error. It prints its
    // message and the hint to --help, and exits with 2 like the commands' own
    // usage errors, not with the parser's own code for its kind.
    return cli.exit(e) == 0 ? 0 : 2;
  }
  // Checked before any command, so once the parse succeeds --version wins over a subcommand given
  // with it.
  if (version) {
    std::cout << APP_NAME << " " << APP_VERSION << "\n";
    return 0;
  }
  // A scan, a watch and the bridge need the tables of the data files (serve mode and
  // the window read them as they start).
  if (*scan_cmd || *call_cmd || *watch_cmd) load_data_files();
  if (*scan_cmd) return run_scan_command(scan);
  if (*call_cmd) {
    // The unmatched tokens, in their order, each meant to be one JSON value.
    call.args = call_cmd->remaining();
    return run_call_command(call);
  }
  if (*diff_cmd) return run_diff_command(diff);
  if (*watch_cmd) return run_watch_command(watch);
  if (*range_cmd) {
    std::cout << netcore::default_network() << "\n";
    return 0;
  }
  if (*central_init_cmd) return run_central_init(central_url);
  if (*push_cmd) {
    // IsMember has already rejected any other text, so "on" gives true and "off" gives false.
    if (!after_scans.empty()) push.after_every_scan = after_scans == "on";
    return run_push_command(push);
  }
  if (*serve_cmd) return run_serve(serve);
  // A null runner, which is run_cli's default, gets the same message and status 1 as a missing
  // display.
  if (!run_window || !display_available()) {
    std::cerr << no_display_text();
    return 1;
  }
  // The window gets the original arguments unchanged.
  return run_window(argc, argv);
}

}  // namespace corvana::app
