#include "discovery/probes/rtsp_check.hpp"

#include "discovery/probes/probe_io.hpp"

namespace corvana::discovery {

bool parse_rtsp_answer(std::string_view answer) { return answer.find("RTSP/1.0") != std::string_view::npos; }

std::string rtsp_check_request(const std::string& ip, uint16_t port) {
  return "OPTIONS rtsp://" + ip + ":" + std::to_string(port) + "/ RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: Corvana\r\n\r\n";
}

bool rtsp_check(const std::string& ip, uint16_t port, double timeout_s) {
  try {
    const ProbeDeadline deadline(3, timeout_s);
    auto conn = _connect(ip, port, deadline.step(timeout_s));
    if (!conn) return false;
    if (conn->send_all(rtsp_check_request(ip, port), deadline.step(timeout_s)) != platform::IoStatus::kOk)
      return false;
    std::string answer;
    if (conn->receive(1024, deadline.step(timeout_s), &answer) != platform::IoStatus::kOk) return false;
    return parse_rtsp_answer(answer);
  } catch (...) {
    return false;
  }
}

}  // namespace corvana::discovery
