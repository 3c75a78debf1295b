#include "app/usage.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/data_dir.hpp"
#include "app/settings.hpp"
#include "app/version.hpp"
#include "platform/https.hpp"
#include "platform/platform.hpp"
#include "platform/trust.hpp"
#include "util/path_text.hpp"
#include "util/text.hpp"

namespace corvana::app {
namespace internal {

std::string anon_id_in(const std::string& dir) {
  try {
    // A folder that another user may write could hand over any file's
    // content as the identifier, or take the new one elsewhere.
    if (!platform::trusted_folder(dir, nullptr)) return "anon";
    const std::filesystem::path file = path_from_utf8(dir) / "Corvana_id.txt";
    std::error_code ec;
    // The name itself, not what a link under it points to: a link is never
    // read (its target's content would go out as the identifier) and is
    // replaced by a file of the program's own below.
    const auto type = std::filesystem::symlink_status(file, ec).type();
    if (type == std::filesystem::file_type::regular) {
      std::ifstream in(file, std::ios::binary);
      if (!in) return "anon";
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (in.bad() || decode_utf8_lossy(bytes) != bytes) return "anon";
      return strip(bytes);
    }
    // A name that exists but is neither a file nor a link (a folder, say)
    // cannot be read or replaced: "anon", as for any other failure.
    if (type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::symlink) return "anon";
    const std::string id = platform::random_uuid_hex();
    if (!platform::write_private_file(utf8_of(file), id, nullptr)) return "anon";
    return id;
  } catch (...) {
    return "anon";
  }
}

std::string usage_url() { return platform::env("CORVANA_USAGE_URL").value_or(PING_URL); }

std::string form_encode(const std::string& text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 0x0f]);
    }
  }
  return out;
}

std::string usage_query(const std::string& id) {
  return "v=" + form_encode(APP_VERSION) + "&id=" + form_encode(id) + "&os=" + form_encode(platform::os_name());
}

long send_usage_report(const std::string& url, const std::string& query) {
  if (url.empty()) return 0;
  return platform::https_get(url + "?" + query, std::string("Corvana/") + APP_VERSION, 4);
}

}  // namespace internal

std::string _anon_id() { return internal::anon_id_in(data_dir()); }

void usage_ping() {
  try {
    const std::string url = internal::usage_url();
    if (url.empty()) return;
    internal::send_usage_report(url, internal::usage_query(_anon_id()));
  } catch (...) {
    // Silent by design.
  }
}

void start_usage_report() {
  try {
    std::thread(usage_ping).detach();
  } catch (...) {
  }
}

}  // namespace corvana::app
