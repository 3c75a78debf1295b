// Inventory export: a network's inventory rows as a JSON or CSV file.
//
// The formatters are pure; write_file does the file I/O. Any thread.
#pragma once

#include <ctime>
#include <string>

#include "scanengine/store/rows.hpp"
#include "util/json.hpp"

namespace corvana::app {

// {"network": ..., "devices": [...]} indented by two spaces, ": " between key
// and value, non-ASCII kept, line ends `eol`, no line end after the last brace.
std::string export_json(const std::string& network, const Json& rows, const std::string& eol = "\n");

// Byte-order mark, the thirteen headers, one row per device; ";" separators,
// CR LF after every row, minimal quoting, "da"/"ne" for online. A text field
// that a spreadsheet would take for a formula (it begins with "=", "+", "-",
// "@", a tab or a CR) gets a leading "'" before the quoting rule applies.
// Control characters in texts other than TAB, CR and LF, and the
// bidirectional controls, are written as visible escapes (visible_controls,
// util/text.hpp); every other byte of a text is kept.
std::string export_csv(const Json& rows);

// The rows with their assets, for the "inventory with assets" export: each
// row (a map; anything else is left out) gets the key "asset" last: the
// asset stored under exactly the row's "mac" text as its fourteen editable
// fields in table order, then "custom" (the stored custom text read as JSON;
// {} where it is not a JSON map) and "updated"; {} for a row without asset.
Json rows_with_assets(Json rows, const scanengine::store::Assets& assets);

// The rows of rows_with_assets by the rules of export_csv: the device
// columns of export_csv, then the asset's fields that those columns do not
// already hold ("Naziv", "Odjel", "Objekt", "Prostorija", "Ormar", "Serijski
// broj", "Model", "Datum kupnje", "Cijena", "Tip (rucno)", "Biljeske",
// "Azurirano"), then one column per custom field: each name that the rows'
// custom maps hold, in the order of first appearance, its header the name
// itself (defused and quoted as a cell). A cost stored as a decimal number
// with a point ("1250.50") is written with the decimal comma of a Croatian
// spreadsheet; any other cost text as it is.
std::string export_assets_csv(const Json& rows);

// The changes of a diff (change_json forms) by the rules of export_csv, with
// the six headers "Promjena", "IP", "MAC", "Kljuc", "Prije", "Poslije" and
// the kind's code name in the first column.
std::string export_diff_csv(const Json& changes);

// The name under which serve mode keeps an export: the proposed name's stem,
// the network, the local time and the proposed name's extension, e.g.
// "corvana.csv" for "10.77.0.0/24" at 17:43:00 on 16 Dec 2026 gives
// "corvana-10.77.0.0_24-20261216-174300.csv". Of the network only letters,
// digits, '.' and '-' stay ('/', ':' and everything else become '_'), at most
// 64 of them, so that the network text cannot lead out of the folder or make
// the name too long; in the extension '/' and '\' become '_'. Pure.
std::string kept_export_name(const std::string& network, const std::string& proposed_name, const std::tm& when);

// Creates (mode 0600) or overwrites the file with the bytes; a symbolic link
// under the name is refused, never followed. On failure returns false and
// sets *error to the system's description (what was written stays); a path
// that holds a NUL byte is refused without touching any file.
[[nodiscard]] bool write_file(const std::string& path, const std::string& bytes, std::string* error);

}  // namespace corvana::app
