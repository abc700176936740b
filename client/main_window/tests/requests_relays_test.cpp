// The main window's relays, setters, reconnect delay and worker threads:
// each relay's code, body, receiver and link against the test messaging
// server over real UDP; what the relays refuse; the address-book choice,
// the offline-message and module-icon requests; the reconnect delay per
// outage; the cooperative stop of the workers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "client/main_window/tests/requests_fixture.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "sqlite_access/sqlite_db.h"

namespace requests_test {
namespace {

using RelayTest = RequestsFixture;

struct TextRelay {
  UINT message;
  WORD code;
  bool second;  // on the second link
};

// Every text relay sends the caller's text unchanged, with no receiver,
// and returns 0; a null text is refused with -1 and sends nothing.
TEST_F(RelayTest, TextRelaysSendTheTextAsItIs) {
  const std::vector<TextRelay> relays = {
      {WM_CHAT_QUERY_2478, 2478, false}, {WM_CHAT_QUERY_2479, 2479, false},
      {WM_CHAT_QUERY_2480, 2480, false},
      {WM_DEPT_GROUP_CREATE, 2500, false}, {WM_DEPT_GROUP_CREATE2, 2500, false},
      {WM_TOPIC_END, 2453, false},       {WM_SEND_2439, 2439, false},
      {WM_RECENT_SYNC, 2437, false},     {WM_SEND_2487, 2487, false},
      {WM_SEND_2058, 2058, true},
  };
  CString text = G("文本") + kFieldSeparator + "2";
  for (size_t i = 0; i < relays.size(); ++i) {
    SCOPED_TRACE(relays[i].code);
    EXPECT_EQ(Send(relays[i].message, 0, 0), -1);
    EXPECT_EQ(Send(relays[i].message, reinterpret_cast<WPARAM>(&text), 0), 0);
    const std::vector<ReceivedPacket> got = log_.WaitFor(i + 1);
    ASSERT_EQ(got.size(), i + 1);
    const ReceivedPacket& p = got.back();
    EXPECT_EQ(p.command, relays[i].code);
    EXPECT_EQ(p.link, relays[i].second ? second_number_ : main_number_);
    EXPECT_EQ(p.body, std::string(text.GetString()));
    EXPECT_EQ(p.fromAccount, kAccount);
    EXPECT_EQ(p.fromUserId, 77);
    EXPECT_EQ(p.toAccount, "");
    EXPECT_EQ(p.toUserId, -1);
  }
  // Nothing waited: the application was never disabled.
  EXPECT_TRUE(TakeAsked().enable.empty());
}

// The file-transfer library's offer comes as characters and goes as it is.
TEST_F(RelayTest, TheLiveFileOfferGoesAsTheLibraryWroteIt) {
  const std::string offer = std::string("80001#1000") + kFieldSeparator + "1004" + kFieldSeparator + "h?a.txt" +
                            kFieldSeparator;
  EXPECT_EQ(Send(WM_LIVE_TRANS_QUERY, 0, 0), -1);
  EXPECT_EQ(Send(WM_LIVE_TRANS_QUERY, reinterpret_cast<WPARAM>(offer.c_str()), 0), 0);
  const std::vector<ReceivedPacket> got = log_.WaitFor(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].command, 2481);
  EXPECT_EQ(got[0].body, offer);
  EXPECT_EQ(got[0].toUserId, -1);
}

// The relays that build their body or receiver.
TEST_F(RelayTest, BodiesAndReceiversOfTheOtherRelays) {
  CString message = "sys";
  EXPECT_EQ(Send(WM_SYSTEM_MESSAGE_SEND, reinterpret_cast<WPARAM>(&message), 0), 0);
  CString request = "req";
  EXPECT_EQ(Send(WM_SEND_2403, reinterpret_cast<WPARAM>(&request), 0), 0);
  CString key = "BOSS#1?42";
  EXPECT_EQ(Send(WM_SEND_2319, reinterpret_cast<WPARAM>(&key), 7), 0);
  std::string offer("off\0er", 6);
  CString wide_key = "BOSS#2?4294967373";  // above 2^32: 77 in the header
  EXPECT_EQ(Send(WM_SEND_2436, reinterpret_cast<WPARAM>(&wide_key), reinterpret_cast<LPARAM>(&offer)), 0);
  EXPECT_EQ(Send(WM_SEND_2431, reinterpret_cast<WPARAM>(&key), kChatPersonText), 0);
  EXPECT_EQ(Send(WM_SEND_2431, reinterpret_cast<WPARAM>(&key), kChatGroupText), 0);
  EXPECT_EQ(Send(WM_SEND_2431, reinterpret_cast<WPARAM>(&key), 7), -1);

  const std::vector<ReceivedPacket> got = log_.WaitFor(6);
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0].command, 87);  // addressed to the sender himself
  EXPECT_EQ(got[0].body, "sys");
  EXPECT_EQ(got[0].toAccount, kAccount);
  EXPECT_EQ(got[0].toUserId, 77);
  EXPECT_EQ(got[1].command, 2403);
  EXPECT_EQ(got[1].body, std::string(G("示例公司").GetString()) + Sep() + G("张三").GetString() + Sep() + "req");
  EXPECT_EQ(got[1].toUserId, -1);
  EXPECT_EQ(got[2].command, 2319);
  EXPECT_EQ(got[2].body, "7");
  EXPECT_EQ(got[2].toAccount, "BOSS#1");
  EXPECT_EQ(got[2].toUserId, 42);
  EXPECT_EQ(got[3].command, 2436);
  EXPECT_EQ(got[3].body, offer);
  EXPECT_EQ(got[3].toAccount, "BOSS#2");
  EXPECT_EQ(got[3].toUserId, 77);
  EXPECT_EQ(got[4].command, 2431);
  EXPECT_EQ(got[4].body, "0" + Sep());
  EXPECT_EQ(got[4].toAccount, "BOSS#1");
  EXPECT_EQ(got[4].toUserId, 42);
  EXPECT_EQ(got[5].command, 2431);
  EXPECT_EQ(got[5].body, "1" + Sep() + "BOSS#1" + Sep() + "42" + Sep());
  EXPECT_EQ(got[5].toAccount, "");
  EXPECT_EQ(got[5].toUserId, -1);
  for (const ReceivedPacket& p : got) EXPECT_EQ(p.link, main_number_);
}

