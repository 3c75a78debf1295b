// Windows: private files and folders, and IPv4 address texts. A name that is
// a reparse point (a symbolic link or a junction) is refused, never followed,
// so that a planted link cannot redirect a write. New files and folders take
// the inherited access list of their folder: under the user's profile (the
// data folder's usual place) that is the user, the system and the
// administrators only.
//
// Trust (trusted_folder, trusted_file) is judged by the owner: this user, the
// Administrators, SYSTEM or TrustedInstaller. The access list is not read:
// under the profile and Program Files the inherited lists already keep other
// users out, and a full reading of allow and deny entries for every group of
// every other user is not something a check here could do soundly.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <memory>

#include "platform/file_lock.hpp"
#include "platform/platform.hpp"
#include "platform/trust.hpp"
#include "platform/windows/wide.hpp"

namespace corvana::platform {
namespace {

bool is_reparse_point(const std::wstring& path) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool fail(std::string* error, DWORD code, const std::string& path) {
  if (error) *error = win::error_text(code) + ": '" + path + "'";
  return false;
}

// The SID of this process's user; nullptr when it cannot be had.
std::unique_ptr<unsigned char[]> token_user() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::unique_ptr<unsigned char[]> buf(size ? new unsigned char[size] : nullptr);
  const bool ok = buf && GetTokenInformation(token, TokenUser, buf.get(), size, &size);
  CloseHandle(token);
  return ok ? std::move(buf) : nullptr;
}

bool trusted_owner(PSID owner) {
  if (!owner || !IsValidSid(owner)) return false;
  if (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || IsWellKnownSid(owner, WinLocalSystemSid)) return true;
  const auto user = token_user();
  if (user && EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid)) return true;
  PSID installer = nullptr;
  // NT SERVICE\TrustedInstaller, the owner of what Windows itself installed.
  if (!ConvertStringSidToSidW(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", &installer))
    return false;
  const bool same = EqualSid(owner, installer);
  LocalFree(installer);
  return same;
}

// The owner of the file or folder is trusted; *why otherwise.
bool owner_ok(const std::wstring& wpath, const std::string& what, std::string* why) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  const DWORD rc = GetNamedSecurityInfoW(wpath.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                         nullptr, nullptr, &sd);
  if (rc != ERROR_SUCCESS) {
    if (why) *why = what + " cannot be examined: " + win::error_text(rc);
    return false;
  }
  const bool ok = trusted_owner(owner);
  LocalFree(sd);
  if (!ok && why) *why = what + " belongs to another user";
  return ok;
}

}  // namespace

std::optional<uint32_t> parse_ipv4(const std::string& dotted) {
  in_addr a{};
  if (inet_pton(AF_INET, dotted.c_str(), &a) != 1) return std::nullopt;
  return ntohl(a.s_addr);
}

bool write_private_file(const std::string& path, std::string_view bytes, std::string* error) {
  if (path.find('\0') != std::string::npos) {
    if (error) *error = "the path holds a NUL character";
    return false;
  }
  const std::wstring wpath = win::widen(path);
  if (is_reparse_point(wpath)) return fail(error, ERROR_CANT_ACCESS_FILE, path);
  // FILE_FLAG_OPEN_REPARSE_POINT: a link that appears between the check and
  // the open is opened itself, and refused below, instead of followed.
  HANDLE h = CreateFileW(wpath.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(error, GetLastError(), path);
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    CloseHandle(h);
    return fail(error, ERROR_CANT_ACCESS_FILE, path);
  }
  if (!SetEndOfFile(h)) {
    const DWORD err = GetLastError();
    CloseHandle(h);
    return fail(error, err, path);
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = bytes.size() - done > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size() - done);
    DWORD n = 0;
    if (!WriteFile(h, bytes.data() + done, chunk, &n, nullptr) || n == 0) {
      const DWORD err = GetLastError();
      CloseHandle(h);
      return fail(error, err ? err : ERROR_WRITE_FAULT, path);
    }
    done += n;
  }
  if (!CloseHandle(h)) return fail(error, GetLastError(), path);
  return true;
}

std::FILE* open_file(const std::string& path, const char* mode) {
  return _wfopen(win::widen(path).c_str(), win::widen(mode).c_str());
}

bool is_superuser() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool elevated =
      GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) && elevation.TokenIsElevated;
  CloseHandle(token);
  return elevated;
}

bool trusted_folder(const std::string& path, std::string* why) {
  const std::wstring wpath = win::widen(path);
  const DWORD attrs = path.find('\0') == std::string::npos ? GetFileAttributesW(wpath.c_str()) : INVALID_FILE_ATTRIBUTES;
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
    if (why) *why = "'" + path + "' is not a folder";
    return false;
  }
  return owner_ok(wpath, "the folder '" + path + "'", why);
}

bool trusted_file(const std::string& path, std::string* identity, std::string* why) {
  const std::wstring wpath = win::widen(path);
  const DWORD attrs =
      path.empty() || path.find('\0') != std::string::npos ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wpath.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    if (why)
      *why = "'" + path + "' is not a regular file" +
             (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT) ? " (a link)" : "");
    return false;
  }
  if (!owner_ok(wpath, "the file '" + path + "'", why)) return false;
  if (!identity) return true;
  HANDLE h = CreateFileW(wpath.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info);
  const DWORD err = GetLastError();
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!ok) return fail(why, err, path);
  *identity = std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) + "." +
              std::to_string(info.nFileIndexLow) + ":" + std::to_string(info.nFileSizeHigh) + "." +
              std::to_string(info.nFileSizeLow) + ":" + std::to_string(info.ftLastWriteTime.dwHighDateTime) + "." +
              std::to_string(info.ftLastWriteTime.dwLowDateTime);
  return true;
}

bool make_private_dir(const std::string& path, std::string* error) {
  const std::wstring wpath = win::widen(path);
  if (CreateDirectoryW(wpath.c_str(), nullptr)) return true;
  const DWORD err = GetLastError();
  const DWORD attrs = GetFileAttributesW(wpath.c_str());
  // An existing real folder is fine as it is; a link or a file is not.
  if (err == ERROR_ALREADY_EXISTS && attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) &&
      !(attrs & FILE_ATTRIBUTE_REPARSE_POINT))
    return owner_ok(wpath, "the folder '" + path + "'", error);
  return fail(error, err == ERROR_ALREADY_EXISTS ? ERROR_DIRECTORY : err, path);
}

FileLock::~FileLock() { ::CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

std::unique_ptr<FileLock> try_lock_file(const std::string& path, bool* held, std::string* error) {
  *held = false;
  HANDLE h = ::CreateFileW(win::widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = path + ": " + win::error_text(::GetLastError());
    return nullptr;
  }
  OVERLAPPED at{};
  if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD e = ::GetLastError();
    ::CloseHandle(h);
    *held = e == ERROR_LOCK_VIOLATION;
    *error = path + ": " + win::error_text(e);
    return nullptr;
  }
  return std::make_unique<FileLock>(reinterpret_cast<intptr_t>(h));
}

}  // namespace corvana::platform
