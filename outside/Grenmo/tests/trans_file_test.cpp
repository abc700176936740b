// The file-transfer library between two managers in one process, each with
// an owner window that plays its main window's part: the sender's offer
// reaches the receiver as the server's 2481 would, event 11 is answered with
// StartSendFile. The bytes go over real file connections on loopback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "client/protocol/reply_table.h"
#include "client/protocol/window_messages.h"
#include "outside/Grenmo/trans_file.h"
#include "outside/Grenmo/trans_list_wnd.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/settings.h"
#include "platform/ui/ui.h"

namespace {

namespace fs = std::filesystem;

constexpr DWORD kWait = 15000;

std::vector<std::string> Fields(const std::string& body) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t at = body.find(kFieldSeparator); at != std::string::npos; at = body.find(kFieldSeparator, start)) {
    fields.push_back(body.substr(start, at - start));
    start = at + kFieldSeparatorLength;
  }
  return fields;
}

std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::mt19937 random(seed);
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A main window as far as the library sees it: it keeps the events, starts
// what event 11 asks, and hands live offers to the other side's manager.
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
    if (message == WM_LIVE_TRANS_QUERY && peer != nullptr) {
      // What the server makes of it: the offer for the receiver, keyed by
      // this side.
      const std::vector<std::string> f = Fields(reinterpret_cast<const char*>(wParam));
      if (f.size() >= 6) {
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
  ManageTransFile* peer = nullptr;
  CString selfKey;
  std::string offerText;  // replaces the offer's text (a hostile sender)
  bool startOnRequest = true;
};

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

  template <class Ready>
  static bool PumpUntil(Ready ready, DWORD ms = kWait) {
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

// A file offered now arrives whole once the receiver takes it; both sides
// hear the steps in order, and both lists draw it complete.
TEST_F(GrenmoTest, ALiveFileArrivesWholeOnceTaken) {
  const std::string bytes = Pattern(3 * 1024 * 1024 + 17, 1);
  const std::string source = WriteSource("report.bin", bytes);
  TransForUser* toB = a_->GetTransForUser("8002#9000?77");
  ASSERT_NE(toB, nullptr);
  ASSERT_NE(toB->OfferFile(source), nullptr);

  ASSERT_TRUE(PumpUntil([&] { return ownerB_.Count(grenmo::kEventOffered) == 1; }));
  TransFile* incoming = ownerB_.First(grenmo::kEventOffered);
  EXPECT_EQ(incoming->GetDuser(), CString("8001#9000?42"));
  EXPECT_EQ(incoming->Snapshot().name, "report.bin");
  EXPECT_EQ(incoming->Snapshot().size, bytes.size());
  SaveList(b_.get(), "8001#9000?42", "grenmo_offered");

  ASSERT_TRUE(incoming->AcceptFile());
  EXPECT_FALSE(incoming->AcceptFile());  // once
  ASSERT_TRUE(PumpUntil([&] {
    return ownerB_.Count(grenmo::kEventComplete) == 1 && ownerA_.Count(grenmo::kEventComplete) == 1;
  }));
  EXPECT_EQ(ownerA_.Count(grenmo::kEventStartSend), 1);
  EXPECT_EQ(ReadAll((dir_ / "b_in" / "report.bin").string()), bytes);
  EXPECT_EQ(incoming->ReceivedPath(), (dir_ / "b_in" / "report.bin").string());
  EXPECT_EQ(ownerB_.Count(grenmo::kEventFailed), 0);
  SaveList(b_.get(), "", "grenmo_received");
  SaveList(a_.get(), "", "grenmo_sent");

  // A second file of the same name does not replace the first.
  ASSERT_NE(toB->OfferFile(source), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return ownerB_.Count(grenmo::kEventOffered) == 2; }));
  ASSERT_TRUE(ownerB_.events.back().second->AcceptFile());
  ASSERT_TRUE(PumpUntil([&] { return ownerB_.Count(grenmo::kEventComplete) == 2; }));
  EXPECT_EQ(ReadAll((dir_ / "b_in" / "report (1).bin").string()), bytes);
  EXPECT_EQ(FilesOutside({dir_ / "a_out", dir_ / "b_in"}), std::vector<std::string>{});
}

// Names a peer gives are reduced to a safe base name in the receive folder;
// those that cannot be made safe are never offered to the user.
TEST_F(GrenmoTest, HostileNamesStayInsideTheReceiveFolder) {
  const std::string bytes = Pattern(5000, 2);
  const std::string source = WriteSource("plain.txt", bytes);
  struct Case {
    const char* text;
    const char* landsAs;  // nullptr: refused
  };
  const Case cases[] = {
      {"127.0.0.1?../../escape.txt", "escape.txt"},
      {"127.0.0.1?/etc/passwd", "passwd"},
      {"127.0.0.1?..\\..\\win.ini", "win.ini"},
      {"127.0.0.1?C:evil.txt", nullptr},
      {"127.0.0.1?..", nullptr},
      {"127.0.0.1?sub/", nullptr},
      {"127.0.0.1?bad\x01name", nullptr},
  };
  TransForUser* toB = a_->GetTransForUser("8002#9000?77");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const int offered = ownerB_.Count(grenmo::kEventOffered);
    const int completed = ownerB_.Count(grenmo::kEventComplete);
    ownerA_.offerText = c.text;
    ASSERT_NE(toB->OfferFile(source), nullptr);
    if (c.landsAs == nullptr) {
      // Nothing reaches the user; the list holds no such file.
      PumpUntil([] { return false; }, 100);
      EXPECT_EQ(ownerB_.Count(grenmo::kEventOffered), offered);
      continue;
    }
    ASSERT_TRUE(PumpUntil([&] { return ownerB_.Count(grenmo::kEventOffered) == offered + 1; }));
    ASSERT_TRUE(ownerB_.events.back().second->AcceptFile());
    ASSERT_TRUE(PumpUntil([&] { return ownerB_.Count(grenmo::kEventComplete) == completed + 1; }));
    EXPECT_EQ(ReadAll((dir_ / "b_in" / c.landsAs).string()), bytes);
  }
  EXPECT_EQ(FilesOutside({dir_ / "a_out", dir_ / "b_in"}), std::vector<std::string>{});
  // A list key that is no peer key is refused.
  EXPECT_EQ(b_->InsertTransForUser("127.0.0.1?x", 1000, 1, 1, "nokey"), nullptr);
  EXPECT_EQ(b_->InsertTransForUser("127.0.0.1?x", 0, 1, 1, "a?1"), nullptr);
}

