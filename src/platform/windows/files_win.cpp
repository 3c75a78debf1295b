// Windows: private files and folders, and IPv4 address texts. A name that is
// a reparse point (a symbolic link or a junction) is refused, never followed,
// so that a planted link cannot redirect a write. New files and folders take
// the inherited access list of their folder: under the user's profile (the
// data folder's usual place) that is the user, the system and the
// administrators only.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "platform/platform.hpp"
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

bool make_private_dir(const std::string& path, std::string* error) {
  const std::wstring wpath = win::widen(path);
  if (CreateDirectoryW(wpath.c_str(), nullptr)) return true;
  const DWORD err = GetLastError();
  const DWORD attrs = GetFileAttributesW(wpath.c_str());
  // An existing real folder is fine as it is; a link or a file is not.
  if (err == ERROR_ALREADY_EXISTS && attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) &&
      !(attrs & FILE_ATTRIBUTE_REPARSE_POINT))
    return true;
  return fail(error, err == ERROR_ALREADY_EXISTS ? ERROR_DIRECTORY : err, path);
}

}  // namespace corvana::platform