// Null keys, texts and offers, and a missing link, are refused: -1 and
// nothing sent.
TEST_F(RelayTest, RelaysRefuseWhatTheyCannotSend) {
  CString key = "BOSS#1?42";
  CString text = "t";
  std::string offer = "o";
  EXPECT_EQ(Send(WM_SYSTEM_MESSAGE_SEND, 0, 0), -1);
  EXPECT_EQ(Send(WM_SEND_2403, 0, 0), -1);
  EXPECT_EQ(Send(WM_SEND_2319, 0, 7), -1);
  EXPECT_EQ(Send(WM_SEND_2436, 0, reinterpret_cast<LPARAM>(&offer)), -1);
  EXPECT_EQ(Send(WM_SEND_2436, reinterpret_cast<WPARAM>(&key), 0), -1);
  EXPECT_EQ(Send(WM_SEND_2431, 0, kChatPersonText), -1);
  wnd_->SetMainClient(nullptr);
  EXPECT_EQ(Send(WM_CHAT_QUERY_2478, reinterpret_cast<WPARAM>(&text), 0), -1);
  EXPECT_EQ(Send(WM_DEPT_GROUP_CREATE, reinterpret_cast<WPARAM>(&text), 0), -1);
  EXPECT_EQ(Send(WM_SEND_2319, reinterpret_cast<WPARAM>(&key), 7), -1);
  EXPECT_EQ(Send(WM_SEND_2431, reinterpret_cast<WPARAM>(&key), kChatGroupText), -1);
  EXPECT_EQ(Send(WM_SEND_2403, reinterpret_cast<WPARAM>(&text), 0), -1);
  wnd_->SetMainClient(&main_link_);

  // The first packet the server sees is the marker sent now.
  EXPECT_EQ(Send(WM_SEND_2487, reinterpret_cast<WPARAM>(&text), 0), 0);
  const std::vector<ReceivedPacket> got = log_.WaitFor(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].command, 2487);
}

// The picker's choice goes out as 2505 with the kept contact text, to the
// contact's id read from it; a cancelled choice sends nothing.
TEST_F(RelayTest, AddressBookChoice) {
  server_.Script().Answer(2503, {Reply(2504, "groups")});
  ASSERT_EQ(wnd_->AddToAddressBook("123", 0), 0);
  wnd_->SendAddressBookChoice("-1");
  wnd_->SendAddressBookChoice("0grp");
  ASSERT_EQ(wnd_->AddToAddressBook("abc", 1), 0);
  wnd_->SendAddressBookChoice("1grp");

  const std::vector<ReceivedPacket> got = log_.WaitFor(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].command, 2505);
  EXPECT_EQ(got[0].body, "0grp123" + Sep());
  EXPECT_EQ(got[0].toAccount, "");
  EXPECT_EQ(got[0].toUserId, 123);
  EXPECT_EQ(got[1].body, "1grpabc" + Sep());
  EXPECT_EQ(got[1].toUserId, 0);  // not a number
}

