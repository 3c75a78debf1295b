/*
 * Converts between UTF-8 and UTF-16 with the Windows code-page calls, each in two passes: a first
 * call with no output buffer to learn the length, then a second into a string of exactly that
 * size. error_text gets the system message as UTF-16 and passes its trimmed text through narrow.
 */
#include "platform/windows/wide.hpp"

#include <windows.h>

namespace corvana::platform::win {

std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  // Passing the size explicitly means no terminator is counted and embedded nulls are converted
  // too; if the call fails and returns 0, the result is an empty string.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(const std::wstring& utf16) {
  if (utf16.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string error_text(unsigned long code) {
  wchar_t* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its pointer
  // through &text, hence the cast; LocalFree releases it below.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring w = n && text ? std::wstring(text, n) : std::wstring();
  if (text) LocalFree(text);
  while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ' || w.back() == L'.')) w.pop_back();
  // A code with no message, say 12345, gives "error 12345".
  return w.empty() ? "error " + std::to_string(code) : narrow(w);
}

}  // namespace corvana::platform::win
