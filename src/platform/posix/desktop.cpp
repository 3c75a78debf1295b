#include <time.h>

#include "platform/platform.hpp"
#include "platform/portable.hpp"

namespace corvana::platform {

std::tm local_time_now() { return local_time_at(static_cast<int64_t>(::time(nullptr))).tm; }

LocalTime local_time_at(int64_t epoch) {
  const time_t t = static_cast<time_t>(epoch);
  LocalTime out;
  if (::localtime_r(&t, &out.tm)) {
    out.offset_minutes = static_cast<int>(out.tm.tm_gmtoff / 60);
  } else {
    out.tm = {};
    ::gmtime_r(&t, &out.tm);
  }
  return out;
}

std::optional<PlacedTime> moment_of_local_time(const std::tm& local) {
  std::tm tm{};
  tm.tm_year = local.tm_year;
  tm.tm_mon = local.tm_mon;
  tm.tm_mday = local.tm_mday;
  tm.tm_hour = local.tm_hour;
  tm.tm_min = local.tm_min;
  tm.tm_sec = local.tm_sec;
  tm.tm_isdst = -1;
  const time_t t = ::mktime(&tm);
  if (t == static_cast<time_t>(-1)) return std::nullopt;
  return PlacedTime{static_cast<int64_t>(t), static_cast<int>(tm.tm_gmtoff / 60)};
}

bool open_with_default_handler(const std::string& url, std::string* error) {
  if (!url_for_default_handler(url, error)) return false;
  // xdg-open asks the desktop (GIO, KDE, ...) for the default handler of the
  // address and returns; it runs detached, so a browser that cannot start
  // later is no failure of ours.
  return spawn_detached({"xdg-open", url}, "", error);
}

}  // namespace corvana::platform
