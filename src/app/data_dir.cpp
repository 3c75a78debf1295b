#include "app/data_dir.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/platform.hpp"

namespace corvana::app {
namespace {

bool writable(const std::string& dir) {
  if (dir.empty()) return false;
  const std::string probe = dir + "/.corvana_write_test";
  {
    std::ofstream out(probe, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << "ok";
    out.close();
    if (!out) return false;
  }
  return std::remove(probe.c_str()) == 0;
}

std::string choose() {
  if (auto dir = platform::env("CORVANA_DATA_DIR"); dir && !dir->empty()) return *dir;
  const std::string program = platform::program_dir();
  if (writable(program)) return program;
  return platform::home_dir();
}

}  // namespace

const std::string& data_dir() {
  static const std::string dir = choose();
  return dir;
}

}  // namespace corvana::app
