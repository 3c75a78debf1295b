// The probe set on Windows: echo requests through the ICMP helper, each
// completed by the system with a completion routine queued to this thread
// (run while the set waits alertably; no thread of ours waits for a reply),
// and non-blocking connects read with select() (a failed connect shows in its
// exception set on every Windows version). wait() looks at both in turns of
// at most 10 ms.
//
// The completion routine, not an event: Wine's ICMP helper frees the status
// block of an event-only request while the request is still under way, and
// the system's late write into it then corrupts the heap. With a routine the
// helper keeps its block until the routine has run, on every system.
#define FD_SETSIZE 1024  // before winsock2.h: select() over up to this many sockets

#include "platform/probes.hpp"

#include <algorithm>
#include <list>
#include <unordered_map>

#include "platform/socket_budget.hpp"
#include "platform/windows/icmp_reply_win.hpp"
#include "platform/windows/sockets_win.hpp"

namespace corvana::platform {
namespace {

constexpr auto kTurn = std::chrono::milliseconds(10);
// While echo replies may come, select() over connects waits at most this
// long between alertable waits, so completions are read without delay.
constexpr int kSelectSliceMs = 2;

// One echo request. The system writes its reply into `reply` until the
// request is complete, so the request lives on the heap: owned by the set
// until then, or, when the set has gone first, freed by its own completion.
struct EchoRequest {
  uint64_t tag = 0;
  uint32_t addr = 0;
  std::chrono::steady_clock::time_point sent;
  std::vector<unsigned char> reply;
  bool complete = false;  // the system is done with it
  bool dropped = false;   // the caller no longer wants its outcome
  bool orphaned = false;  // the set has gone: the completion frees it
};

void NTAPI echo_complete(PVOID context, PIO_STATUS_BLOCK, ULONG) {
  auto* r = static_cast<EchoRequest*>(context);
  if (r->orphaned) {
    delete r;
    return;
  }
  r->complete = true;
}

// Runs the completions queued to this thread, waiting at most ms for one.
void run_completions(DWORD ms) { SleepEx(ms, TRUE); }

}  // namespace

struct ProbeSet::State {
  HANDLE icmp = INVALID_HANDLE_VALUE;
  bool icmp_tried = false;
  std::list<EchoRequest*> echoes;  // every request the system is not known to be done with
  std::unordered_map<uint64_t, SOCKET> connects;  // tag to socket

  void close_connect(SOCKET s) {
    closesocket(s);
    internal::give_sockets(1);
  }

  // Echo requests the system has finished with: their outcomes, where wanted.
  void collect_echoes(std::vector<Outcome>* out) {
    if (echoes.empty()) return;
    run_completions(0);
    for (auto it = echoes.begin(); it != echoes.end();) {
      EchoRequest* e = *it;
      if (!e->complete) {
        ++it;
        continue;
      }
      const auto now = Clock::now();
      if (!e->dropped && IcmpParseReplies(e->reply.data(), static_cast<DWORD>(e->reply.size())) > 0) {
        const EchoResult r = win::echo_reply_result(*reinterpret_cast<const ICMP_ECHO_REPLY*>(e->reply.data()), e->addr);
        Outcome o;
        o.tag = e->tag;
        if (r.answered) {
          o.kind = Outcome::Kind::kEchoReply;
          o.rtt_ms = std::chrono::duration<double, std::milli>(now - e->sent).count();
          out->push_back(o);
        } else if (r.refusal.kind != EchoRefusal::Kind::kNone) {
          o.kind = Outcome::Kind::kEchoRefused;
          o.refusal = r.refusal;
          out->push_back(o);
        }
      }
      delete e;
      it = echoes.erase(it);
    }
  }

  bool echo_waiting() const {
    for (const EchoRequest* e : echoes)
      if (!e->complete) return true;
    return false;
  }