// 2429 lists the groups on the second link; 2421 sends the module list
// there when there is one.
TEST_F(RelayTest, OfflineMessagesAndModuleIcons) {
  const std::list<GroupItemInfo*> saved = g_Groups;
  GroupItemInfo g1;
  g1.groupNumber = "G1";
  g1.kind = 1;
  GroupItemInfo g2;
  g2.groupNumber = "G2";
  g2.kind = 2;
  g_Groups = {&g1, &g2};
  EXPECT_TRUE(wnd_->RequestOfflineMessages());
  g_Groups.clear();
  EXPECT_TRUE(wnd_->RequestOfflineMessages());
  g_Groups = saved;

  EXPECT_FALSE(wnd_->SendModuleIconRequest());
  wnd_->SetModuleListText("modules");
  EXPECT_TRUE(wnd_->SendModuleIconRequest());

  const std::vector<ReceivedPacket> got = log_.WaitFor(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].command, 2429);
  EXPECT_EQ(got[0].body, "''G1?1'',''G2?2''");
  EXPECT_EQ(got[1].command, 2429);
  EXPECT_EQ(got[1].body, "");
  EXPECT_EQ(got[2].command, 2421);
  EXPECT_EQ(got[2].body, "modules");
  for (const ReceivedPacket& p : got) EXPECT_EQ(p.link, second_number_);
}

TEST_F(RelayTest, SettersAndStubs) {
  const int saved_status = g_LoginStatus;
  CString number = "3";
  EXPECT_EQ(Send(WM_SET_GLOBAL_NUMBER, reinterpret_cast<WPARAM>(&number), 0), 0);
  EXPECT_EQ(g_LoginStatus, 3);
  CString text = "secret";
  EXPECT_EQ(Send(WM_SET_GLOBAL_TEXT, reinterpret_cast<WPARAM>(&text), 0), 0);
  EXPECT_EQ(g_SelfInfo.signInPassword, "secret");
  EXPECT_EQ(Send(WM_SET_GLOBAL_NUMBER, 0, 0), -1);
  EXPECT_EQ(Send(WM_SET_GLOBAL_TEXT, 0, 0), -1);
  EXPECT_EQ(Send(WM_GET_FRIEND_GROUPS, 0, 0), reinterpret_cast<LRESULT>(&g_FriendGroups));
  for (UINT stub : {WM_STUB_521, WM_STUB_608, WM_STUB_650, WM_STUB_718}) {
    EXPECT_EQ(Send(stub, 1, 2), 0);
  }
  g_LoginStatus = saved_status;
}

// ---- without a server ------------------------------------------------------

// The first outage waits 30000 ms; the delay is forgotten when the last
// reason bit goes, and each later outage draws one that holds until then.
TEST(ReconnectDelayTest, OneDelayPerOutage) {
  const test_folders::OwnProgramFolder folder;  // the window's receive folder
  TestMainWnd wnd;
  ASSERT_TRUE(folder.Holds(ManageTransFile::Instance()->GetReceiveDir()));
  EXPECT_EQ(wnd.GetReconnectDelay(), 30000);
  EXPECT_TRUE(wnd.SetReconnectReason(CMainWnd::kReconnectByLoginDlg, true));
  EXPECT_TRUE(wnd.SetReconnectReason(CMainWnd::kReconnectByMainWnd, true));
  EXPECT_TRUE(wnd.SetReconnectReason(CMainWnd::kReconnectByLoginDlg, false));
  EXPECT_EQ(wnd.GetReconnectDelay(), 30000);
  EXPECT_FALSE(wnd.SetReconnectReason(CMainWnd::kReconnectByMainWnd, false));

  std::set<int> seen;
  for (int outage = 0; outage < 5; ++outage) {
    EXPECT_TRUE(wnd.SetReconnectReason(CMainWnd::kReconnectByMainWnd, true));
    const int delay = wnd.GetReconnectDelay();
    EXPECT_EQ(wnd.GetReconnectDelay(), delay);
    EXPECT_EQ(delay % 10000, 0);
    EXPECT_GE(delay, 20000);
    EXPECT_LE(delay, 100000);
    EXPECT_FALSE(wnd.SetReconnectReason(CMainWnd::kReconnectByMainWnd, false));
  }
}