// Offers that never turn into a file end by themselves: one nobody takes
// (21), one taken from a sender that never starts, and one whose sender is
// gone (15). Nothing stays connecting, and no partial file is left.
TEST_F(GrenmoTest, OffersThatNeverComeEndByThemselves) {
  platform::settings::SetTimeoutMs("grenmo_offer", 400);
  platform::settings::SetTimeoutMs("grenmo_connect", 1000);
  const std::string source = WriteSource("late.bin", Pattern(1000, 3));
  ownerA_.startOnRequest = false;  // the sender never answers 11
  TransForUser* toB = a_->GetTransForUser("8002#9000?77");

  // Nobody takes it.
  ASSERT_NE(toB->OfferFile(source), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return ownerB_.Count(grenmo::kEventOfferEnded) == 1; }));
  EXPECT_EQ(ownerB_.First(grenmo::kEventOfferEnded)->Snapshot().state, TransFile::State::kEnded);
  EXPECT_FALSE(ownerB_.First(grenmo::kEventOfferEnded)->AcceptFile());

  // Taken, but the sender never starts: both sides give up.
  ASSERT_NE(toB->OfferFile(source), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return ownerB_.Count(grenmo::kEventOffered) == 2; }));
  ASSERT_TRUE(ownerB_.events.back().second->AcceptFile());
  ASSERT_TRUE(PumpUntil([&] { return ownerB_.Count(grenmo::kEventFailed) == 1; }));
  ASSERT_TRUE(PumpUntil([&] { return ownerA_.Count(grenmo::kEventFailed) >= 1; }));

  // An offer from a port where nobody waits.
  TransForUser* fromGone = b_->InsertTransForUser("127.0.0.1?gone.bin", 9, 5, 10, "8003#9000?5");
  ASSERT_NE(fromGone, nullptr);
  TransFile* gone = fromGone->Files().back();
  ASSERT_TRUE(gone->AcceptFile());
  ASSERT_TRUE(PumpUntil([&] { return gone->Snapshot().state == TransFile::State::kFailed; }));

  for (TransForUser* list : b_->Lists())
    for (TransFile* file : list->Files()) {
      const TransFile::State state = file->Snapshot().state;
      EXPECT_TRUE(state == TransFile::State::kFailed || state == TransFile::State::kEnded);
    }
  EXPECT_EQ(FilesOutside({dir_ / "a_out"}), std::vector<std::string>{});
  SaveList(b_.get(), "", "grenmo_ended");
}

// Ending everything (the main window going) stops a file on its way and an
// offer nobody took yet: each is ended or done, none is left moving, and the
// managers go afterwards without anything of the transfer still running.
TEST_F(GrenmoTest, EndAllStopsWhatIsOnItsWay) {
  const std::string source = WriteSource("big.bin", Pattern(32 * 1024 * 1024, 4));
  TransForUser* toB = a_->GetTransForUser("8002#9000?77");
  ASSERT_NE(toB->OfferFile(source), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return ownerB_.Count(grenmo::kEventOffered) == 1; }));
  ASSERT_TRUE(ownerB_.First(grenmo::kEventOffered)->AcceptFile());
  ASSERT_NE(toB->OfferFile(source), nullptr);  // the second stays offered
  ASSERT_TRUE(PumpUntil([&] { return ownerB_.Count(grenmo::kEventBegin) == 1 && ownerB_.Count(grenmo::kEventOffered) == 2; }));

  TransFile* untaken = nullptr;
  for (const auto& [code, file] : ownerB_.events)
    if (code == grenmo::kEventOffered) untaken = file;

  b_->EndAll();
  a_->EndAll();
  for (ManageTransFile* manager : {a_.get(), b_.get()}) {
    for (TransForUser* list : manager->Lists())
      for (TransFile* file : list->Files()) {
        const TransFile::State state = file->Snapshot().state;
        EXPECT_TRUE(state == TransFile::State::kEnded || state == TransFile::State::kDone ||
                    state == TransFile::State::kFailed)
            << static_cast<int>(state);
      }
  }
  EXPECT_EQ(untaken->Snapshot().state, TransFile::State::kEnded);
  EXPECT_FALSE(untaken->AcceptFile());
}

TEST(GrenmoNames, SafeNamesAndStems) {
  EXPECT_EQ(grenmo::SafeName("a/b/c.txt"), "c.txt");
  EXPECT_EQ(grenmo::SafeName("..\\x"), "x");
  EXPECT_EQ(grenmo::SafeName("dir/.."), "");
  EXPECT_EQ(grenmo::SafeName(std::string(201, 'a')), "");
  EXPECT_TRUE(grenmo::SafeStem("f12_a-b"));
  for (const char* bad : {"", "../x", "a/b", "a.b", "a b"}) EXPECT_FALSE(grenmo::SafeStem(bad)) << bad;
}

}  // namespace
