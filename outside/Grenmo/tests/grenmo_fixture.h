// What the file-transfer library's tests share: a main window as far as the
// library sees it, two managers in this process, and small helpers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "protocol/reply_table.h"
#include "protocol/window_messages.h"
#include "outside/Grenmo/trans_file.h"
#include "outside/Grenmo/trans_list_wnd.h"
#include "platform/afx.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/settings.h"
#include "platform/ui/ui.h"
#include "testing/test_waits.h"

namespace grenmo_test {

namespace fs = std::filesystem;

constexpr DWORD kWait = test_waits::Scaled(15000);

inline std::vector<std::string> Fields(const std::string& body) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t at = body.find(kFieldSeparator); at != std::string::npos; at = body.find(kFieldSeparator, start)) {
    fields.push_back(body.substr(start, at - start));
    start = at + kFieldSeparatorLength;
  }
  return fields;
}

inline std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::mt19937 random(seed);
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A main window as far as the library sees it: it keeps the events and the
// offers, starts what event 11 asks, and hands live offers to the other
// side's manager.
class OwnerWnd : public CWnd {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_TRANS_FILE) {
      const auto* text = reinterpret_cast<const std::string*>(wParam);
      auto* file = reinterpret_cast<TransFile*>(lParam);
      const int code = std::atoi(text->substr(0, 2).c_str());
      events.emplace_back(code, file);
      if (code == grenmo::kEventStartSend && startOnRequest) file->StartSendFile();
      return 0;
    }
    if (message == WM_LIVE_TRANS_QUERY) {
      // What the server makes of it: the offer for the receiver, keyed by
      // this side.
      const std::vector<std::string> f = Fields(reinterpret_cast<const char*>(wParam));
      offers.push_back(f);
      if (f.size() >= 6 && peer != nullptr) {
        peer->InsertTransForUser(offerText.empty() ? f[2].c_str() : offerText.c_str(), std::atoi(f[3].c_str()),
                                 std::atoi(f[5].c_str()), std::atoi(f[4].c_str()), selfKey);
      }
      return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
  int Count(int code) const {
    int n = 0;
    for (const auto& [c, file] : events) n += c == code ? 1 : 0;
    return n;
  }
  TransFile* First(int code) const {
    for (const auto& [c, file] : events)
      if (c == code) return file;
    return nullptr;
  }

  std::vector<std::pair<int, TransFile*>> events;
  // Every offer's fields: account, id, "host?name", port, size, token.
  std::vector<std::vector<std::string>> offers;
  ManageTransFile* peer = nullptr;
  CString selfKey;
  std::string offerText;  // replaces the offer's text (a hostile sender)
  bool startOnRequest = true;
};

// Runs this thread's messages until ready() or ms have passed.
template <class Ready>
bool PumpUntil(Ready ready, DWORD ms = kWait) {
  HANDLE never = ::CreateEvent(nullptr, TRUE, FALSE, nullptr);
  const DWORD start = ::GetTickCount();
  bool done = ready();
  while (!done && ::GetTickCount() - start < ms) {
    platform::ui::PumpingWait(never, 10);
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessage(&msg);
    done = ready();
  }
  ::CloseHandle(never);
  return done;
}

// Two managers in this process, each with its owner window: a_ with its
// files in a_out and its receive folder a_in, b_ with b_in.
class GrenmoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("grenmo_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "a_out");
    for (OwnerWnd* w : {&ownerA_, &ownerB_}) ASSERT_TRUE(w->CreateEx(0, nullptr, "owner", WS_POPUP, 0, 0, 10, 10, nullptr, 0));
    a_ = std::make_unique<ManageTransFile>();
    b_ = std::make_unique<ManageTransFile>();
    a_->SetOwner(&ownerA_);
    b_->SetOwner(&ownerB_);
    a_->SetReceiveDir((dir_ / "a_in").string());
    b_->SetReceiveDir((dir_ / "b_in").string());
    ownerA_.peer = b_.get();
    ownerA_.selfKey = "8001#9000?42";
  }
  void TearDown() override {
    a_.reset();
    b_.reset();
    ownerA_.DestroyWindow();
    ownerB_.DestroyWindow();
    platform::settings::ClearOverrides();
    fs::remove_all(dir_);
  }

  std::string WriteSource(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / "a_out" / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Every file under the test folder outside the given folders.
  std::vector<std::string> FilesOutside(const std::vector<fs::path>& allowed) {
    std::vector<std::string> strays;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      if (!entry.is_regular_file()) continue;
      bool inside = false;
      for (const fs::path& folder : allowed) {
        const std::string p = entry.path().string();
        inside = inside || p.compare(0, folder.string().size() + 1, folder.string() + "/") == 0;
      }
      if (!inside) strays.push_back(entry.path().string());
    }
    return strays;
  }

  // Every folder under the test folder (links not followed), relative to
  // it, sorted.
  std::vector<std::string> Folders() {
    std::vector<std::string> folders;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      if (entry.symlink_status().type() == fs::file_type::directory)
        folders.push_back(fs::relative(entry.path(), dir_).string());
    }
    std::sort(folders.begin(), folders.end());
    return folders;
  }

  void SaveList(ManageTransFile* manager, const CString& key, const std::string& name) {
    CTransListWnd list(manager, key);
    ASSERT_TRUE(list.CreateEx(0, nullptr, "transfers", WS_POPUP | WS_VISIBLE, 0, 0, 360, 170, nullptr, 0));
    fs::create_directories(TARNEX_ARTEFACT_DIR);
    const std::string path = std::string(TARNEX_ARTEFACT_DIR) + "/" + name + ".png";
    EXPECT_TRUE(platform::gdi::SaveWindowTreePng(list.GetSafeHwnd(), path));
    std::printf("transfer list picture: %s\n", path.c_str());
    list.DestroyWindow();
  }

  fs::path dir_;
  OwnerWnd ownerA_, ownerB_;
  std::unique_ptr<ManageTransFile> a_, b_;
};

}  // namespace grenmo_test
