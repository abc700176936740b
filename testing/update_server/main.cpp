// test_update_server: serves one folder as an update until it gets SIGTERM
// or SIGINT, or, with --updater, until the updater it started has ended.
//
//   test_update_server --folder DIR [--ip IP] [--port N]
//                      [--fail | --drop | --silent] [--slow BYTES,MS]
//                      [--sign-key-file FILE] [--add PATH=TEXT]...
//                      [--updater PROGRAM_FOLDER [--version V]]
//
// --fail ends every answer with the failed answer, --drop closes the link
// after the files, --silent sends nothing after the files. --slow sends each
// message of the answer in pieces of BYTES, one every MS milliseconds: a slow but
// steady link (not with --drop). --sign-key-file
// names a file holding the Ed25519 private key in hex; the update then
// carries the signed manifest. --add sends one more file, after the
// folder's, under PATH exactly as given (any bytes: a hostile name) with
// TEXT as its content. Once bound, the program writes "port <N>\n" to
// standard output.
//
// Each file travels whole in one message of at most 16,711,170 bytes
// (path and header included): a folder with a larger file is refused at
// start, with the file named on standard error and the status 1.
//
// --updater does what the client does when the update server says a new
// version is there: it records the pending update from this server in the
// program folder's fwqxxpzb.db (through the client's own store command) and
// starts PROGRAM_FOLDER/kwup with the version (20990101 by default) as its
// one argument; the program ends with the updater's exit status once the
// updater has ended. The program folder holds kwup itself (a copy: the
// updater's folder is the one its file lies in), libQuintaro.so and
// libPravik.so.
#include <signal.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <string>

#include "local_store/dorvane.h"
#include "platform/process/process.h"
#include "testing/update_server/update_server.h"
#include "updater/update_packet.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: test_update_server --folder DIR [--ip IP] [--port N] "
               "[--fail | --drop | --silent] [--slow BYTES,MS] [--sign-key-file FILE] [--add PATH=TEXT]... "
               "[--updater PROGRAM_FOLDER [--version V]]\n");
  return 2;
}

// Records in the program folder's store that an update of `megabytes` waits
// at ip:port, as the client does on the update server's answer.
bool RecordPendingUpdate(const std::string& folder, const std::string& ip, int port, double megabytes) {
  const std::string database = folder + "/fwqxxpzb.db";
  Dorvane store;
  ManageDb front(store);
  std::vector<CString> open = {database.c_str(), ::access(database.c_str(), F_OK) == 0 ? "1" : "0"};
  if (!front.ExeOrders(SO_CreateServerConfigDb, &open)) return false;
  char size[32];
  std::snprintf(size, sizeof(size), "%.2f", megabytes);
  std::vector<CString> server = {ip.c_str(), std::to_string(port).c_str(), size};
  return front.ExeOrders(SO_SaveServerInfo, &server);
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
  std::string folder, ip, keyFile, updaterFolder, version = "20990101";
  std::vector<update_server::UpdateFile> added;
  int port = 0, slowBytes = 0, slowPauseMs = 0;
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
    } else if (arg == "--add" && hasValue) {
      const std::string item = argv[++i];
      const size_t equals = item.find('=');
      if (equals == std::string::npos) return Usage();
      added.push_back({item.substr(0, equals), item.substr(equals + 1)});
    } else if (arg == "--updater" && hasValue) {
      updaterFolder = argv[++i];
    } else if (arg == "--version" && hasValue) {
      version = argv[++i];
    } else if (arg == "--fail") {
      ending = UpdateEnding::kFailed;
    } else if (arg == "--drop") {
      ending = UpdateEnding::kDropLink;
    } else if (arg == "--silent") {
      ending = UpdateEnding::kSilence;
    } else if (arg == "--slow" && hasValue) {
      // BYTES,MS
      const std::string pace = argv[++i];
      const size_t comma = pace.find(',');
      if (comma == std::string::npos) return Usage();
      slowBytes = std::atoi(pace.substr(0, comma).c_str());
      slowPauseMs = std::atoi(pace.substr(comma + 1).c_str());
      if (slowBytes <= 0 || slowPauseMs < 0) return Usage();
    } else {
      return Usage();
    }
  }
  if (folder.empty() || port < 0 || port > 65535) return Usage();

  update_server::UpdateScript script;
  script.ending = ending;
  script.slowPieceBytes = slowBytes;
  script.slowPauseMs = static_cast<DWORD>(slowPauseMs);
  if (!update_server::LoadFolder(folder, &script.files)) {
    std::fprintf(stderr, "test_update_server: cannot read %s\n", folder.c_str());
    return 1;
  }
  script.files.insert(script.files.end(), added.begin(), added.end());
  // A file that cannot travel in one message can't be served at all: say so
  // now, rather than leave an updater waiting for it.
  const std::vector<std::string> tooLarge = update_server::TooLargeFiles(script);
  for (const std::string& path : tooLarge) {
    size_t size = 0;
    for (const update_server::UpdateFile& file : script.files) {
      if (file.path == path) size = file.bytes.size();
    }
    std::fprintf(stderr,
                 "test_update_server: %s is %zu bytes; an update sends each file whole in one message of at "
                 "most %d bytes, which holds at most %zu bytes of a file of that name\n",
                 path.c_str(), size, kMaxUpdateMessageSize, update_server::MaxFileSize(path));
  }
  if (!tooLarge.empty()) return 1;
  if (!keyFile.empty()) {
    script.signingKeyHex = ReadKey(keyFile);
    if (script.signingKeyHex.empty()) {
      std::fprintf(stderr, "test_update_server: no key in %s\n", keyFile.c_str());
      return 1;
    }
  }

  // Serving until a signal: the signals are taken by sigwait below, never
  // delivered. Serving an updater: they end the program (and the updater,
  // which inherits nothing blocked).
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  if (updaterFolder.empty()) pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  // The update's size, as the update server reports it to the client.
  double megabytes = 0;
  for (const update_server::UpdateFile& file : script.files) megabytes += file.bytes.size() / 1048576.0;
  update_server::TestUpdateServer server(std::move(script));
  const int bound = server.Start(ip.empty() ? nullptr : ip.c_str(), port);
  if (bound == 0) {
    std::fprintf(stderr, "test_update_server: cannot serve\n");
    return 1;
  }
  std::printf("port %d\n", bound);
  std::fflush(stdout);

  if (!updaterFolder.empty()) {
    const std::string host = ip.empty() ? "127.0.0.1" : ip;
    if (!RecordPendingUpdate(updaterFolder, host, bound, megabytes)) {
      std::fprintf(stderr, "test_update_server: cannot record the pending update in %s/fwqxxpzb.db\n",
                   updaterFolder.c_str());
      return 1;
    }
    const std::string program = updaterFolder + "/kwup";
    const int pid = platform::process::StartProcess(program, {version});
    if (pid < 0) {
      std::fprintf(stderr, "test_update_server: cannot start %s\n", program.c_str());
      return 1;
    }
    std::printf("started %s %s (pending update from %s:%d)\n", program.c_str(), version.c_str(), host.c_str(), bound);
    std::fflush(stdout);
    DWORD status = 0;
    platform::process::WaitForProcess(pid, INFINITE, &status);
    std::printf("kwup ended with status %lu\n", static_cast<unsigned long>(status));
    server.Stop();
    return static_cast<int>(status);
  }

  int signal = 0;
  sigwait(&stop, &signal);
  server.Stop();
  return 0;
}
