#include "app/serve.hpp"

#include <httplib.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <regex>
#include <stdexcept>
#include <thread>

#include "app/data_dir.hpp"
#include "app/export.hpp"
#include "app/history.hpp"
#include "app/resources.hpp"
#include "app/usage.hpp"
#include "app/version.hpp"
#include "platform/platform.hpp"
#include "util/json.hpp"
#include "util/mutex.hpp"
#include "util/secret_compare.hpp"

namespace corvana::app {

// ---- ServeHost -------------------------------------------------------------------

ServeHost::ServeHost(std::string data_dir) : data_dir_(std::move(data_dir)) {}

std::optional<std::string> ServeHost::save_dialog(const std::string& proposed_name,
                                                  const std::vector<std::string>&) {
  std::string name = std::filesystem::path(proposed_name).filename().string();
  if (name.empty() || name == "." || name == "..") name = "export";
  const std::filesystem::path dir = std::filesystem::path(data_dir_) / "exports";
  std::string why;
  if (!platform::make_private_dir(dir.string(), &why)) throw DialogError{"cannot make " + dir.string() + ": " + why};
  return (dir / name).string();
}

std::string ServeHost::exports_dir() const { return (std::filesystem::path(data_dir_) / "exports").string(); }

std::optional<std::string> ServeHost::export_path(const std::string& network, const std::string& proposed_name,
                                                  const std::vector<std::string>&) {
  const std::filesystem::path dir = exports_dir();
  std::string why;
  if (!platform::make_private_dir(dir.string(), &why)) throw DialogError{"cannot make " + dir.string() + ": " + why};
  const std::string name = kept_export_name(network, proposed_name, platform::local_time_now());
  // Two exports of one network within a second keep both files.
  const size_t dot = name.find('.');
  const std::string stem = name.substr(0, dot), extension = dot == std::string::npos ? "" : name.substr(dot);
  std::filesystem::path path = dir / name;
  std::error_code ec;
  for (int n = 2; n < 100 && std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
       ++n)
    path = dir / (stem + "-" + std::to_string(n) + extension);
  return path.string();
}

namespace {

// A file name that needs no escaping in an address or a header.
bool plain_file_name(const std::string& name) {
  static const std::regex plain("[A-Za-z0-9_-][A-Za-z0-9._-]*");
  return name.size() <= 255 && std::regex_match(name, plain);
}

}  // namespace

std::string ServeHost::download_address(const std::string& path) {
  const std::filesystem::path p(path);
  if (p.parent_path() != std::filesystem::path(exports_dir())) return "";
  const std::string name = p.filename().string();
  return plain_file_name(name) ? "/exports/" + name : "";
}

std::optional<std::string> ServeHost::open_dialog(const std::vector<std::string>&) { return std::nullopt; }

std::string ServeHost::open_url(const std::string& url) {
  std::string error;
  if (platform::open_with_default_handler(url, &error)) return "";
  return error.empty() ? "the address could not be handed over" : error;
}

// ---- BridgeServer ----------------------------------------------------------------

namespace {

constexpr const char* kCsp =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; font-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

const std::map<std::string, std::string>& mime_types() {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},   {".json", "application/json"},
      {".svg", "image/svg+xml"},             {".png", "image/png"},
      {".ico", "image/x-icon"},              {".woff2", "font/woff2"}};
  return types;
}

// The largest bridge call body.
constexpr size_t kMaxBody = 4 << 20;

bool same_secret(const std::string& given, const std::string& token) { return equal_secret(given, token); }

}  // namespace

struct BridgeServer::Impl {
  Api& api;
  std::string web_dir;
  std::string token;
  int port = 0;
  httplib::Server server;

  std::string exports_dir;

  // Serving until the page is closed: the watch thread stops the server once
  // a close call stood for the grace period, or no call came in time at all.
  using Clock = std::chrono::steady_clock;
  Mutex close_mutex;
  std::condition_variable_any close_changed;
  bool watching GUARDED_BY(close_mutex) = false;
  bool ending GUARDED_BY(close_mutex) = false;
  bool contact GUARDED_BY(close_mutex) = false;
  std::optional<Clock::time_point> close_at GUARDED_BY(close_mutex);
  Clock::time_point contact_by GUARDED_BY(close_mutex);
  std::thread watch;
  std::chrono::milliseconds close_grace{0};

  Impl(Api& a, std::string w, std::string t, std::string e)
      : api(a), web_dir(std::move(w)), token(std::move(t)), exports_dir(std::move(e)) {}

  ~Impl() {
    {
      MutexLock lock(close_mutex);
      ending = true;
    }
    close_changed.notify_all();
    if (watch.joinable()) watch.join();
  }

  // A bridge call: the page is there (again).
  void page_alive() {
    MutexLock lock(close_mutex);
    contact = true;
    close_at.reset();
  }

  void page_closing(std::chrono::milliseconds grace) {
    {
      MutexLock lock(close_mutex);
      if (!watching) return;
      close_at = Clock::now() + grace;
    }
    close_changed.notify_all();
  }

