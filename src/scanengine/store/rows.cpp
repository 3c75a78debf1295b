#include "scanengine/store/rows.hpp"

namespace corvana::scanengine::store {
namespace {

Json value(const DbText& v) { return v ? Json(*v) : Json(); }
Json value(const DbInt& v) { return v ? Json(*v) : Json(); }

}  // namespace

Json InventoryRow::to_json() const {
  Json j = Json::object();
  j["net"] = value(net);
  j["key"] = value(key);
  j["ip"] = value(ip);
  j["mac"] = value(mac);
  j["host"] = value(host);
  j["vendor"] = value(vendor);
  j["type"] = value(type);
  j["conf"] = value(conf);
  j["first_seen"] = value(first_seen);
  j["last_seen"] = value(last_seen);
  j["online"] = value(online);
  j["ports"] = value(ports);
  j["info"] = value(info);
  j["evidence"] = value(evidence);
  return j;
}

Json AssetRecord::to_json() const {
  Json j = Json::object();
  j["mac"] = value(mac);
  j["name"] = value(name);
  j["owner"] = value(owner);
  j["department"] = value(department);
  j["site"] = value(site);
  j["room"] = value(room);
  j["rack"] = value(rack);
  j["serial"] = value(serial);
  j["model"] = value(model);
  j["warranty_until"] = value(warranty_until);
  j["purchase_date"] = value(purchase_date);
  j["cost"] = value(cost);
  j["status"] = value(status);
  j["type_override"] = value(type_override);
  j["notes"] = value(notes);
  j["custom"] = value(custom);
  j["updated"] = value(updated);
  return j;
}

Json EventRecord::to_json() const {
  Json j = Json::object();
  j["id"] = id;
  j["net"] = value(net);
  j["ts"] = value(ts);
  j["type"] = value(type);
  j["severity"] = value(severity);
  j["ip"] = value(ip);
  j["mac"] = value(mac);
  j["message"] = value(message);
  return j;
}

}  // namespace corvana::scanengine::store
