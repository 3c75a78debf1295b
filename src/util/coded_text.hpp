// The program's fixed texts by code. Every fixed text the program shows (the
// evidence lines, the event messages, the errors, the mDNS labels and the
// camera words of the detail texts) has a code and a Croatian template here;
// the program makes the text from the template, stores and compares the
// Croatian text as it is, and hands the pages the code and its arguments
// beside it, so that a page shows the text in its own language by the code.
//
// A template's placeholders are names in braces ("Novi uredaj: {ip} {type}");
// the arguments fill them in order. The built-in templates never change; the
// evidence lines of the classifier's rules are added once at start, from its
// data file, before any other thread reads the table. After that any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/json.hpp"

namespace corvana {

struct CodedText {
  std::string code;
  std::vector<std::string> args;
  bool operator==(const CodedText&) const = default;
};

// The Croatian text of the code with its arguments in order (a missing
// argument fills as ""). Throws std::logic_error for an unknown code.
std::string fixed_text(std::string_view code, const std::vector<std::string>& args = {});

// The template with its placeholders filled by the arguments in order.
std::string fill_template(std::string_view tmpl, const std::vector<std::string>& args);

// Adds templates (code, Croatian template) after the built-in ones; a code
// already known keeps its first template. Called at start only.
void add_fixed_texts(const std::vector<std::pair<std::string, std::string>>& templates);

// Every code with its template, the added ones first (the order in which
// texts are recognised).
std::vector<std::pair<std::string, std::string>> fixed_texts();

// The code and arguments of a whole text the program makes: the first
// template (in fixed_texts order) whose literal parts the text holds in order,
// each placeholder taking the shortest text up to the next literal part (the
// last one takes the rest); nothing for any other text.
std::optional<CodedText> code_of(std::string_view text);

// {"code": ..., "args": [...]} for a text code_of knows, else null.
Json code_json(std::string_view text);

// A detail text as parts whose texts joined give it back: plain strings
// (the devices' own texts) and {"code", "args", "text"} for the mDNS labels
// after "mDNS " and the camera words ("maska ...", the initialisation word)
// of the SADP and Dahua summaries. The pieces are the merge's, joined by
// three spaces.
Json details_codes(std::string_view details);

}  // namespace corvana
