// A connection between two processes over UDP on loopback.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "transport/tests/test_link.h"

extern char** environ;

namespace {
// Looks for the peer next to the running test: /a/b/test gives /a/b/transport_test_peer. readlink
// adds no terminator, so its return value sets the length. If it fails, the bare name is left,
// relative to the working directory.
std::string PeerPath() {
  char self[PATH_MAX] = {0};
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  std::string path(self, n > 0 ? n : 0);
  return path.substr(0, path.rfind('/') + 1) + "transport_test_peer";
}
}  // namespace

TEST(TwoProcesses, ConnectionCarriesDataAndMessages) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string path = PeerPath();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a write end open, fgets would never see end of file if the peer died
  // before printing its port.
  close(out[1]);
  FILE* peerOut = fdopen(out[0], "r");
  int port = 0;
  char line[256];
  while (port == 0 && std::fgets(line, sizeof(line), peerOut) != nullptr) std::sscanf(line, "PORT %d", &port);
  ASSERT_GT(port, 0);

  auto link = std::make_unique<TestLink>();
  ASSERT_EQ(link->Bind(), 1);
  ASSERT_EQ(link->engine.Connect("127.0.0.1", port), 1);
  std::string data(100000, '\0');
  // The fixed seed gives the same bytes on every run, and their irregular pattern exposes lost or
  // reordered pieces.
  std::mt19937 rng(11);
  for (auto& c : data) c = static_cast<char>(rng());
  // Sent straight after Connect without waiting for its result, so the engine must accept data
  // while the handshake may still be running.
  ASSERT_EQ(link->engine.SendOnChannel(0, data.data(), static_cast<int>(data.size()), 7), 1);
  for (int i = 0; i < 20; ++i) {
    std::string m = "message " + std::to_string(i);
    ASSERT_EQ(link->engine.SendMsg(kVrtTagUserMsg, m.data(), static_cast<int>(m.size())), 1);
  }
  ASSERT_TRUE(link->WaitFor([&] { return link->stream[0].size() == data.size() && link->msgs.size() == 20; }, 30000));
  {
    std::lock_guard<std::mutex> lock(link->mutex);
    EXPECT_TRUE(link->stream[0] == data);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(link->msgs[i], "message " + std::to_string(i));
  }
  // Must come before waitpid: the peer leaves with status 0 only after it sees the link end, and
  // otherwise gives up after 60 s with status 4.
  link->Close();
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  std::fclose(peerOut);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
