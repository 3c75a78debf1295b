// The RTSP probe: does a host's port speak RTSP (the streaming protocol of IP
// cameras and recorders)?
//
// parse_rtsp_answer is pure. rtsp_check blocks its caller for at most one
// time-out for the connection, one for the send and one for its single
// receive, and for all three together no longer than their sum; it keeps no state, never throws, and gives false on any failure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvana::discovery {

// True when the bytes hold "RTSP/1.0" anywhere, whatever the status code.
bool parse_rtsp_answer(std::string_view answer);

// OPTIONS rtsp://ip:port/ (ip the dotted address) to addr:port (addr in host
// order), one receive of up to 1024 bytes, then parse_rtsp_answer of what came.
bool rtsp_check(uint32_t addr, uint16_t port = 554, double timeout_s = 1.2);

// The request text sent to ip:port (ip the dotted address).
std::string rtsp_check_request(const std::string& ip, uint16_t port);

}  // namespace corvana::discovery