  // Connects that select() reports finished, within ms.
  void collect_connects(int ms, std::vector<Outcome>* out) {
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    for (const auto& [tag, s] : connects) {
      FD_SET(s, &writable);
      FD_SET(s, &failed);
    }
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    if (select(0, nullptr, &writable, &failed, &tv) <= 0) return;
    for (auto it = connects.begin(); it != connects.end();) {
      if (!FD_ISSET(it->second, &writable) && !FD_ISSET(it->second, &failed)) {
        ++it;
        continue;
      }
      Outcome o;
      o.tag = it->first;
      o.kind = win::finished_connect(it->second) == win::Attempt::kEstablished ? Outcome::Kind::kConnected
                                                                                : Outcome::Kind::kConnectFailed;
      out->push_back(o);
      close_connect(it->second);
      it = connects.erase(it);
    }
  }
};

ProbeSet::ProbeSet() : s_(std::make_unique<State>()) {}

ProbeSet::~ProbeSet() {
  for (const auto& [tag, s] : s_->connects) s_->close_connect(s);
  // Requests still under way are given a short while to complete; one the
  // system still holds then frees itself when it completes, and the helper's
  // handle stays open for it.
  const auto deadline = Clock::now() + std::chrono::milliseconds(100);
  while (s_->echo_waiting()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    run_completions(static_cast<DWORD>(left));
  }
  bool orphans = false;
  for (EchoRequest* e : s_->echoes) {
    if (e->complete) {
      delete e;
    } else {
      e->orphaned = true;
      orphans = true;
    }
  }
  if (s_->icmp != INVALID_HANDLE_VALUE && !orphans) IcmpCloseHandle(s_->icmp);
}

bool ProbeSet::can_echo() const {
  // The ICMP handle is opened when first wanted: a set for connects only
  // never has one.
  if (!s_->icmp_tried) {
    s_->icmp_tried = true;
    if (win::winsock_ready()) s_->icmp = IcmpCreateFile();
  }
  return s_->icmp != INVALID_HANDLE_VALUE;
}

ProbeSet::Start ProbeSet::send_echo(uint64_t tag, uint32_t addr, int timeout_ms, EchoRefusal* refusal) {
  refusal->kind = EchoRefusal::Kind::kSend;
  if (!can_echo()) {
    refusal->error = "no ICMP helper";
    return Start::kRefused;
  }
  auto* e = new EchoRequest;
  e->tag = tag;
  e->addr = addr;
  e->reply.resize(win::kEchoReplyBuffer);
  e->sent = Clock::now();
  const DWORD timeout = timeout_ms <= 0 ? 1 : static_cast<DWORD>(timeout_ms);
  const DWORD n = IcmpSendEcho2(s_->icmp, nullptr, echo_complete, e, htonl(addr), const_cast<char*>(win::kEchoPayload),
                                win::kEchoPayloadSize, nullptr, e->reply.data(), static_cast<DWORD>(e->reply.size()),
                                timeout);
  const DWORD err = n == 0 ? GetLastError() : ERROR_IO_PENDING;
  if (err == ERROR_IO_PENDING) {
    s_->echoes.push_back(e);
    refusal->kind = EchoRefusal::Kind::kNone;
    return Start::kStarted;
  }
  delete e;
  if (err == ERROR_NOT_ENOUGH_MEMORY || err == ERROR_NO_SYSTEM_RESOURCES) {
    refusal->kind = EchoRefusal::Kind::kNone;
    return Start::kBusy;
  }
  refusal->error = "error " + std::to_string(err);
  return Start::kRefused;
}

void ProbeSet::drop_echo(uint64_t tag) {
  for (EchoRequest* e : s_->echoes)
    if (e->tag == tag && !e->dropped) {
      e->dropped = true;
      return;
    }
}

ProbeSet::Start ProbeSet::start_connect(uint64_t tag, uint32_t addr, uint16_t port, double timeout_s) {
  if (s_->connects.size() >= FD_SETSIZE || !internal::try_take_sockets(1)) return Start::kBusy;
  const SOCKET s = win::open_ipv4_socket(SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    internal::give_sockets(1);
    return Start::kBusy;
  }
  const win::Attempt a = win::start_connect(s, addr, port, timeout_s);
  if (a == win::Attempt::kPending || a == win::Attempt::kEstablished) {
    // An established one shows as writable at the next wait.
    s_->connects[tag] = s;
    return Start::kStarted;
  }
  s_->close_connect(s);
  return Start::kRefused;
}

void ProbeSet::drop_connect(uint64_t tag) {
  const auto it = s_->connects.find(tag);
  if (it == s_->connects.end()) return;
  s_->close_connect(it->second);
  s_->connects.erase(it);
}

size_t ProbeSet::echo_room() const { return SIZE_MAX; }

size_t ProbeSet::pending() const {
  size_t n = s_->connects.size();
  for (const EchoRequest* e : s_->echoes) n += e->dropped ? 0 : 1;
  return n;
}

void ProbeSet::watch(int) {}

bool ProbeSet::wait(Clock::time_point until, std::vector<Outcome>* out) {
  const WaitLimits limits = current_wait_limits();
  until = limits.cap(until);
  const size_t before = out->size();
  for (;;) {
    if (limits.ended()) return false;
    s_->collect_echoes(out);
    const auto now = Clock::now();
    const auto turn = std::min(until, now + kTurn);
    const int ms = win::wait_ms(turn - now);
    if (!s_->connects.empty()) {
      const int slice = s_->echo_waiting() ? std::min(ms, kSelectSliceMs) : ms;
      s_->collect_connects(out->size() > before ? 0 : slice, out);
    } else if (out->size() == before && ms > 0) {
      run_completions(static_cast<DWORD>(ms));  // returns early when a completion ran
    }
    if (out->size() > before || Clock::now() >= until) return false;
  }
}

}  // namespace corvana::platform
