// Windows: processes (CreateProcessW, no console window, each argument quoted
// by the documented rules), paths, the environment, the clock, the console
// and the default browser. Every text crosses to Windows as UTF-16.
#include <windows.h>
#include <io.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/command_line.hpp"
#include "platform/platform.hpp"
#include "platform/portable.hpp"
#include "platform/windows/wide.hpp"

namespace corvana::platform {
namespace {

using win::error_text;
using win::narrow;
using win::widen;

bool holds_nul(const std::vector<std::string>& argv, const std::string& cwd) {
  if (cwd.find('\0') != std::string::npos) return true;
  for (const std::string& a : argv)
    if (a.find('\0') != std::string::npos) return true;
  return false;
}

bool has_folder(const std::string& name) { return name.find_first_of("\\/:") != std::string::npos; }

bool ends_with_nocase(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return text.size() >= n && _stricmp(text.c_str() + text.size() - n, suffix) == 0;
}

// CreateProcessW runs a batch file through cmd.exe, which splits and expands
// the command line by rules of its own (& | % ^), so no quoting makes an
// argument safe there.
bool is_batch_file(const std::string& exe) { return ends_with_nocase(exe, ".bat") || ends_with_nocase(exe, ".cmd"); }

// Closes a handle on every path.
struct Handle {
  HANDLE h = nullptr;
  ~Handle() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

// Starts the program with the quoted command line; standard output to `out`
// (or nowhere), standard input and error to the null device.
bool start(const std::string& exe, const std::vector<std::string>& argv, const std::string& cwd, HANDLE out,
           PROCESS_INFORMATION* pi, std::string* error) {
  if (is_batch_file(exe) && argv.size() > 1) {
    if (error) *error = exe + ": a batch file is not started with arguments";
    return false;
  }
  const std::optional<std::string> line = windows_command_line(argv);
  if (!line) {
    if (error) *error = "the program name or an argument cannot be put on a command line";
    return false;
  }
  std::wstring cmdline = widen(*line);
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  Handle null_in, null_err;
  null_in.h = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
  null_err.h = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
  Handle null_out;
  if (!out) {
    null_out.h = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    out = null_out.h;
  }
  // Only these three handles are inherited, never another of this process.
  HANDLE inherit[3] = {null_in.h, out, null_err.h};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> attr_buf(size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
  if (!InitializeProcThreadAttributeList(attrs, 1, 0, &size) ||
      !UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit, sizeof inherit, nullptr,
                                 nullptr)) {
    if (error) *error = error_text(GetLastError());
    return false;
  }
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = null_in.h;
  si.StartupInfo.hStdOutput = out;
  si.StartupInfo.hStdError = null_err.h;
  si.lpAttributeList = attrs;
  const std::wstring wexe = widen(exe), wcwd = widen(cwd);
  const BOOL ok = CreateProcessW(wexe.c_str(), cmdline.data(), nullptr, nullptr, TRUE,
                                 CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT, nullptr,
                                 cwd.empty() ? nullptr : wcwd.c_str(), &si.StartupInfo, pi);
  const DWORD err = GetLastError();
  DeleteProcThreadAttributeList(attrs);
  if (!ok) {
    if (error) *error = exe + ": " + error_text(err);
    return false;
  }
  return true;
}

std::atomic<bool> g_interrupted{false};

BOOL WINAPI on_console_event(DWORD type) {
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT || type == CTRL_CLOSE_EVENT) {
    g_interrupted = true;
    return TRUE;
  }
  return FALSE;
}

}  // namespace

std::optional<std::string> env(const char* name) {
  const std::wstring wname = widen(name);
  const DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>("");
  std::wstring value(n, L'\0');
  const DWORD got = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  value.resize(got);
  return narrow(value);
}

bool is_executable_file(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  const DWORD attrs = GetFileAttributesW(widen(path).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY)) return false;
  DWORD kind = 0;
  return GetBinaryTypeW(widen(path).c_str(), &kind) ||
         (path.size() > 4 && _stricmp(path.c_str() + path.size() - 4, ".exe") == 0);
}

