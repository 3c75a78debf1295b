// Windows: the HTTPS GET and POST through WinHTTP, and BCrypt's HMAC; with the system's
// certificate checks (no SECURITY_FLAG_IGNORE_* is ever set), no redirects,
// no credentials, and the time-outs of the libcurl form.
#include <windows.h>
#include <bcrypt.h>
#include <winhttp.h>

#include <vector>

#include "platform/https.hpp"
#include "platform/windows/wide.hpp"

namespace corvana::platform {
namespace {

// Closes a WinHTTP handle on every path.
struct Internet {
  HINTERNET h = nullptr;
  ~Internet() {
    if (h) WinHttpCloseHandle(h);
  }
};

long https_request(const std::string& url, const std::string& user_agent, const std::vector<std::string>* headers,
                   const std::string* body, int timeout_s) {
  if (url.empty() || url.find('\0') != std::string::npos || user_agent.find('\0') != std::string::npos) return 0;
  const std::wstring wurl = win::widen(url);
  // Lengths of -1: the parts are pointers into wurl.
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wurl.c_str(), 0, 0, &parts)) return 0;
  if (parts.nScheme != INTERNET_SCHEME_HTTPS || !parts.lpszHostName || parts.dwHostNameLength == 0) return 0;
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  if (host_is_invalid(win::narrow(host))) return 0;
  std::wstring target = parts.lpszUrlPath ? std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) : L"";
  if (parts.lpszExtraInfo) {
    // The query goes to the server; a fragment ("#...") never does.
    std::wstring extra(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    const size_t hash = extra.find(L'#');
    if (hash != std::wstring::npos) extra.resize(hash);
    target += extra;
  }
  if (target.empty()) target = L"/";

  Internet session, connection, request;
  session.h = WinHttpOpen(win::widen(user_agent).c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session.h) return 0;
  // Name lookup, connect, and each send and receive: as libcurl's connect
  // time-out and its "no byte for that long" read time-out.
  const int ms = timeout_s * 1000;
  if (!WinHttpSetTimeouts(session.h, ms, ms, ms, ms)) return 0;
  // Waiting for the answer's headers has a limit of its own (90 s unless set).
  DWORD headers_ms = static_cast<DWORD>(ms);
  if (!WinHttpSetOption(session.h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headers_ms, sizeof headers_ms)) return 0;
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  if (!WinHttpSetOption(session.h, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never)) return 0;
  connection.h = WinHttpConnect(session.h, host.c_str(), parts.nPort, 0);
  if (!connection.h) return 0;
  request.h = WinHttpOpenRequest(connection.h, body ? L"POST" : L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                 WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
  if (!request.h) return 0;
  // Never the user's Windows credentials, never a cookie.
  DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
  WinHttpSetOption(request.h, WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon);
  DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION;
  WinHttpSetOption(request.h, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
  std::wstring extra;
  if (headers)
    for (const std::string& h : *headers) {
      if (h.find('\0') != std::string::npos || h.find_first_of("\r\n") != std::string::npos) return 0;
      extra += win::widen(h) + L"\r\n";
    }
  const DWORD length = body ? static_cast<DWORD>(body->size()) : 0;
  if (!WinHttpSendRequest(request.h, extra.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : extra.c_str(),
                          extra.empty() ? 0 : static_cast<DWORD>(-1),
                          body ? const_cast<char*>(body->data()) : WINHTTP_NO_REQUEST_DATA, length, length, 0) ||
      !WinHttpReceiveResponse(request.h, nullptr))
    return 0;
  DWORD status = 0, size = sizeof status;
  if (!WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &status, &size, WINHTTP_NO_HEADER_INDEX))
    return 0;
  // The answer is read to its end and dropped; a read that fails or times
  // out means no whole answer, as in the libcurl form.
  std::vector<char> buf(16384);
  for (;;) {
    DWORD n = 0;
    if (!WinHttpReadData(request.h, buf.data(), static_cast<DWORD>(buf.size()), &n)) return 0;
    if (n == 0) break;
  }
  return static_cast<long>(status);
}

}  // namespace

long https_get(const std::string& url, const std::string& user_agent, int timeout_s) {
  return https_request(url, user_agent, nullptr, nullptr, timeout_s);
}

long https_post(const std::string& url, const std::string& user_agent, const std::vector<std::string>& headers,
                const std::string& body, int timeout_s) {
  return https_request(url, user_agent, &headers, &body, timeout_s);
}

std::string hmac_sha256_hex(const std::string& key, const std::string& data) {
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  unsigned char mac[32] = {};
  bool ok = BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                       BCRYPT_ALG_HANDLE_HMAC_FLAG));
  ok = ok && BCRYPT_SUCCESS(BCryptCreateHash(alg, &hash, nullptr, 0,
                                             reinterpret_cast<PUCHAR>(const_cast<char*>(key.data())),
                                             static_cast<ULONG>(key.size()), 0));
  ok = ok && BCRYPT_SUCCESS(BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                                           static_cast<ULONG>(data.size()), 0));
  ok = ok && BCRYPT_SUCCESS(BCryptFinishHash(hash, mac, sizeof mac, 0));
  if (hash) BCryptDestroyHash(hash);
  if (alg) BCryptCloseAlgorithmProvider(alg, 0);
  if (!ok) return "";
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : mac) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

}  // namespace corvana::platform
