#include "netcore/loaded_tables.hpp"

#include <atomic>
#include <stdexcept>

#include "netcore/ports.hpp"

namespace corvana::netcore {
namespace {

using Aliases = std::map<std::string, std::string, std::less<>>;
using Labels = std::map<uint16_t, std::string>;

// Installed once and never freed: readers on other threads may hold them to
// the end of the process.
std::atomic<const Labels*> g_labels{nullptr};
std::atomic<const Aliases*> g_aliases{nullptr};

template <class T>
const T& installed(const std::atomic<const T*>& table, const char* what) {
  const T* t = table.load(std::memory_order_acquire);
  if (!t) throw std::logic_error(std::string("the ") + what + " were not loaded from the data files");
  return *t;
}

}  // namespace

void install_port_labels(Labels labels) { g_labels.store(new Labels(std::move(labels)), std::memory_order_release); }

void install_vendor_aliases(Aliases aliases) {
  g_aliases.store(new Aliases(std::move(aliases)), std::memory_order_release);
}

const Labels& COMMON_PORTS() { return installed(g_labels, "port labels"); }

const Aliases& vendor_aliases() { return installed(g_aliases, "vendor aliases"); }

std::string vendor_word(std::string_view registry_name) {
  const Aliases& aliases = vendor_aliases();
  const auto it = aliases.find(registry_name);
  return it == aliases.end() ? "" : it->second;
}

std::string classifier_vendor(const std::string& vendor, const std::string& registry_name) {
  if (!vendor.empty() || registry_name.empty()) return vendor;
  return vendor_word(registry_name);
}

}  // namespace corvana::netcore
