// A tiny Windows program for the process tests: writes its current folder and
// then its arguments as UTF-8, each text followed by a NUL byte (no argument
// can hold one), twice: as CommandLineToArgvW splits the command line, and as
// the C runtime gave them to wmain. With "--to FILE" first, it writes to FILE
// instead of standard output (for a program started without its output
// captured).
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return "";
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::string out;
  wchar_t cwd[MAX_PATH * 4];
  const DWORD n = GetCurrentDirectoryW(sizeof cwd / sizeof cwd[0], cwd);
  out += (n > 0 ? utf8(cwd) : std::string("?"));
  out += '\0';
  int count = 0;
  wchar_t** split = CommandLineToArgvW(GetCommandLineW(), &count);
  out += "CommandLineToArgvW";
  out += '\0';
  for (int i = 0; split && i < count; ++i) out += utf8(split[i]) + '\0';
  LocalFree(split);
  out += "wmain";
  out += '\0';
  for (int i = 0; i < argc; ++i) out += utf8(argv[i]) + '\0';

  FILE* to = stdout;
  if (argc >= 3 && std::wstring(argv[1]) == L"--to") to = _wfopen(argv[2], L"wb");
  if (!to) return 2;
  _setmode(_fileno(to), _O_BINARY);  // no \n to \r\n
  std::fwrite(out.data(), 1, out.size(), to);
  std::fflush(to);
  if (to != stdout) std::fclose(to);
  return 7;  // an exit code the test can tell from success and failure
}
