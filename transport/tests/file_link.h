// Two-engine wiring for file transfer tests: a TestLink endpoint that owns a
// file engine the way a file connection does, and a sink that records the
// file events.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "transport/file/file_base.h"
#include "transport/tests/test_link.h"

// Records what a file engine reports and answers its requests as the test chooses. Callbacks store
// under the mutex and signal cond, and a test blocks in WaitFor until the records or some other
// state look right. The "S:" and "R:" prefixes tell sending from receiving.
class FileEvents : public IVrtFSink {
 public:
  int OnFileRequest(const void* header, int resumable) override {
    std::uint64_t size = 0;
    std::string name;
    vrtfile::DecodeHeader(static_cast<const unsigned char*>(header), &size, &name);
    int d = decision.load();
    // A negative decision answers resumable + 1, so 0 gives 1 and 1 gives 2; other values are
    // returned as they are, 0 being a refusal. decision is loaded once, so a change by the test
    // thread cannot split one answer.
    int answer = d < 0 ? resumable + 1 : d;
    Record([&] {
      requests.push_back(name);
      lastResumable = resumable;
    });
    return answer;
  }
  void OnFileBegin(const char* path, int sending) override {
    Record([&] { begins.push_back(std::string(sending ? "S:" : "R:") + path); });
  }
  int OnFileAbort(int reason) override {
    Record([&] { aborts.push_back(reason); });
    return 0;
  }
  void OnFileEnd(const char* path, int sending) override {
    // Runs before the end is recorded and without the mutex: the hook may use the sink itself, and
    // a test that sees the entry in ends knows the hook has finished.
    if (onEnd) onEnd(sending);
    Record([&] { ends.push_back(std::string(sending ? "S:" : "R:") + path); });
  }
  void OnFileResume(DWORD low, DWORD high, int sending) override {
    // Packs offset and direction into one number: low = 4096, high = 0 while sending gives 4096 *
    // 2 + 1 = 8193. Odd entries are the sender's, and halving gives the offset back.
    Record([&] { resumes.push_back((std::uint64_t(high) << 32 | low) * 2 + (sending ? 1 : 0)); });
  }

  void OnFileSendProgress(DWORD bytes) override {
    if (onSendProgress) onSendProgress(bytes);
  }

  // f runs with the mutex held, so it must not call Record or WaitFor.
  template <typename F>
  void Record(F f) {
    std::lock_guard<std::mutex> lock(mutex);
    f();
    cond.notify_all();
  }
  // pred runs with the mutex held: it can read the vectors directly but must not lock the mutex.
  // Each wait is cut at 20 ms so that pred may also watch state that never signals cond, such as
  // an engine's IsConnected.
  template <typename Pred>
  bool WaitFor(Pred pred, int ms = 15000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock<std::mutex> lock(mutex);
    while (!pred()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      cond.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
  }

  std::function<void(DWORD)> onSendProgress;  // set before the transfer starts
  std::function<void(int sending)> onEnd;     // runs inside the end event; set before
  std::atomic<int> decision{-1};  // -1: the default answer (resumable + 1)
  std::mutex mutex;
  std::condition_variable cond;
  std::vector<std::string> requests, begins, ends;
  std::vector<int> aborts;
  std::vector<std::uint64_t> resumes;  // offset * 2 + sending
  // -1 until the first request arrives.
  int lastResumable = -1;
};

class FileLink : public TestLink, public IFileBase {
 public:
  FileLink() {
    file.SetOwner(this);
    engine.SetFileSink(&file);
  }
  // The engine belongs to the base and outlives file, which is destroyed first. Closing here,
  // while both exist, keeps the engine from calling into a dead file object.
  ~FileLink() override {
    Close();
    file.Stop();
  }

  int IsConnected() override { return engine.IsConnected(); }
  int IsSendBlocked() override { return engine.IsSendBlocked(); }
  int SendFileData(const void* data, int len, int isCommand) override {
    return VrtFileSendData(&engine, &file, data, len, isCommand);
  }
  CVrtInfo* GetInfo() override { return engine.GetInfo(); }
  int DrainData() override { return VrtFileDrainData(&engine); }
  // File work is stopped before the base handles the break.
  void OnLinkBroken() override {
    file.Stop();
    TestLink::OnLinkBroken();
  }

  CFileBase file;
};

// A connected pair: a connects to b in file mode.
struct FilePair {
  FileLink a, b;
  // a must be put into file mode before it connects. Its Connect speaks only for a, so b's own
  // view of the connection is awaited as well.
  bool Connect() {
    if (!a.Bind() || !b.Bind()) return false;
    VrtPrepareFileEngine(&a.engine);
    if (!a.engine.Connect("127.0.0.1", b.Port())) return false;
    return b.WaitFor([&] { return b.engine.IsConnected() == 1; });
  }
};

// Repeatable pseudo-random bytes: the same n and seed give the same string, so a test can rebuild
// what it expects. Bits 16 to 23 are used because the low bits of such a generator repeat quickly.
// Seed 0 starts at x = 1, steps to 0x41C67EA6 and yields 0xC6 first.
inline std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 16);
  }
  return s;
}

// Replaces an existing file. The parent folder must already exist, as ofstream does not create it.
inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A missing file reads as an empty string; use Exists to tell the two apart.
inline std::string ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return f.good();
}

// Every folder under root (links not followed), relative to it, sorted: a
// test of received files checks that no other folder was made.
inline std::vector<std::string> FoldersUnder(const std::string& root) {
  std::vector<std::string> folders;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    // symlink_status describes the entry itself, so a link to a folder is not taken for one.
    if (entry.symlink_status().type() == std::filesystem::file_type::directory)
      folders.push_back(std::filesystem::relative(entry.path(), root).string());
  }
  // Directory iteration has no defined order, so sorting is what makes lists comparable.
  std::sort(folders.begin(), folders.end());
  return folders;
}

// Folders made by FreshDir, removed when the test program ends.
struct TestDirs {
  std::vector<std::string> dirs;
  ~TestDirs() {
    std::error_code ec;
    // The error_code form does not throw on a failed removal, so the remaining folders still get
    // their turn and the destructor does not end the program.
    for (const std::string& d : dirs) std::filesystem::remove_all(d, ec);
  }
};
// One shared list for the whole program, made on first use and destroyed at normal exit. It has no
// lock, so folders should be made from one thread.
inline TestDirs& MadeDirs() {
  static TestDirs dirs;
  return dirs;
}

// A fresh folder under the temporary folder.
inline std::string FreshDir(const std::string& name) {
  // The process id keeps test programs running side by side apart. Within one process the same
  // name gives the same path, and what was there is removed.
  std::string dir = (std::filesystem::temp_directory_path() /
                     ("vrt_file_test_" + std::to_string(::getpid()) + "_" + name))
                        .string();
  MadeDirs().dirs.push_back(dir);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir, ec);
  return dir;
}
