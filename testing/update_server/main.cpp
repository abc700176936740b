// test_update_server: serves one folder as an update until it gets SIGTERM
// or SIGINT.
//
//   test_update_server --folder DIR [--ip IP] [--port N]
//                      [--fail | --drop | --silent] [--sign-key-file FILE]
//
// --fail ends every answer with the failed answer, --drop closes the link
// after the files, --silent sends nothing after the files. --sign-key-file
// names a file holding the Ed25519 private key in hex; the update then
// carries the signed manifest. Once bound, the program writes
// "port <N>\n" to standard output.
#include <signal.h>
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <string>

#include "testing/update_server/update_server.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: test_update_server --folder DIR [--ip IP] [--port N] "
               "[--fail | --drop | --silent] [--sign-key-file FILE]\n");
  return 2;
}

std::string ReadKey(const std::string& path) {
  std::ifstream in(path);
  std::string key;
  in >> key;
  return key;
}

}  // namespace

int main(int argc, char** argv) {
  using update_server::UpdateEnding;
  std::string folder, ip, keyFile;
  int port = 0;
  UpdateEnding ending = UpdateEnding::kFinished;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--folder" && hasValue) {
      folder = argv[++i];
    } else if (arg == "--ip" && hasValue) {
      ip = argv[++i];
    } else if (arg == "--port" && hasValue) {
      port = std::atoi(argv[++i]);
    } else if (arg == "--sign-key-file" && hasValue) {
      keyFile = argv[++i];
    } else if (arg == "--fail") {
      ending = UpdateEnding::kFailed;
    } else if (arg == "--drop") {
      ending = UpdateEnding::kDropLink;
    } else if (arg == "--silent") {
      ending = UpdateEnding::kSilence;
    } else {
      return Usage();
    }
  }
  if (folder.empty() || port < 0 || port > 65535) return Usage();

  update_server::UpdateScript script;
  script.ending = ending;
  if (!update_server::LoadFolder(folder, &script.files)) {
    std::fprintf(stderr, "test_update_server: cannot read %s\n", folder.c_str());
    return 1;
  }
  if (!keyFile.empty()) {
    script.signingKeyHex = ReadKey(keyFile);
    if (script.signingKeyHex.empty()) {
      std::fprintf(stderr, "test_update_server: no key in %s\n", keyFile.c_str());
      return 1;
    }
  }

  // The signals are taken by sigwait below, never delivered.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  update_server::TestUpdateServer server(std::move(script));
  const int bound = server.Start(ip.empty() ? nullptr : ip.c_str(), port);
  if (bound == 0) {
    std::fprintf(stderr, "test_update_server: cannot serve\n");
    return 1;
  }
  std::printf("port %d\n", bound);
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stop, &signal);
  server.Stop();
  return 0;
}
