/*
 * Checks whether a port answers an RTSP OPTIONS request: connect, send the request, take one
 * receive and look for the protocol version text. All three steps draw their time-outs from one
 * deadline of three time-outs, and any failure or exception gives false.
 */
#include "discovery/probes/rtsp_check.hpp"

#include "discovery/probes/probe_io.hpp"
#include "platform/platform.hpp"

namespace corvana::discovery {

bool parse_rtsp_answer(std::string_view answer) { return answer.find("RTSP/1.0") != std::string_view::npos; }

std::string rtsp_check_request(const std::string& ip, uint16_t port) {
  return "OPTIONS rtsp://" + ip + ":" + std::to_string(port) + "/ RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: Corvana\r\n\r\n";
}

bool rtsp_check(uint32_t addr, uint16_t port, double timeout_s) {
  try {
    const ProbeDeadline deadline(3, timeout_s);
    auto conn = _connect(addr, port, deadline.step(timeout_s));
    if (!conn) return false;
    const std::string request = rtsp_check_request(platform::format_ipv4(addr), port);
    if (conn->send_all(request, deadline.step(timeout_s)) != platform::IoStatus::kOk) return false;
    std::string answer;
    // Only this one receive counts, so an answer whose "RTSP/1.0" arrives later gives false.
    if (conn->receive(1024, deadline.step(timeout_s), &answer) != platform::IoStatus::kOk) return false;
    return parse_rtsp_answer(answer);
  } catch (...) {
    return false;
  }
}

}  // namespace corvana::discovery
