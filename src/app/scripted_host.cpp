/*
 * Implements the window host's dialogs with fixed answers given at construction, recording each
 * request under mu_. Addresses are handed to the platform's default handler.
 */
#include "app/scripted_host.hpp"

#include "platform/platform.hpp"

namespace corvana::app {

std::optional<std::string> ScriptedHost::save_dialog(const std::string& proposed_name,
                                                     const std::vector<std::string>& filters) {
  // The line is built before the lock is taken, so only the append is guarded.
  std::string line = "save " + proposed_name;
  for (const auto& f : filters) line += " " + f;
  std::lock_guard<std::mutex> lock(mu_);
  dialogs_.push_back(line);
  // Every save dialog gets the same answer; an empty optional stands for a cancelled dialog.
  return save_as_;
}

std::optional<std::string> ScriptedHost::open_dialog(const std::vector<std::string>& filters) {
  std::string line = "open";
  for (const auto& f : filters) line += " " + f;
  std::lock_guard<std::mutex> lock(mu_);
  dialogs_.push_back(line);
  return choose_;
}

std::string ScriptedHost::open_url(const std::string& url) {
  std::string error;
  if (platform::open_with_default_handler(url, &error)) return "";
  // An empty string means the address was handed over; a failure without text gets a generic
  // reason.
  return error.empty() ? "the address could not be handed over" : error;
}

std::vector<std::string> ScriptedHost::dialogs() const {
  std::lock_guard<std::mutex> lock(mu_);
  // Returns a copy, so the caller reads it without holding mu_.
  return dialogs_;
}

}  // namespace corvana::app
