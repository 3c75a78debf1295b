// Windows: the unverified TLS client session over Schannel (SSPI).
//
// The credentials ask for manual validation (SCH_CRED_MANUAL_CRED_VALIDATION)
// and this code never validates, so any certificate is accepted: for the
// device page probe only, as tls.hpp says. No client certificate is ever
// offered (SCH_CRED_NO_DEFAULT_CREDS). TLS 1.0 to 1.2 are enabled, as far as
// the system's own policy allows them.
//
// Records move through two buffers: `incoming` holds bytes received and not
// yet decrypted (a record can arrive in pieces, and a piece can hold the next
// record's head), `plain` holds decrypted bytes not yet handed out.
#define SECURITY_WIN32
#include "platform/tls.hpp"

#include <winsock2.h>
#include <windows.h>
#include <schannel.h>
#include <security.h>
#include <sspi.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/platform.hpp"
#include "platform/socket_core.hpp"
#include "platform/windows/wide.hpp"

namespace corvana::platform {
namespace {

using Clock = std::chrono::steady_clock;
using internal::deadline_after;

constexpr size_t kReadChunk = 16 * 1024 + 512;  // one TLS record and its framing
constexpr unsigned char kAlertRecord = 21;  // RFC 5246 6.2.1: ContentType alert
constexpr size_t kMaxHandshakeBytes = 256 * 1024;  // a server that never finishes is cut off

constexpr DWORD kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_MANUAL_CRED_VALIDATION;

struct Session {
  CredHandle cred{};
  bool have_cred = false;
  CtxtHandle ctx{};
  bool have_ctx = false;
  std::wstring target;  // the server name indication, or empty
  SecPkgContext_StreamSizes sizes{};
  std::string incoming;
  std::string plain;
  bool closed = false;  // close_notify seen

