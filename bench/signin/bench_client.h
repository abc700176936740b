// What the benchmarks that run the client share: its program folder with
// the transport and cipher libraries and the start-up stores, the login
// dialog's sign-in as the user makes it, a message pump and the process's
// memory figures.
#pragma once

#include <cstdio>
#include <filesystem>

#include "client/session/tarnex_client_dlg.h"
#include "platform/afx.h"

namespace bench_client {

// The resident-memory line of /proc/self/status ("VmRSS:", "VmHWM:") in kB.
long StatusKb(const char* key);

// The program folder of a run: the transport libraries beside it as
// installed, its private folder, the two start-up stores with the login
// server's address, and message boxes answered by their default button.
bool PrepareProgramFolder(const std::filesystem::path& folder, WORD port, const char* editionSuffix);

// Closes the stores and removes the program folder when the run ends,
// however it ends.
class ProgramFolder {
 public:
  explicit ProgramFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~ProgramFolder();
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;
  const std::filesystem::path& Path() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

// The login dialog's sign-in as the user makes it: the three edits, then
// the login button.
void PressLogin(CTarnexClientDlg& dlg, const char* boss, const char* employee, const char* password);

// When a driver runs this process under `perf record` with a control fifo
// (--control=fifo:control,ack, the two fifos named in the environment as
// TARNEX_BENCH_PERF_FIFOS="control,ack"), the profile covers only what
// lies between Enable and Disable. Without it both do nothing.
class PerfWindow {
 public:
  PerfWindow();  // reads TARNEX_BENCH_PERF_FIFOS="control,ack"
  ~PerfWindow();
  PerfWindow(const PerfWindow&) = delete;
  PerfWindow& operator=(const PerfWindow&) = delete;
  void Enable() { Tell("enable"); }
  void Disable() { Tell("disable"); }

 private:
  void Tell(const char* command);
  std::FILE* control_ = nullptr;
  std::FILE* ack_ = nullptr;
};

// Runs this thread's messages until done() holds; false after ms.
template <typename Done>
bool PumpUntil(Done done, DWORD ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessage(&msg);
      if (done()) return true;
    }
    if (done()) return true;
    if (GetTickCount() - start > ms) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

}  // namespace bench_client
