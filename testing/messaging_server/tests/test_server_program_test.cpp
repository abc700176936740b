// The test_server program across processes: it reports its port, echoes what
// a client link sends and ends cleanly on SIGTERM.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "client/session/msg_packet.h"
#include "client/session/vrt_client.h"

namespace {

// A receiving thread that keeps the bodies of the packets it is given.
class Bodies : public CWinThread {
 public:
  Bodies() {
    m_bAutoDelete = FALSE;
    CreateThread();
  }
  ~Bodies() override {
    ::PostThreadMessage(m_nThreadID, WM_QUIT, 0, 0);
    WaitForSingleObject(m_hThread, INFINITE);
  }
  BOOL InitInstance() override { return TRUE; }
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->hwnd != nullptr || msg->message < WM_USER) return CWinThread::PreTranslateMessage(msg);
    std::unique_ptr<MsgPacket> packet(reinterpret_cast<MsgPacket*>(msg->wParam));
    {
      std::lock_guard<std::mutex> hold(lock_);
      got_.push_back(std::to_string(msg->message - WM_USER) + ":" +
                     (packet->GetBuffer() != nullptr ? packet->GetBuffer() : ""));
    }
    changed_.notify_all();
    return TRUE;
  }
  std::vector<std::string> WaitFor(size_t n) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, std::chrono::seconds(15), [&] { return got_.size() >= n; });
    return got_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> got_;
};

TEST(TestServerProgram, EchoesPacketsAndStopsOnRequest) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::execl(TEST_SERVER_PROGRAM, "test_server", "--port", "0", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  FILE* lines = ::fdopen(out[0], "r");
  char line[128] = {};
  ASSERT_NE(std::fgets(line, sizeof line, lines), nullptr);
  unsigned port = 0;
  ASSERT_EQ(std::sscanf(line, "listening 127.0.0.1:%u", &port), 1) << line;

  Bodies bodies;
  VrtClient link;
  link.SetNotifyThread(&bodies);
  ASSERT_TRUE(link.Connect("127.0.0.1", static_cast<WORD>(port)));
  const char* text = "hello";
  PacketArgs args;
  args.command = 2075;
  args.body = &text;
  args.bodyLength = 5;
  MsgPacket packet;
  ASSERT_EQ(packet.Pack(args), 1);
  link.Send(packet.GetBuffer(), packet.GetLength());
  EXPECT_EQ(bodies.WaitFor(1), std::vector<std::string>{"2075:hello"});
  link.Close();

  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::fclose(lines);
}

}  // namespace
