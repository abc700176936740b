// What the start-up tests share: a program folder of their own with keyed
// databases, a scriptable fake server link, scripted message boxes and a
// snapshot of a window with its children.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/session/client_globals.h"
#include "protocol/msg_packet.h"
#include "protocol/reply_table.h"
#include "client/session/server_link.h"
#include "local_store/store_settings.h"
#include "outside/Yarrick/yarrick_record.h"
#include "platform/afx.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/settings.h"
#include "sqlite_access/sqlite_db.h"

namespace startup_test {

// The program's texts are GBK and the test sources UTF-8. This one converts towards the tests, G()
// towards the program.
inline std::string Utf8(const std::string& gbk) { return platform::text::GbkToUtf8(gbk); }
inline CString G(const char* utf8) { return CString(platform::text::GbkText(utf8)); }

// ---- the fake server behind every link ----------------------------------------

struct FakeServer {
  // kAnswer replies under the request's own command, kSilence lets the caller run into its
  // timeout, kLinkLost reports a broken link, and kOtherCode sends the answer under a different
  // code.
  enum class Reply { kAnswer, kSilence, kLinkLost, kOtherCode };
  // Guards the plain fields below, as links may be used from other threads than the test's. closes
  // is atomic and is counted without it.
  std::mutex lock;
  bool refuse = false;
  Reply reply = Reply::kSilence;
  std::string answer;  // body of the answer (GBK)
  std::vector<std::string> connects;  // "host:port"
  std::vector<std::pair<WORD, std::string>> sent;  // command, body
  std::atomic<int> closes{0};
};

// A static inside an inline function is one object for the whole program, so links and tests see
// the same server.
inline FakeServer& Server() {
  static FakeServer server;
  return server;
}

// Once the message is posted, the packet belongs to the receiving thread. If posting fails, for
// example because the thread has ended, it is deleted here.
inline void Post(CWinThread* thread, UINT code, const std::string& body, LPARAM lParam = 0) {
  if (thread == nullptr) return;
  auto* packet = new MsgPacket;
  char* buffer = packet->AllocBuffer(static_cast<int>(body.size()));
  if (!body.empty()) std::memcpy(buffer, body.data(), body.size());
  if (!::PostThreadMessage(thread->m_nThreadID, WM_USER + code, reinterpret_cast<WPARAM>(packet), lParam)) {
    delete packet;
  }
}

// Stands in for the network: a request is noted and its reply is posted to the notify thread at
// once, as the real link would report it.
class FakeLink : public IServerLink {
 public:
  void SetNotifyThread(CWinThread* thread) override { thread_ = thread; }
  bool Connect(const char* host, WORD port) override {
    std::lock_guard<std::mutex> guard(Server().lock);
    // Noted before the refusal is decided, so refused attempts appear in the list as well.
    Server().connects.push_back(std::string(host) + ":" + std::to_string(port));
    connected_ = !Server().refuse;
    return connected_;
  }
  int Send(const char* data, int len) override {
    // Data shorter than a header cannot be decoded. 0 means failure and 1 success; the result is
    // not a number of bytes.
    if (!connected_ || len < kPacketHeaderSize) return 0;
    const PacketHeader header = DecodePacketHeader(reinterpret_cast<const unsigned char*>(data));
    const std::string body(data + kPacketHeaderSize, static_cast<size_t>(len - kPacketHeaderSize));
    FakeServer::Reply reply;
    std::string answer;
    {
      // The reply is copied under the lock and posted after it is released, so posting never holds
      // up a test that changes the script.
      std::lock_guard<std::mutex> guard(Server().lock);
      Server().sent.emplace_back(header.command, body);
      reply = Server().reply;
      answer = Server().answer;
    }
    switch (reply) {
      case FakeServer::Reply::kAnswer: Post(thread_, header.command, answer); break;
      case FakeServer::Reply::kLinkLost: Post(thread_, MSG_USER_LINKLOST, "", 1); break;
      // The same body under the fixed code 2075 in place of the request's command.
      case FakeServer::Reply::kOtherCode: Post(thread_, 2075, answer); break;
      case FakeServer::Reply::kSilence: break;
    }
    return 1;
  }
  void Close() override {
    // Only a connected link counts, so closing twice adds one and closing a refused link adds
    // none.
    if (connected_) ++Server().closes;
    connected_ = false;
  }

