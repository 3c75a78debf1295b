// Starting programs: what a started program inherits, and how names are found
// on PATH.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/platform.hpp"
#include "support/paths.hpp"
#include "support/run.hpp"

namespace corvana::platform {
namespace {

// Descriptors opened the way a careless library opens them: inheritable.
struct Leaky {
  // Opened without O_CLOEXEC or SOCK_CLOEXEC, so exec alone would pass them on to a child unless
  // the starter closes them.
  int file = ::open("/dev/null", O_RDONLY);
  int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
  ~Leaky() {
    ::close(file);
    ::close(sock);
  }
};

TEST(Process, StartedProgramsGetOnlyStandardInputOutputAndError) {
  Leaky leaky;
  // Both must sit above 0 to 2, inside the probe's range 3 to 4095.
  ASSERT_GE(leaky.file, 3);
  ASSERT_GE(leaky.sock, 3);
  // The program lists its open descriptors above 2 before it opens any.
  const std::string probe =
      "import os, sys\n"
      "def is_open(fd):\n"
      "    try:\n"
      "        os.fstat(fd)\n"
      "        return True\n"
      "    except OSError:\n"
      "        return False\n"
      "fds = [fd for fd in range(3, 4096) if is_open(fd)]\n"
      "if len(sys.argv) > 1:\n"
      "    open(sys.argv[1] + '.part', 'w').write(repr(fds))\n"
      "    os.rename(sys.argv[1] + '.part', sys.argv[1])\n"
      "else:\n"
      "    print(repr(fds))\n";
  // With no argument the probe prints its list, so "[]\n" means no descriptor above 2 reached it.
  const ProcessOutput out = run_capture({"python3", "-c", probe});
  ASSERT_TRUE(out.started);
  EXPECT_EQ(out.out, "[]\n");

  testing_support::TempDir dir;
  const std::string list = dir.str() + "/fds";
  std::string error;
  // With a path, the probe writes to a .part file and renames it, so the file appears only when
  // complete; the loop waits up to 500 × 10 ms for it.
  ASSERT_TRUE(spawn_detached({"python3", "-c", probe, list}, "", &error)) << error;
  for (int i = 0; i < 500 && !std::filesystem::exists(list); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The list is written without a newline.
  EXPECT_EQ(testing_support::read_file(list), "[]");
}

TEST(Process, EmptyOrRelativePathEntriesAreNotTheCurrentFolder) {
  testing_support::TempDir dir;
  // The tool lies in the folder that becomes the current folder, so any PATH entry that resolves
  // against the current folder would find it.
  const std::string tool = dir.str() + "/corvana-test-tool";
  std::ofstream(tool) << "#!/bin/sh\necho planted\n";
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  const auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.str());
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path ? old_path : "";
  // Each of these PATHs is empty or holds only absolute entries plus empty or relative ones; none
  // of them may yield the planted tool.
  for (const char* path : {"", ":/usr/bin", "/usr/bin:", "/usr/bin::/bin", ".:/usr/bin", "./:/bin"}) {
    ::setenv("PATH", path, 1);
    EXPECT_EQ(find_on_path("corvana-test-tool"), "") << "PATH=" << path;
  }
  ::setenv("PATH", (":" + dir.str()).c_str(), 1);
  EXPECT_EQ(find_on_path("corvana-test-tool"), tool);
  ::setenv("PATH", saved.c_str(), 1);
  std::filesystem::current_path(old_cwd);
}

}  // namespace
}  // namespace corvana::platform