bool runs_natively(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  const DWORD attrs = GetFileAttributesW(widen(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

std::string windows_folder(const std::string& windows_path) { return windows_path; }

std::string find_on_path(const std::string& name) {
  if (name.empty()) return "";
  if (has_folder(name)) return is_executable_file(name) ? name : "";
  const std::string exe = ends_with_nocase(name, ".exe") ? name : name + ".exe";
  const std::string path = env("PATH").value_or("");
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(';', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    start = end + 1;
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') dir = dir.substr(1, dir.size() - 2);
    // Only absolute folders (a drive and a separator, or a network share):
    // an empty or relative entry would mean the current folder.
    const bool absolute = (dir.size() >= 3 && dir[1] == ':' && (dir[2] == '\\' || dir[2] == '/')) ||
                          dir.rfind("\\\\", 0) == 0;
    if (!absolute) continue;
    const std::string candidate = dir + (dir.back() == '\\' || dir.back() == '/' ? "" : "\\") + exe;
    if (is_executable_file(candidate)) return candidate;
  }
  return "";
}

ProcessOutput run_capture(const std::vector<std::string>& argv) {
  ProcessOutput result;
  if (argv.empty() || holds_nul(argv, "")) return result;
  const std::string exe = find_on_path(argv[0]);
  if (exe.empty()) return result;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  Handle read_end, write_end;
  if (!CreatePipe(&read_end.h, &write_end.h, &sa, 0)) return result;
  SetHandleInformation(read_end.h, HANDLE_FLAG_INHERIT, 0);
  PROCESS_INFORMATION pi{};
  if (!start(exe, argv, "", write_end.h, &pi, nullptr)) return result;
  CloseHandle(write_end.h);
  write_end.h = nullptr;
  Handle process, thread;
  process.h = pi.hProcess;
  thread.h = pi.hThread;
  result.started = true;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(read_end.h, buf, sizeof buf, &n, nullptr) && n > 0) result.out.append(buf, n);
  WaitForSingleObject(process.h, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.h, &code);
  result.exit_code = static_cast<int>(code);
  return result;
}

bool spawn_detached(const std::vector<std::string>& argv, const std::string& cwd, std::string* error) {
  if (argv.empty()) {
    if (error) *error = "no program given";
    return false;
  }
  if (holds_nul(argv, cwd)) {
    if (error) *error = "an argument or the folder holds a NUL character";
    return false;
  }
  const std::string exe = has_folder(argv[0]) ? argv[0] : find_on_path(argv[0]);
  if (exe.empty()) {
    if (error) *error = argv[0] + ": not found";
    return false;
  }
  PROCESS_INFORMATION pi{};
  if (!start(exe, argv, cwd, nullptr, &pi, error)) return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

std::string exec_replace(const std::string& path, const std::vector<std::string>& argv) {
  // Windows cannot replace a running program: the new one is started with
  // this console, waited for, and its status becomes this process's status.
  if (is_batch_file(path) && argv.size() > 1) return path + ": a batch file is not started with arguments";
  const std::optional<std::string> line = windows_command_line(argv);
  if (!line) return path + ": the arguments cannot be put on a command line";
  std::wstring cmdline = widen(*line);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(widen(path).c_str(), cmdline.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                      nullptr, nullptr, &si, &pi))
    return path + ": " + error_text(GetLastError());
  CloseHandle(pi.hThread);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  exit_now(static_cast<int>(code));
}

std::string program_dir() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return "";
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(buf.size() * 2);
  }
  const size_t slash = buf.find_last_of(L"\\/");
  return slash == std::wstring::npos ? "" : narrow(buf.substr(0, slash));
}

const char* os_name() { return "win32"; }

std::string home_dir() {
  if (auto profile = env("USERPROFILE"); profile && !profile->empty()) return *profile;
  const auto drive = env("HOMEDRIVE"), path = env("HOMEPATH");
  if (drive && path && !path->empty()) return *drive + *path;
  return "C:\\";
}

std::string computer_name() {
  wchar_t buf[256] = {};
  DWORD n = sizeof buf / sizeof buf[0];
  if (!GetComputerNameExW(ComputerNameDnsHostname, buf, &n)) return "";
  return narrow(std::wstring(buf, n));
}

