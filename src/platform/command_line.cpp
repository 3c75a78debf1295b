#include "platform/command_line.hpp"

namespace corvana::platform {

std::string windows_quote_argument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // 2n backslashes give n, and the next one escapes the quote.
      out.append(2 * backslashes + 1, '\\');
      out += '"';
    } else {
      out.append(backslashes, '\\');
      out += c;
    }
    backslashes = 0;
  }
  // Before the closing quote backslashes must be doubled, or the last one
  // would escape it.
  out.append(2 * backslashes, '\\');
  out += '"';
  return out;
}

std::optional<std::string> windows_command_line(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty() || argv[0].find('"') != std::string::npos) return std::nullopt;
  for (const auto& a : argv)
    if (a.find('\0') != std::string::npos) return std::nullopt;
  std::string line = "\"" + argv[0] + "\"";
  for (size_t i = 1; i < argv.size(); ++i) line += ' ' + windows_quote_argument(argv[i]);
  return line;
}

std::vector<std::string> windows_split_command_line(std::string_view line) {
  std::vector<std::string> args;
  size_t i = 0;
  // The program name: up to the next quote when it starts with one, else up
  // to the first blank; backslashes are plain characters here.
  std::string program;
  if (i < line.size() && line[i] == '"') {
    ++i;
    while (i < line.size() && line[i] != '"') program += line[i++];
    if (i < line.size()) ++i;
  } else {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') program += line[i++];
  }
  args.push_back(program);
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size()) {
      const char c = line[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        size_t n = 0;
        while (i < line.size() && line[i] == '\\') ++n, ++i;
        if (i < line.size() && line[i] == '"') {
          arg.append(n / 2, '\\');
          if (n % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(n, '\\');
        }
        continue;
      }
      if (c == '"') {
        // Inside quotes, "" is a literal quote (the runtime's rule since 2008).
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg += c;
      ++i;
    }
    args.push_back(arg);
  }
  return args;
}

}  // namespace corvana::platform
