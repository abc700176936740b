// test_server: the test messaging server as a program, for runs across
// processes. It answers every packet with the packet itself (echo) until it
// is told to stop (SIGINT, SIGTERM).
//
//   test_server [--ip 127.0.0.1] [--port 0]
//
// It prints "listening <ip>:<port>" once the port is bound. The demo's
// company data file will be loaded into the server's script here.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testing/messaging_server/messaging_server.h"

namespace {

void Usage() { std::fprintf(stderr, "usage: test_server [--ip ADDRESS] [--port PORT]\n"); }

}  // namespace

int main(int argc, char** argv) {
  std::string ip = "127.0.0.1";
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--ip" && i + 1 < argc) {
      ip = argv[++i];
    } else if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      if (end == nullptr || *end != '\0' || value < 0 || value > 65535) {
        Usage();
        return 2;
      }
      port = static_cast<int>(value);
    } else {
      Usage();
      return 2;
    }
  }

  // Wait for the stop signals on this thread only: block them first, so that
  // the transport's threads inherit the mask.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  msgserver::MessagingServer server;
  server.Script().SetDefault(msgserver::EchoResponder());
  if (!server.Start(ip.c_str(), port)) {
    std::fprintf(stderr, "test_server: cannot serve on %s:%d\n", ip.c_str(), port);
    return 1;
  }
  std::printf("listening %s:%u\n", ip.c_str(), static_cast<unsigned>(server.Port()));
  std::fflush(stdout);

  int signal_number = 0;
  sigwait(&stop, &signal_number);
  server.Stop();
  return 0;
}