// A reason held by a thread goes when the thread ends, whichever way it
// leaves its function.
TEST(ReconnectDelayTest, AThreadsReasonEndsWithIt) {
  const test_folders::OwnProgramFolder folder;
  TestMainWnd wnd;
  ASSERT_TRUE(folder.Holds(ManageTransFile::Instance()->GetReceiveDir()));
  platform::kernel::Thread thread;
  ASSERT_TRUE(thread.Start([&wnd] {
    CMainWnd::ReconnectReason reason(wnd, CMainWnd::kReconnectByLoginDlg);
    if (wnd.GetReconnectDelay() > 0) return;  // an early way out
  }));
  thread.Join();
  // No bit is left once the thread has ended.
  EXPECT_FALSE(wnd.SetReconnectReason(CMainWnd::kReconnectByMainWnd, false));
}

// ---- worker threads --------------------------------------------------------

std::atomic<int> g_ended{0};

// Polls the quit event as the main window's workers do.
UINT PollingWorker(LPVOID wnd) {
  while (::WaitForSingleObject(static_cast<CMainWnd*>(wnd)->GetQuitEvent(), 100) == WAIT_TIMEOUT) {
  }
  ++g_ended;
  return 0;
}
// Still busy after the quit event, until the test lets it go (a network
// wait that outlasts the stop).
HANDLE g_slowRelease = nullptr;
UINT SlowWorker(LPVOID wnd) {
  ::WaitForSingleObject(static_cast<CMainWnd*>(wnd)->GetQuitEvent(), INFINITE);
  ::WaitForSingleObject(g_slowRelease, INFINITE);
  ++g_ended;
  return 0;
}
// A thread-message loop, as the second link's receiving thread.
UINT LoopWorker(LPVOID) {
  MSG msg;
  while (::GetMessage(&msg, nullptr, 0, 0) > 0) {
  }
  ++g_ended;
  return 0;
}

// Every worker is told to quit and given its wait (2 s, shortened here);
// one that needs longer is never cut off: the stop reports it, it goes on
// running, and the window's end waits for it.
TEST(WorkerThreadsTest, StopTellsEachWorkerAndWaitsItsTime) {
  g_ended = 0;
  g_slowRelease = ::CreateEvent(nullptr, TRUE, FALSE, nullptr);
  platform::settings::SetTimeoutMs("main_wnd_worker_stop", 50);
  {
    const test_folders::OwnProgramFolder folder;
    TestMainWnd wnd;
    ASSERT_TRUE(folder.Holds(ManageTransFile::Instance()->GetReceiveDir()));
    ASSERT_TRUE(wnd.StartWorkerThread(CMainWnd::kSecondaryReceiveThread, &LoopWorker));
    ASSERT_TRUE(wnd.StartWorkerThread(CMainWnd::kDataSyncThread, &PollingWorker));
    ASSERT_TRUE(wnd.StartWorkerThread(CMainWnd::kLoaderThread, &SlowWorker));
    EXPECT_FALSE(wnd.StartWorkerThread(CMainWnd::kDataSyncThread, &PollingWorker));  // already runs
    EXPECT_EQ(::WaitForSingleObject(wnd.GetQuitEvent(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(wnd.StopWorkerThreads());
    EXPECT_EQ(g_ended.load(), 2);
    EXPECT_EQ(::WaitForSingleObject(wnd.GetQuitEvent(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
    ::SetEvent(g_slowRelease);
  }
  EXPECT_EQ(g_ended.load(), 3);
  ::CloseHandle(g_slowRelease);
  platform::settings::ClearOverrides();
}

// ---- the friend row ---------------------------------------------------------

TEST(SaveFriendTest, StoresTheRowInThePersonDatabase) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("requests_friend_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  CSqliteDb& db = g_UserDb.GetSqliteDb();
  {
    // A new per-user database with its schema.
    std::vector<CString> args = {(folder / "tnkPerson.db").string().c_str(), "0"};
    ManageDb front(g_UserDb);
    ASSERT_TRUE(front.ExeOrders(SO_CreateUserDb, &args));
  }
  std::vector<CString> row = {G("备注"), "42", "7", "BOSS#1"};
  EXPECT_TRUE(SaveFriendToLocalDb(row));
  std::vector<CString> short_row = {"a", "b", "c"};
  EXPECT_FALSE(SaveFriendToLocalDb(short_row));
  EXPECT_EQ(db.GetRecordCount("SELECT COUNT(*) FROM YGHYXXB WHERE HYYGID = '42' AND bossh = 'BOSS#1'"), 1);
  db.CloseDatabase();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace requests_test
