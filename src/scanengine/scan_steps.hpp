// The steps of a scan after its sweep, as functions of what they need: the
// discovery merge, the commissioning aids and the finalisation into the
// store. The engine's worker runs them in that order; each may be run alone
// over records made by hand.
//
// The records may be published already: every change to one is made under
// `records_lock`, the lock that readers of the published records take (the
// caller is the records' only writer and reads them without it). Run by one
// thread at a time for one set of records.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "netcore/range.hpp"
#include "platform/platform.hpp"
#include "scanengine/commissioning.hpp"
#include "scanengine/discovery_map.hpp"
#include "scanengine/records.hpp"
#include "util/mutex.hpp"

namespace corvana::scanengine {

// Records by address, shared between by_ip and the published list.
using RecordPtr = std::shared_ptr<DeviceRecord>;
using ByIp = std::map<std::string, RecordPtr>;

// What a scan reached, for its finalisation. The default is a whole scan of
// its own network: every stored device it did not see is missing.
struct ScanCoverage {
  // Set when the scan covered only part of the stored network (it was
  // stopped, or its range lies inside the network): a stored device it did
  // not see is missing only when its stored address is here with true (its
  // check ended). Addresses not here were not reached.
  std::optional<std::unordered_map<uint32_t, bool>> checked;
  // The scan was stopped: it is noted with an event, `scanned` of `total`
  // addresses checked.
  bool stopped = false;
  int64_t scanned = 0, total = 0;
  // The discovery listeners were cut short by the stop: no stored device's
  // verdict was re-checked.
  bool discovery_cut = false;
  // Addresses whose record build the stop or the record budget cut short.
  std::unordered_set<std::string> cut_builds;
};

// Folds the answers into by_ip by sender address, classifying each record it
// changes; a record made for a sender that no record had is handed to
// `publish` (without `records_lock` held). A record made for a sender outside `range`
// is marked outside_range.
void merge_discovery(DiscoveryMap& discovery, ByIp& by_ip, const netcore::Range& range, Mutex& records_lock,
                     const std::function<void(const RecordPtr&)>& publish);

// After the merge: each record's wrong-subnet advice, IP conflict (from
// `arp`, address to the MACs heard for it, and the discovery answers) and
// shared MAC. Gives why the scan found nothing, if it did. `interfaces` are
// this computer's, `routed` whether a route leads to every part of the range,
// `refusals` those of the sweep's echoes, `range_text` the range as the scan
// was asked for it.
std::optional<NothingFound> commission(DiscoveryMap& discovery, ByIp& by_ip, const netcore::Range& range,
                                       const MacsHeard& arp, const std::vector<platform::InterfaceAddress>& interfaces,
                                       bool routed, const SweepRefusals& refusals, const std::string& range_text,
                                       Mutex& records_lock);

// The run a finalisation stores: when the scan began (local time stamp) and
// how many addresses it checked.
struct RunFacts {
  std::string started;
  int64_t checked = 0;
};

// Stores the scan into the inventory of `subnet`, with its events, alerts and
// run; gives the run's id. `published` are the records in the order they were
// published. A stored device whose verdict the scan did not re-check (see
// ScanCoverage) keeps its stored type, confidence, details and evidence, and
// its record is marked not_rechecked; a stored device the scan did not reach
// is not missing. Throws when the store cannot save (nothing of it stored).
int64_t finalize_scan(const std::string& subnet, ByIp& by_ip, const ScanCoverage& coverage,
                      const std::vector<RecordPtr>& published, const RunFacts& facts, Mutex& records_lock);

}  // namespace corvana::scanengine