  ~Session() {
    if (have_ctx) DeleteSecurityContext(&ctx);
    if (have_cred) FreeCredentialsHandle(&cred);
  }
};

double seconds_left(Clock::time_point deadline) {
  const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
  return left > 0 ? left : 0;
}

bool acquire_credentials(Session* s) {
  SCHANNEL_CRED cred{};
  cred.dwVersion = SCHANNEL_CRED_VERSION;
  cred.grbitEnabledProtocols = SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT | SP_PROT_TLS1_2_CLIENT;
  cred.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_CRED_NO_SERVERNAME_CHECK;
  TimeStamp expiry{};
  wchar_t package[] = UNISP_NAME_W;
  if (AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &cred, nullptr, nullptr, &s->cred,
                                &expiry) != SEC_E_OK)
    return false;
  s->have_cred = true;
  return true;
}

// Sends a token that the security package made, and frees it.
bool send_token(TcpConnection* tcp, SecBuffer* token, Clock::time_point deadline) {
  bool ok = true;
  if (token->pvBuffer && token->cbBuffer > 0)
    ok = tcp->send_all(std::string_view(static_cast<const char*>(token->pvBuffer), token->cbBuffer),
                       seconds_left(deadline)) == IoStatus::kOk;
  if (token->pvBuffer) FreeContextBuffer(token->pvBuffer);
  token->pvBuffer = nullptr;
  token->cbBuffer = 0;
  return ok;
}

// Reads what the connection has into s->incoming; kOk when bytes came.
IoStatus read_more(TcpConnection* tcp, Session* s, Clock::time_point deadline) {
  return tcp->receive(kReadChunk, seconds_left(deadline), &s->incoming);
}

// Keeps only the unused tail that the package reported in `extra` (the next
// record's bytes); drops everything when there is none.
void keep_extra(Session* s, const SecBuffer& extra) {
  if (extra.BufferType == SECBUFFER_EXTRA && extra.cbBuffer > 0 && extra.cbBuffer <= s->incoming.size())
    s->incoming.erase(0, s->incoming.size() - extra.cbBuffer);
  else
    s->incoming.clear();
}

// The handshake (also a renegotiation the server asks for), from what
// s->incoming holds: true once the context is complete.
bool run_handshake(TcpConnection* tcp, Session* s, Clock::time_point deadline) {
  size_t received = 0;
  bool need_read = s->incoming.empty();
  for (;;) {
    if (need_read) {
      const size_t before = s->incoming.size();
      if (read_more(tcp, s, deadline) != IoStatus::kOk) return false;
      received += s->incoming.size() - before;
      if (received > kMaxHandshakeBytes) return false;
    }
    need_read = true;
    SecBuffer in[2] = {};
    in[0].BufferType = SECBUFFER_TOKEN;
    in[0].pvBuffer = s->incoming.data();
    in[0].cbBuffer = static_cast<unsigned long>(s->incoming.size());
    in[1].BufferType = SECBUFFER_EMPTY;
    SecBufferDesc in_desc{SECBUFFER_VERSION, 2, in};
    SecBuffer out[1] = {};
    out[0].BufferType = SECBUFFER_TOKEN;
    SecBufferDesc out_desc{SECBUFFER_VERSION, 1, out};
    DWORD got_flags = 0;
    TimeStamp expiry{};
    const SECURITY_STATUS st =
        InitializeSecurityContextW(&s->cred, &s->ctx, s->target.empty() ? nullptr : s->target.data(), kContextFlags,
                                   0, 0, &in_desc, 0, nullptr, &out_desc, &got_flags, &expiry);
    // A token to send comes with success and with some failures (an alert).
    const bool sent = send_token(tcp, &out[0], deadline);
    if (st == SEC_E_INCOMPLETE_MESSAGE) continue;  // keep the bytes, read more
    if (st == SEC_I_INCOMPLETE_CREDENTIALS) {
      // The server asks for a client certificate: go on without one.
      need_read = false;
      continue;
    }
    if (st != SEC_E_OK && st != SEC_I_CONTINUE_NEEDED) return false;
    if (!sent) return false;
    keep_extra(s, in[1]);
    if (st == SEC_E_OK) return true;
    need_read = s->incoming.empty();
  }
}

// Starts the handshake: the client hello, with no input yet.
bool start_handshake(TcpConnection* tcp, Session* s, Clock::time_point deadline) {
  SecBuffer out[1] = {};
  out[0].BufferType = SECBUFFER_TOKEN;
  SecBufferDesc out_desc{SECBUFFER_VERSION, 1, out};
  DWORD got_flags = 0;
  TimeStamp expiry{};
  const SECURITY_STATUS st =
      InitializeSecurityContextW(&s->cred, nullptr, s->target.empty() ? nullptr : s->target.data(), kContextFlags, 0,
                                 0, nullptr, 0, &s->ctx, &out_desc, &got_flags, &expiry);
  if (st != SEC_I_CONTINUE_NEEDED) {
    if (out[0].pvBuffer) FreeContextBuffer(out[0].pvBuffer);
    return false;
  }
  s->have_ctx = true;
  return send_token(tcp, &out[0], deadline);
}

enum class Decrypted { kRecord, kNeedMore, kClosed, kRenegotiate, kError };

// Decrypts the first whole record in s->incoming into s->plain.
Decrypted decrypt_one(Session* s) {
  if (s->incoming.empty()) return Decrypted::kNeedMore;
  // The record's content type, read before the package decrypts in place.
  const bool alert = static_cast<unsigned char>(s->incoming[0]) == kAlertRecord;
  SecBuffer b[4] = {};
  b[0].BufferType = SECBUFFER_DATA;
  b[0].pvBuffer = s->incoming.data();
  b[0].cbBuffer = static_cast<unsigned long>(s->incoming.size());
  for (int i = 1; i < 4; ++i) b[i].BufferType = SECBUFFER_EMPTY;
  SecBufferDesc desc{SECBUFFER_VERSION, 4, b};
  const SECURITY_STATUS st = DecryptMessage(&s->ctx, &desc, 0, nullptr);
  if (st == SEC_E_INCOMPLETE_MESSAGE) return Decrypted::kNeedMore;
  if (st != SEC_E_OK && st != SEC_I_CONTEXT_EXPIRED && st != SEC_I_RENEGOTIATE) return Decrypted::kError;
  SecBuffer extra{};
  size_t data = 0;
  for (const SecBuffer& x : b) {
    if (x.BufferType == SECBUFFER_DATA && x.pvBuffer && x.cbBuffer > 0) {
      s->plain.append(static_cast<const char*>(x.pvBuffer), x.cbBuffer);
      data += x.cbBuffer;
    }
    if (x.BufferType == SECBUFFER_EXTRA) extra = x;
  }
  keep_extra(s, extra);
  if (st == SEC_I_CONTEXT_EXPIRED) return Decrypted::kClosed;
  // Windows reports the peer's close_notify as SEC_I_CONTEXT_EXPIRED; Wine's
  // Schannel passes it as an empty record with SEC_E_OK. A fatal alert is an
  // error status, and this client never renegotiates (the one warning alert
  // that does not end a session answers a renegotiation), so an alert record
  // that decrypts to nothing is the close.
  if (st == SEC_E_OK && alert && data == 0) return Decrypted::kClosed;
  if (st == SEC_I_RENEGOTIATE) return Decrypted::kRenegotiate;
  return Decrypted::kRecord;
}

}  // namespace