// Local times come from Windows' own time zone functions, with the zone's
// rules for the year in question (GetTimeZoneInformationForYear of the
// dynamic zone, then the documented conversions with that year's rules), not
// from the C library: msvcrt's localtime and mktime take a TZ variable when
// one is set (which they read in the POSIX form only, so "Europe/Zagreb"
// becomes UTC) and apply this year's daylight rule to every year. (The ...Ex
// conversions would do the same in one call, but Wine lacks them.)
namespace {

constexpr int64_t kEpochFrom1601 = 11644473600;  // seconds from 1601-01-01 to 1970-01-01

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// A SYSTEMTIME's fields read as UTC, in seconds since the epoch.
int64_t seconds_of(const SYSTEMTIME& st) {
  return days_from_civil(st.wYear, st.wMonth, st.wDay) * 86400 + st.wHour * 3600 + st.wMinute * 60 + st.wSecond;
}

std::tm tm_of(const SYSTEMTIME& st) {
  std::tm tm{};
  tm.tm_year = st.wYear - 1900;
  tm.tm_mon = st.wMonth - 1;
  tm.tm_mday = st.wDay;
  tm.tm_hour = st.wHour;
  tm.tm_min = st.wMinute;
  tm.tm_sec = st.wSecond;
  tm.tm_wday = st.wDayOfWeek;
  tm.tm_yday = static_cast<int>(days_from_civil(st.wYear, st.wMonth, st.wDay) - days_from_civil(st.wYear, 1, 1));
  tm.tm_isdst = -1;
  return tm;
}

bool system_time_of(int64_t epoch, SYSTEMTIME* st) {
  if (epoch < -kEpochFrom1601) return false;
  ULARGE_INTEGER u{};
  u.QuadPart = static_cast<ULONGLONG>(epoch + kEpochFrom1601) * 10000000ULL;
  FILETIME ft{u.LowPart, u.HighPart};
  return FileTimeToSystemTime(&ft, st) != 0;
}

// The zone's rules for one year.
bool time_zone(WORD year, TIME_ZONE_INFORMATION* tz) {
  DYNAMIC_TIME_ZONE_INFORMATION dynamic{};
  *tz = {};
  if (GetDynamicTimeZoneInformation(&dynamic) == TIME_ZONE_ID_INVALID) return false;
  if (GetTimeZoneInformationForYear(year, &dynamic, tz)) return true;
  return GetTimeZoneInformation(tz) != TIME_ZONE_ID_INVALID;
}

}  // namespace

std::tm local_time_now() { return local_time_at(static_cast<int64_t>(std::time(nullptr))).tm; }

LocalTime local_time_at(int64_t epoch) {
  LocalTime out;
  SYSTEMTIME utc{}, local{};
  TIME_ZONE_INFORMATION tz;
  if (!system_time_of(epoch, &utc)) return out;
  if (!time_zone(utc.wYear, &tz) || !SystemTimeToTzSpecificLocalTime(&tz, &utc, &local)) {
    out.tm = tm_of(utc);
    return out;
  }
  out.tm = tm_of(local);
  out.offset_minutes = static_cast<int>((seconds_of(local) - seconds_of(utc)) / 60);
  out.tm.tm_isdst = out.offset_minutes != -static_cast<int>(tz.Bias) ? 1 : 0;
  return out;
}

std::optional<PlacedTime> moment_of_local_time(const std::tm& t) {
  if (t.tm_year < 1601 - 1900 || t.tm_year > 30000 - 1900 || t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 ||
      t.tm_mday > 31 || t.tm_hour < 0 || t.tm_hour > 23 || t.tm_min < 0 || t.tm_min > 59 || t.tm_sec < 0 ||
      t.tm_sec > 59)
    return std::nullopt;
  SYSTEMTIME local{};
  local.wYear = static_cast<WORD>(t.tm_year + 1900);
  local.wMonth = static_cast<WORD>(t.tm_mon + 1);
  local.wDay = static_cast<WORD>(t.tm_mday);
  local.wHour = static_cast<WORD>(t.tm_hour);
  local.wMinute = static_cast<WORD>(t.tm_min);
  local.wSecond = static_cast<WORD>(t.tm_sec);
  SYSTEMTIME utc{};
  TIME_ZONE_INFORMATION tz;
  if (!time_zone(local.wYear, &tz) || !TzSpecificLocalTimeToSystemTime(&tz, &local, &utc)) return std::nullopt;
  const int64_t epoch = seconds_of(utc);
  // The offset of the moment found, which for a time the clock skipped is not
  // the difference of the two texts.
  return PlacedTime{epoch, local_time_at(epoch).offset_minutes};
}

bool stderr_is_terminal() { return _isatty(_fileno(stderr)) != 0; }

void catch_interrupts() { SetConsoleCtrlHandler(on_console_event, TRUE); }

bool interrupted() { return g_interrupted; }

void exit_now(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  ExitProcess(static_cast<UINT>(status));
}

bool open_with_default_handler(const std::string& url, std::string* error) {
  if (!url_for_default_handler(url, error)) return false;
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) {
    if (error) *error = "the default browser could not be started (" + std::to_string(result) + ")";
    return false;
  }
  return true;
}

// No helper programs are started with a pipe on Windows, and no waiting
// descriptor stands for a signal: the callers poll instead.
std::unique_ptr<ChildOutput> ChildOutput::start(const std::vector<std::string>&) { return nullptr; }
ChildOutput::~ChildOutput() = default;
bool ChildOutput::read_available(std::string*) { return false; }
void ChildOutput::end_now() {}
ReadySignal::ReadySignal() = default;
ReadySignal::~ReadySignal() = default;
void ReadySignal::raise() {}
void ReadySignal::clear() {}

}  // namespace corvana::platform
