// Linux: org.freedesktop.Notifications.Notify over the session bus (GDBus).
#include "platform/notify.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>

namespace corvana::platform {
namespace {

// The session bus's address: the environment's, else the user's bus socket.
std::optional<std::string> session_bus_address() {
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return std::string(a);
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir) {
    const std::string socket = std::string(dir) + "/bus";
    std::error_code ec;
    if (std::filesystem::is_socket(socket, ec)) {
      gchar* escaped = g_dbus_address_escape_value(socket.c_str());
      std::string address = std::string("unix:path=") + escaped;
      g_free(escaped);
      return address;
    }
  }
  return std::nullopt;
}

std::string take_message(GError* e) {
  std::string text = e && e->message ? e->message : "unknown failure";
  if (e) g_error_free(e);
  return text;
}

}  // namespace

std::optional<uint32_t> show_notification(const std::string& title, const std::string& body, std::string* error) {
  const auto address = session_bus_address();
  if (!address) {
    *error = "no session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
    return std::nullopt;
  }
  GError* e = nullptr;
  GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
      address->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &e);
  if (!conn) {
    *error = "the session bus " + *address + " cannot be reached: " + take_message(e);
    return std::nullopt;
  }
  // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
  GVariantBuilder actions, hints;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("corvana"));
  GVariant* reply = g_dbus_connection_call_sync(
      conn, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "Notify",
      g_variant_new("(susssasa{sv}i)", "Corvana", 0u, "corvana", title.c_str(), body.c_str(), &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kNotifyTimeoutMs, nullptr, &e);
  std::optional<uint32_t> id;
  if (reply) {
    guint32 value = 0;
    g_variant_get(reply, "(u)", &value);
    g_variant_unref(reply);
    id = value;
  } else {
    *error = "no notification service answered: " + take_message(e);
  }
  g_dbus_connection_close_sync(conn, nullptr, nullptr);
  g_object_unref(conn);
  return id;
}

}  // namespace corvana::platform