  void watch_for_close() {
    MutexLock lock(close_mutex);
    while (!ending) {
      const auto now = Clock::now();
      if ((close_at && now >= *close_at) || (!contact && now >= contact_by)) break;
      const auto until = close_at ? *close_at : contact ? Clock::time_point::max() : contact_by;
      if (until == Clock::time_point::max())
        close_changed.wait(close_mutex);
      else
        close_changed.wait_until(close_mutex, until);
    }
    if (!ending) server.stop();
  }

  // The paths of the bridge's routes, the only ones that take a body (POST).
  static bool bridge_path(const std::string& path) { return path.rfind("/api/", 0) == 0 || path == "/session/close"; }

  std::string self() const { return "127.0.0.1:" + std::to_string(port); }

  static void refuse(httplib::Response& res, int status, const std::string& why) {
    res.status = status;
    res.set_content(why, "text/plain; charset=utf-8");
  }

  // The checks that come before any body is read (cpp-httplib 0.11 reads the
  // body before the handler runs, and applies its payload limit only to bodies
  // with a Content-Length): the Host for every request, then the method that
  // the path's route takes, then the body. Only the bridge takes a body: its
  // calls need the token, the Origin, and a body of a declared length within
  // the limit; every other request has no body at all. Gives the refusal's
  // status, or 0 when the request may go on.
  int refusal(const httplib::Request& req) const {
    if (req.get_header_value("Host") != self()) return 403;
    const bool bridge = bridge_path(req.path);
    const bool get = req.method == "GET" || req.method == "HEAD";
    if (bridge ? req.method != "POST" : !get) return 405;
    if (!bridge) {
      // A download is a navigation, which sends no headers of the page's own:
      // its token comes in the address, as the page's did.
      if (req.path.rfind("/exports/", 0) == 0 && !same_secret(req.get_param_value("token"), token)) return 403;
      // A scraper gives the token as a bearer token (or in the address).
      if (req.path == "/metrics" && !same_secret(req.get_header_value("Authorization"), "Bearer " + token) &&
          !same_secret(req.get_param_value("token"), token))
        return 403;
      return body_refusal(req, 0, Length::kOptional);
    }
    if (!same_secret(req.get_header_value("X-Corvana-Token"), token)) return 403;
    if (req.has_header("Origin") && req.get_header_value("Origin") != "http://" + self()) return 403;
    return body_refusal(req, kMaxBody, Length::kRequired);
  }

  enum class Length { kOptional, kRequired };

  // 411 for a body without a declared length (chunked, or one that would end
  // with the connection) where a length is required, and for any chunked
  // body; 413 for a declared length that is not a number or over `limit`.
  static int body_refusal(const httplib::Request& req, size_t limit, Length length_rule) {
    if (req.has_header("Transfer-Encoding")) return 411;
    if (!req.has_header("Content-Length")) return length_rule == Length::kRequired ? 411 : 0;
    const std::string length = req.get_header_value("Content-Length");
    if (length.empty() || length.size() > 9 || length.find_first_not_of("0123456789") != std::string::npos) return 413;
    return std::stoul(length) > limit ? 413 : 0;
  }

  void api_call(const httplib::Request& req, httplib::Response& res) {
    const std::string method = req.matches[1];
    Json args = Json::array();
    if (!req.body.empty()) {
      std::string why;
      auto parsed = read_json(req.body, &why);
      if (!parsed) return refuse(res, 400, method + ": the body is not JSON (" + why + ")");
      args = std::move(*parsed);
    }
    if (!args.is_array()) return refuse(res, 400, method + ": the body must be a JSON array of arguments");
    try {
      res.set_content(api.call_text(method, args), "application/json; charset=utf-8");
    } catch (const std::exception& e) {
      refuse(res, 500, e.what());
    } catch (const DialogError& e) {
      refuse(res, 500, e.description);
    }
  }

  void page(const httplib::Request& req, httplib::Response& res) {
    std::string rel = req.path == "/" ? "/index.html" : req.path;
    static const std::regex safe("^(/[A-Za-z0-9_-][A-Za-z0-9_.-]*)+$");
    if (!std::regex_match(rel, safe) || rel.find("/..") != std::string::npos) return refuse(res, 404, "not found");
    const std::filesystem::path file = std::filesystem::path(web_dir) / rel.substr(1);
    const auto type = mime_types().find(file.extension().string());
    std::error_code ec;
    if (type == mime_types().end() || !std::filesystem::is_regular_file(file, ec)) return refuse(res, 404, "not found");
    std::ifstream in(file, std::ios::binary);
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return refuse(res, 500, "cannot read the page");
    res.set_content(std::move(body), type->second.c_str());
  }