std::unique_ptr<TlsConnection> TlsConnection::open_unverified(std::unique_ptr<TcpConnection> tcp,
                                                              const std::string& server_name, double timeout_s) {
  if (!tcp) return nullptr;
  auto session = std::make_unique<Session>();
  // RFC 6066: a literal address is never a server name indication.
  if (!server_name.empty() && !parse_ipv4(server_name)) session->target = win::widen(server_name);
  if (!acquire_credentials(session.get())) return nullptr;
  const auto deadline = deadline_after(timeout_s);
  if (!start_handshake(tcp.get(), session.get(), deadline) || !run_handshake(tcp.get(), session.get(), deadline))
    return nullptr;
  if (QueryContextAttributesW(&session->ctx, SECPKG_ATTR_STREAM_SIZES, &session->sizes) != SEC_E_OK ||
      session->sizes.cbMaximumMessage == 0)
    return nullptr;
  return std::unique_ptr<TlsConnection>(new TlsConnection(std::move(tcp), session.release()));
}

TlsConnection::~TlsConnection() {
  // No close_notify: the probe is done with the device and closes the socket.
  delete static_cast<Session*>(ssl_);
}

IoStatus TlsConnection::send_all(std::string_view data, double timeout_s) {
  auto* s = static_cast<Session*>(ssl_);
  const auto deadline = deadline_after(timeout_s);
  const SecPkgContext_StreamSizes& z = s->sizes;
  std::string record;
  while (!data.empty()) {
    const size_t n = std::min<size_t>(data.size(), z.cbMaximumMessage);
    record.assign(z.cbHeader + n + z.cbTrailer, '\0');
    std::memcpy(record.data() + z.cbHeader, data.data(), n);
    SecBuffer b[4] = {};
    b[0] = {z.cbHeader, SECBUFFER_STREAM_HEADER, record.data()};
    b[1] = {static_cast<unsigned long>(n), SECBUFFER_DATA, record.data() + z.cbHeader};
    b[2] = {z.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + z.cbHeader + n};
    b[3].BufferType = SECBUFFER_EMPTY;
    SecBufferDesc desc{SECBUFFER_VERSION, 4, b};
    if (EncryptMessage(&s->ctx, 0, &desc, 0) != SEC_E_OK) return IoStatus::kError;
    const size_t total = b[0].cbBuffer + b[1].cbBuffer + b[2].cbBuffer;
    const IoStatus st = tcp_->send_all(std::string_view(record.data(), std::min(total, record.size())),
                                       seconds_left(deadline));
    if (st != IoStatus::kOk) return st;
    data.remove_prefix(n);
  }
  return IoStatus::kOk;
}

IoStatus TlsConnection::receive(size_t max, double timeout_s, std::string* out) {
  if (max == 0) return IoStatus::kOk;
  auto* s = static_cast<Session*>(ssl_);
  const auto deadline = deadline_after(timeout_s);
  for (;;) {
    if (!s->plain.empty()) {
      const size_t n = std::min(max, s->plain.size());
      out->append(s->plain, 0, n);
      s->plain.erase(0, n);
      return IoStatus::kOk;
    }
    if (s->closed) return IoStatus::kClosed;
    switch (decrypt_one(s)) {
      case Decrypted::kRecord: continue;
      case Decrypted::kClosed: s->closed = true; continue;
      case Decrypted::kError: return IoStatus::kError;
      case Decrypted::kRenegotiate:
        if (!run_handshake(tcp_.get(), s, deadline)) return IoStatus::kError;
        continue;
      case Decrypted::kNeedMore: break;
    }
    const IoStatus st = read_more(tcp_.get(), s, deadline);
    if (st == IoStatus::kOk) continue;
    // A bare end of the connection counts as a close, as a close_notify does.
    return st;
  }
}

}  // namespace corvana::platform