 private:
  CWinThread* thread_ = nullptr;
  bool connected_ = false;
};

// ---- message boxes -------------------------------------------------------------

struct Boxes {
  std::mutex lock;
  std::vector<std::string> texts;  // UTF-8
  std::function<int(const std::string&)> answer;  // by UTF-8 text; default OK
};

inline Boxes& MessageBoxes() {
  static Boxes boxes;
  return boxes;
}

// Answers a copy, so the caller can inspect it while further boxes are shown.
inline std::vector<std::string> ShownTexts() {
  std::lock_guard<std::mutex> guard(MessageBoxes().lock);
  return MessageBoxes().texts;
}

// ---- the fixture ------------------------------------------------------------------

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // A death test's child process works in its parent's folder.
    const char* inherited = std::getenv("STARTUP_TEST_FOLDER");
    // The child must not delete this folder, as the parent is still using it.
    if (inherited != nullptr) {
      folder_ = inherited;
    } else {
      // One folder: the "/" of a parameterised test's name is no sub-folder.
      std::string name = "tarnex-startup-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" +
                         info->name();
      // Without this, the name would be read as a path with several levels.
      std::replace(name.begin(), name.end(), '/', '_');
      folder_ = std::filesystem::temp_directory_path() / name;
      // Process ids are reused, so an earlier run may have left a folder of the same name.
      std::filesystem::remove_all(folder_);
    }
    std::filesystem::create_directories(folder_ / "private");
    // These overrides send files, keys and drive paths into the test's folder, so nothing of an
    // installed program is touched.
    platform::settings::SetValue("program_folder", folder_.string());
    platform::settings::SetValue("private_folder", (folder_ / "private").string());
    platform::settings::SetValue("protect_key_file", (folder_ / "private" / "protect.key").string());
    platform::settings::SetValue("drive_root", (folder_ / "private" / "drives").string());
    // Long enough that a slow machine does not run into the timeout by accident; tests of the
    // timeout shorten it.
    platform::settings::SetTimeoutMs("update_check_reply", 20000);
    {
      std::lock_guard<std::mutex> guard(Server().lock);
      Server().refuse = false;
      Server().reply = FakeServer::Reply::kSilence;
      Server().answer.clear();
      Server().connects.clear();
      Server().sent.clear();
      Server().closes = 0;
    }
    SetServerLinkFactory([] { return std::make_unique<FakeLink>(); });
    {
      std::lock_guard<std::mutex> guard(MessageBoxes().lock);
      MessageBoxes().texts.clear();
      MessageBoxes().answer = nullptr;
    }
    platform::ui::SetMessageBoxAnswerer([](const platform::ui::MessageBoxRequest& request) {
      const std::string text = Utf8(request.text);
      std::function<int(const std::string&)> answer;
      {
        std::lock_guard<std::mutex> guard(MessageBoxes().lock);
        MessageBoxes().texts.push_back(text);
        // The function is copied and then called without the lock, so it may itself use ShownTexts
        // or AnswerBoxes, which take the same mutex.
        answer = MessageBoxes().answer;
      }
      return answer ? answer(text) : IDOK;
    });
    // Answers the name unchanged, so no test depends on a name service.
    yarrick::SetHostResolver([](const std::string& host) { return host; });
    // The globals live as long as the process, so each test sets them back to their starting
    // values.
    g_SelfInfo = define_by_wmk::UserSelfInfo();
    g_SysSetInfo = define_by_wmk::SysSetInfo();
    g_DefaultServerIp.Empty();
    g_ProxyLogin = true;
    g_LoginStatus = 0;
    g_HotKeys.clear();
  }

  void TearDown() override {
    platform::ui::SetModalHook(nullptr);
    platform::ui::SetMessageBoxAnswerer(nullptr);
    SetServerLinkFactory(nullptr);
    yarrick::SetHostResolver(nullptr);
    // Closing the handle frees the account's name, so the next test can sign in with it.
    if (g_AccountLock != nullptr) {
      CloseHandle(g_AccountLock);
      g_AccountLock = nullptr;
    }
    // Point the stores away from the folder before it goes.
    for (Dorvane* store : {&g_UserDb, &g_LogInfoDb, &g_ServerConfigDb, &g_BossTrailDb}) {
      store->GetSqliteDb().CloseDatabase();
    }
    platform::settings::ClearOverrides();
    // With an error code remove_all does not throw for file system errors, so a failed clean-up
    // does not fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  static void AnswerBoxes(std::function<int(const std::string&)> answer) {
    std::lock_guard<std::mutex> guard(MessageBoxes().lock);
    MessageBoxes().answer = std::move(answer);
  }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(folder_ / name); }

  // The shipped configuration; no suffix row when suffix is null.
  void MakeBossConfig(const char* suffix) {
    CSqliteDb db;
    // Opened with the store's own pass phrase, so that the program can read the file later.
    ASSERT_EQ(db.OpenDatebase(Path("bossConfig.db"), local_store::DatabasePassPhrase()), 0);
    // The table is created in either case: a null suffix gives an empty table, not a missing one.
    std::string script = "CREATE TABLE BOSSHPZ (BOSSWH VARCHAR(32));";
    if (suffix != nullptr) script += std::string("INSERT INTO BOSSHPZ VALUES ('") + suffix + "');";
    ASSERT_EQ(db.ExeSql(script, EXE_SQL_WAY_BATCH), 0);
    db.CloseDatabase();
  }

  // Runs a store command on a global store and answers its rows.
  static RecordSet Rows(Dorvane& store, SqlOrder order, std::vector<CString> args = {}) {
    ManageDb front(store);
    front.ExeOrders(order, args.empty() ? nullptr : &args);
    // The result is copied out, because front ends with this function.
    return *static_cast<RecordSet*>(front.GetRecordSet());
  }
  static bool Run(Dorvane& store, SqlOrder order, std::vector<CString> args) {
    ManageDb front(store);
    return front.ExeOrders(order, &args);
  }

  std::filesystem::path folder_;
};

// ---- a window and its children as one picture ------------------------------------

inline bool SaveSnapshot(HWND hwnd, const std::string& path) {
  return platform::gdi::SaveWindowTreePng(hwnd, path);
}

}  // namespace startup_test
