// What the main window's tests share: a program folder with the per-user
// store of a signed-in user (an id above 2^32), the transport and cipher
// libraries beside it, the test messaging server on loopback, and helpers
// to read the store and wait for what the server received.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "client/main_window/main_wnd.h"
#include "protocol/command_codes.h"
#include "protocol/user_id.h"
#include "client/session/tarnex_client_app.h"
#include "client/session/tests/startup/startup_fixture.h"
#include "client/session/vrt_client.h"
#include "platform/fs/fs.h"
#include "testing/messaging_server/messaging_server.h"
#include "testing/test_waits.h"

namespace main_wnd_test {

using msgserver::MessagingServer;
using startup_test::G;
using msgserver::ReceivedPacket;
using msgserver::Reply;

constexpr DWORD kWait = test_waits::Scaled(15000);
constexpr char kSelf[] = "8001#9000";
constexpr LONGLONG kSelfId = 4294967296LL + 42;  // goes out as 42
constexpr char kPeer[] = "8002#9000";
constexpr LONGLONG kPeerId = 4294967296LL + 77;

inline std::string Sep() { return kFieldSeparator; }

// A reply table of records, each a list of fields.
inline std::string Table(const std::vector<std::vector<std::string>>& rows) {
  std::string text = "nCount=" + std::to_string(rows.size()) + "|";
  for (size_t i = 0; i < rows.size(); ++i) {
    text += "Ret" + std::to_string(i + 1) + "=";
    for (const std::string& field : rows[i]) text += field + Sep();
    text += kRecordEnd;
  }
  return text;
}

class MainWndFixture : public startup_test::StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    g_SelfInfo.account = kSelf;
    g_SelfInfo.employeeNumber = "7";
    g_SelfInfo.userId = kSelfId;
    g_SelfInfo.name = G("张三");
    std::filesystem::create_directories(platform::fs::ToNative((PerUserFolder() + "MessageImage").str()));
    ASSERT_TRUE(OpenLocalDb("SaveLoginInfoDb.db"));
    ASSERT_TRUE(OpenLocalDb("tnkPerson.db"));
    // The libraries live in the program folder, as installed.
    const std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    for (const char* library : {"libMarlisk.so", "libQuintaro.so"}) {
      std::filesystem::create_symlink(bin / library, folder_ / library);
    }
    if (with_cipher_) std::filesystem::create_symlink(bin / "libZalbrent.so", folder_ / "libZalbrent.so");
    InstallVrtClientFactory();
    platform::settings::SetTimeoutMs("main_wnd_sync_item", 1);
    ASSERT_TRUE(server_.Start()) << "the transport library is not available";
  }

  void TearDown() override {
    for (FriendInfo* f : g_Friends) delete f;
    g_Friends.clear();
    for (GroupItemInfo* g : g_Groups) delete g;
    g_Groups.clear();
    delete g_AllDepartmentsText;
    g_AllDepartmentsText = nullptr;
    g_OrgDataLoaded = false;
    g_PartnerDataLoaded = false;  // set at sign-in when there is no partner panel
    g_BusinessLevel = 0;
    g_ChatWindowMap.Clear();
    g_ContactTimers.Clear();
    server_.Stop();
    SetServerLinkFactory(nullptr);
    StartupTest::TearDown();
  }

  // Ends a main window the way the program does: its threads, its link,
  // its window.
  static void EndWindow(CMainWnd& wnd) {
    wnd.StopWorkerThreads();
    if (wnd.GetSecondaryClient() != nullptr) wnd.GetSecondaryClient()->Close();
    if (::IsWindow(wnd.m_hWnd)) wnd.DestroyWindow();
  }

  // The codes one link sent, in order, once `last` has come on it.
  std::vector<WORD> SentCodes(int link, WORD last) {
    std::vector<WORD> codes;
    for (int i = 0; i < 1500; ++i) {
      codes.clear();
      for (const ReceivedPacket& p : server_.Received(link)) codes.push_back(p.command);
      if (std::find(codes.begin(), codes.end(), last) != codes.end()) return codes;
      server_.WaitForPacket(0xFFFF, 10);  // a short wait for more traffic
    }
    ADD_FAILURE() << "no code " << last << " on link " << link;
    return codes;
  }

  // The packets of `code` the server received, once `count` have come.
  std::vector<ReceivedPacket> PacketsOf(WORD code, size_t count = 1) {
    std::vector<ReceivedPacket> found;
    for (int i = 0; i < 1500; ++i) {
      found.clear();
      for (const ReceivedPacket& p : server_.Received()) {
        if (p.command == code) found.push_back(p);
      }
      if (found.size() >= count) return found;
      server_.WaitForPacket(0xFFFF, 10);
    }
    ADD_FAILURE() << "fewer than " << count << " packets of code " << code;
    return found;
  }

  // A unit-friend request under way on the user's side, as the window
  // makes one: he asked the company of that enterprise number (the server
  // takes the request), or he agreed in the partner-group window to the
  // request of the asker `askerKey` (account "?" id; the server answers
  // with the relation id). The window's receive thread hands the answers
  // over.
  void AskUnitFriend(CMainWnd& wnd, const char* enterprise, const char* companyId = "55") {
    server_.Script().Answer(protocol::MSG_USER_CONTACTREQ2408,
                            {Reply(protocol::MSG_USER_CONTACTANSWER2409, Table({{"0"}}))});
    EXPECT_TRUE(wnd.RequestUnitFriend(enterprise, companyId)) << enterprise;
  }
  void AgreeToUnitFriend(CMainWnd& wnd, const std::string& askerKey, const char* relation = "300") {
    server_.Script().Answer(protocol::MSG_USER_UNITFRIENDAGREE,
                            {Reply(protocol::MSG_USER_UNITFRIENDRESULT, relation + Sep())});
    CString window = (G("东方物流") + Sep().c_str() + G("演示公司") + Sep().c_str() + askerKey.c_str() + Sep().c_str() +
                      "12" + Sep().c_str());
    CString result = askerKey.c_str();
    EXPECT_EQ(wnd.SendMessage(WM_ADD_UNIT_FRIEND, reinterpret_cast<WPARAM>(&window), reinterpret_cast<LPARAM>(&result)),
              0)
        << askerKey;
  }

  // Handles this thread's messages until `ready` holds; false after ms.
  template <class Ready>
  static bool PumpUntil(Ready ready, DWORD ms = kWait) {
    HANDLE never = ::CreateEvent(nullptr, TRUE, FALSE, nullptr);
    const DWORD start = ::GetTickCount();
    bool done = ready();
    while (!done && ::GetTickCount() - start < ms) {
      platform::ui::PumpingWait(never, 10);  // messages sent to this thread
      MSG msg;
      while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessage(&msg);
      done = ready();
    }
    ::CloseHandle(never);
    return done;
  }

  static RecordSet Rows(const std::string& sql) {
    RecordSet rows;
    int code = 0;
    RecordSet* set = g_UserDb.GetSqliteDb().ExeSelSqlMultithread(sql, code);
    if (set != nullptr) rows = *set;
    g_UserDb.GetSqliteDb().FreeRecordSet(set);
    return rows;
  }

  // A person in the store: id, name, account (the login data's form).
  static void StorePerson(const std::string& id, const std::string& name, const std::string& account) {
    std::vector<CString> person = {id.c_str(), G(name.c_str()), "1", "", "", "", "", "", id.c_str(), "0", "", "", "",
                                   "e1", "", "0", "", account.c_str()};
    ASSERT_TRUE(Run(g_UserDb, SO_AddNewEmployeeInfo, person));
  }

  bool with_cipher_ = true;
  MessagingServer server_;
};

}  // namespace main_wnd_test
