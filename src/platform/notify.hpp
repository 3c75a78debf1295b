// Desktop notifications: the freedesktop notification service on the session
// D-Bus on Linux (org.freedesktop.Notifications.Notify, through GIO's GDBus),
// a balloon of a tray icon on Windows (Shell_NotifyIcon).
//
// Linux: the session bus is the one DBUS_SESSION_BUS_ADDRESS names, else the
// user's $XDG_RUNTIME_DIR/bus; none is started (no autolaunch). Each call
// opens its own connection, and waits at most kNotifyTimeoutMs for the
// service's answer. Windows: one hidden window owns the tray icon, added at the
// first notification and removed when the process ends.
//
// Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvana::platform {

inline constexpr int kNotifyTimeoutMs = 5000;

// Shows a notification with the title and the body (UTF-8; the body may hold
// several lines). The id the service gave it (on Windows 1); nothing with
// *error set when there is no session bus, no service answers on it, or the
// icon cannot be shown.
std::optional<uint32_t> show_notification(const std::string& title, const std::string& body, std::string* error);

}  // namespace corvana::platform