  // GET /exports/NAME: the kept file as a download, byte for byte. Only plain
  // files directly in the folder; a symbolic link is not followed.
  void download(const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    if (exports_dir.empty() || !plain_file_name(name)) return refuse(res, 404, "not found");
    const std::filesystem::path file = std::filesystem::path(exports_dir) / name;
    std::error_code ec;
    if (std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::regular)
      return refuse(res, 404, "not found");
    std::ifstream in(file, std::ios::binary);
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) return refuse(res, 500, "cannot read the file");
    // Only the exact extension ".json" holds the JSON form; every other export is CSV.
    const bool json = file.extension() == ".json";
    res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
    res.set_content(std::move(body), json ? "application/json; charset=utf-8" : "text/csv; charset=utf-8");
  }

  void setup() {
    server.set_payload_max_length(kMaxBody);
    // One request per connection. cpp-httplib 0.11 keeps a connection open
    // after a refusal whatever its Connection header says, and would read an
    // unread body as the next request line, without a limit (a body without
    // a line end grows that line until memory runs out). Closing after every
    // answer discards the rest; on loopback the new connections cost little.
    server.set_keep_alive_max_count(1);
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      const int status = refusal(req);
      if (status == 0) {
        if (req.path.rfind("/api/", 0) == 0) page_alive();
        return httplib::Server::HandlerResponse::Unhandled;
      }
      // The unread body must not be taken for the next request.
      res.set_header("Connection", "close");
      if (status == 405) res.set_header("Allow", bridge_path(req.path) ? "POST" : "GET, HEAD");
      refuse(res, status,
             status == 403   ? "forbidden"
             : status == 405 ? "method not allowed"
             : status == 411 ? "length required"
                             : "payload too large");
      return httplib::Server::HandlerResponse::Handled;
    });
    server.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Security-Policy", kCsp);
      res.set_header("X-Content-Type-Options", "nosniff");
      res.set_header("Referrer-Policy", "no-referrer");
      res.set_header("Cache-Control", "no-store");
    });
    server.Post(R"(/api/([A-Za-z0-9_]+))",
                [this](const httplib::Request& req, httplib::Response& res) { api_call(req, res); });
    server.Post("/session/close", [this](const httplib::Request&, httplib::Response& res) {
      page_closing(close_grace);
      res.status = 204;
    });
    server.Get(R"(/exports/([^/]+))",
               [this](const httplib::Request& req, httplib::Response& res) { download(req, res); });
    server.Get("/metrics", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(metrics_text(), "text/plain; version=0.0.4; charset=utf-8");
    });
    server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { page(req, res); });
  }
};

BridgeServer::BridgeServer(Api& api, std::string web_dir, std::string token, std::string exports_dir)
    : impl_(std::make_unique<Impl>(api, std::move(web_dir), std::move(token), std::move(exports_dir))) {
  impl_->setup();
}

BridgeServer::~BridgeServer() = default;

int BridgeServer::bind(int port) {
  if (port < 0 || port > 65535) throw std::runtime_error("port out of range: " + std::to_string(port));
  if (port == 0) {
    port = impl_->server.bind_to_any_port("127.0.0.1");
    if (port <= 0) throw std::runtime_error("cannot listen on 127.0.0.1");
  } else if (!impl_->server.bind_to_port("127.0.0.1", port)) {
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
  }
  impl_->port = port;
  return port;
}

void BridgeServer::run() { impl_->server.listen_after_bind(); }

void BridgeServer::stop() { impl_->server.stop(); }

void BridgeServer::end_when_closed(std::chrono::milliseconds grace, std::chrono::milliseconds first_contact) {
  Impl& impl = *impl_;
  {
    MutexLock lock(impl.close_mutex);
    if (impl.watching) return;
    impl.watching = true;
    impl.contact_by = Impl::Clock::now() + first_contact;
  }
  impl.close_grace = grace;
  impl.watch = std::thread([&impl] { impl.watch_for_close(); });
}

std::string BridgeServer::address() const { return "http://" + impl_->self() + "/?token=" + impl_->token; }

// ---- corvana serve ---------------------------------------------------------------

int run_serve(const ServeOptions& options) {
  load_data_files();  // before any thread
  start_usage_report();
  Api api;  // creates the database; a failure ends start-up
  const std::string data = data_dir();
  std::unique_ptr<ServeHost> host = options.make_host ? options.make_host(data) : std::make_unique<ServeHost>(data);
  api.window = host.get();
  api.central = options.central;
  BridgeServer server(api, resource_path("web"), platform::random_hex(16), host->exports_dir());
  server.bind(options.port);
  // A reload sends the close call of the page it leaves, then the calls of
  // the new page within a second; a browser that starts for the first time
  // may take half a minute to show anything.
  if (options.until_closed) server.end_when_closed(std::chrono::seconds(3), std::chrono::seconds(90));
  std::cout << "Corvana " << APP_VERSION << " serves its pages at\n\n    " << server.address() << "\n\n"
            << (options.until_closed ? "It ends when the page is closed.\n"
                                     : "Open that address in a browser on this computer. Ctrl-C ends.\n")
            << std::flush;
  if (options.open_page) {
    const std::string why = options.open_page(server.address());
    if (!why.empty()) {
      std::cerr << "corvana: cannot open the page: " << why << "\n";
      return 1;
    }
  }
  server.run();
  return 0;
}

}  // namespace corvana::app
