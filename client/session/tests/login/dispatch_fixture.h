// What the receive-dispatch tests share: a login dialog whose session runs
// the real dispatch thread, links that only count their closes, received
// packets built the way a link builds them (packed, then parsed from a
// message buffer), and a recording main window that also records the
// messages sent and posted to it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/session/client_globals.h"
#include "client/session/main_wnd_session.h"
#include "protocol/msg_packet.h"
#include "protocol/reply_table.h"
#include "client/session/tarnex_client_app.h"
#include "client/session/tarnex_client_dlg.h"
#include "protocol/tests/fake_trans_buff.h"
#include "client/session/tests/recording_main_wnd.h"
#include "client/session/tests/startup/startup_fixture.h"
#include "client/session/vrt_client.h"
#include "outside/Yarrick/chat_text.h"
#include "platform/afx.h"

namespace dispatch_test {

using startup_test::G;

// The sender and receiver every test packet carries.
constexpr char kPeer[] = "8002#9000";
constexpr LONG kPeerId = 77;
constexpr char kReceiver[] = "8003#9000";
constexpr LONG kReceiverId = 88;
constexpr char kSelf[] = "8001#9000";
constexpr LONGLONG kSelfId = 4242;
// The header of the server's own packets: no sender.
constexpr char kServer[] = "";
constexpr LONG kServerId = -1;

inline const std::string kSep = kFieldSeparator;
inline const std::string kEnd = kRecordEnd;

// A reply table text: "nCount=n|Ret1=f<SEP>f<SEP>...<END>Ret2=...".
inline std::string Table(const std::vector<std::vector<std::string>>& rows) {
  std::string text = "nCount=" + std::to_string(rows.size()) + "|";
  for (size_t i = 0; i < rows.size(); ++i) {
    text += "Ret" + std::to_string(i + 1) + "=";
    for (const std::string& field : rows[i]) text += field + kSep;
    text += kEnd;
  }
  return text;
}

// A received packet, as a link posts it.
inline MsgPacket* Received(WORD code, const std::string& body, const char* from = kPeer, LONG fromId = kPeerId) {
  const char* data = body.data();
  PacketArgs args;
  args.command = code;
  args.body = &data;
  args.bodyLength = static_cast<int>(body.size());
  args.fromAccount = from;
  args.fromAccountLength = static_cast<int>(std::strlen(from));
  args.fromUserId = fromId;
  args.toAccount = kReceiver;
  args.toAccountLength = static_cast<int>(std::strlen(kReceiver));
  args.toUserId = kReceiverId;
  MsgPacket wire;
  EXPECT_EQ(wire.Pack(args), 1);
  FakeTransBuff buff({std::string(wire.GetBuffer(), static_cast<size_t>(wire.GetLength()))});
  ITransBuff* in = &buff;
  auto* packet = new MsgPacket;
  EXPECT_EQ(packet->ParseFrom(in), 1);
  return packet;
}

// A chat record as a chat window sends it (font block, time, text).
inline std::string ChatText(const char* message) {
  define_by_wmk::ChatMsg msg;
  msg.time = "12:00";
  msg.message = message;
  const CString text = yarrick::BuildChatMsgText(msg);
  return std::string(text.GetString(), static_cast<size_t>(text.GetLength()));
}

// A link that connects nowhere and counts its closes.
class CountingLink : public IServerLink {
 public:
  void SetNotifyThread(CWinThread* thread) override { thread_ = thread; }
  bool Connect(const char*, WORD) override { return true; }
  int Send(const char*, int) override { return 1; }
  void Close() override { ++closes; }
  CWinThread* thread_ = nullptr;
  std::atomic<int> closes{0};
};

// A session that runs the dialog's dispatch thread and records the rest.
class DispatchSession : public ILoginSession {
 public:
  ~DispatchSession() override { Stop(); }
  void StartDispatcher(LoginHost& dlg) override {
    dlg.Receiver().SetReconnectStarter([this, &dlg] { StartReconnectThread(dlg); });
    thread_ = AfxBeginThread(&ReceiveDispatcher::ThreadProc, &dlg.Receiver(), THREAD_PRIORITY_NORMAL, 0,
                             CREATE_SUSPENDED);
    thread_->m_bAutoDelete = FALSE;
    thread_->ResumeThread();
    dlg.MainLink()->SetNotifyThread(thread_);
    dlg.ReportLink()->SetNotifyThread(thread_);
  }
  void ClearPreviousAttempt(LoginHost&) override {}
  void StartLoginThread(LoginHost&, const LoginInput&) override {}
  LRESULT OnLoginCancelled(LoginHost&, WPARAM) override { return 0; }
  LRESULT OnReconnect(LoginHost&) override { return 0; }
  void StartReconnectThread(LoginHost&) override { ++reconnects; }
  void Shutdown(LoginHost&) override { Stop(); }

  // Tells the dispatch thread to quit and joins it.
  void Stop() {
    if (thread_ == nullptr) return;
    ::PostThreadMessage(thread_->m_nThreadID, WM_QUIT, 0, 0);
    WaitForSingleObject(thread_->m_hThread, INFINITE);
    delete thread_;
    thread_ = nullptr;
  }
  CWinThread* Thread() const { return thread_; }

  std::atomic<int> reconnects{0};

 private:
  CWinThread* thread_ = nullptr;
};

// The recording main window, with the messages the dispatcher sends and
// posts to it recorded as "Sent(n,...)" / "Posted(n,...)" (n: WM_USER + n).
class DispatchMainWnd : public RecordingMainWnd {
 public:
  DispatchMainWnd() {
    auto posted = [this](UINT message) {
      OnMessage(message, [this, message](WPARAM w, LPARAM) {
        std::unique_ptr<CString> text(reinterpret_cast<CString*>(w));
        Record("Posted", Num(message - WM_USER) + "," + (text ? *text : CString("null")));
        return LRESULT{0};
      });
    };
    for (UINT message : {WM_LINE_STATES, WM_LOCAL_MEMBER_STATES, WM_LINE_STATES_REFRESH, WM_ADDRBOOK_LIST}) {
      posted(message);
    }
    OnMessage(WM_ALL_CONTACTS_OFFLINE, [this](WPARAM, LPARAM) {
      Record("Posted", Num(WM_ALL_CONTACTS_OFFLINE - WM_USER));
      return LRESULT{0};
    });
    OnMessage(WM_CONTACT_OFFLINE, [this](WPARAM w, LPARAM l) {
      Record("Sent", Num(WM_CONTACT_OFFLINE - WM_USER) + "," + *reinterpret_cast<CString*>(w) + "," +
                         Num(*reinterpret_cast<__int64*>(l)));
      return LRESULT{0};
    });
    OnMessage(WM_CONTACT_STATE, [this](WPARAM w, LPARAM l) {
      Record("Sent", Num(WM_CONTACT_STATE - WM_USER) + "," + *reinterpret_cast<CString*>(w) + "," +
                         *reinterpret_cast<CString*>(l));
      return LRESULT{0};
    });
    OnMessage(WM_CHAT_MSG_ARRIVED, [this](WPARAM w, LPARAM l) {
      const auto* msg = reinterpret_cast<define_by_wmk::ChatMsg*>(l);
      Record("Sent", Num(WM_CHAT_MSG_ARRIVED - WM_USER) + "," + *reinterpret_cast<CString*>(w) + "," +
                         msg->message + "," + msg->senderAccount + "," + msg->senderId + "," + msg->kind);
      return refusedText.IsEmpty() || msg->message != refusedText ? LRESULT{0} : kChatMsgRefused;
    });
  }
  // A chat message with this text the window refuses.
  CString refusedText;
};

// A login dialog with the real dispatch thread, on the startup fixture's
// program folder.
class DispatchTest : public startup_test::StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    ASSERT_TRUE(OpenLocalDb("SaveLoginInfoDb.db"));
    ASSERT_TRUE(OpenLocalDb("fwqxxpzb.db"));
    g_SelfInfo.editionSuffix = "#9000";
    g_SelfInfo.account = kSelf;
    g_SelfInfo.employeeNumber = "7";
    g_SelfInfo.userId = kSelfId;
    if (real_links_) {
      // The transport library lives in the program folder, as installed.
      const std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
      for (const char* library : {"libMarlisk.so", "libQuintaro.so"}) {
        std::filesystem::create_symlink(bin / library, folder_ / library);
      }
      InstallVrtClientFactory();
    } else {
      SetServerLinkFactory([] { return std::make_unique<CountingLink>(); });
    }
    SetLoginSessionFactory([] { return std::make_unique<DispatchSession>(); });
    CTarnexClientDlg::SetProcessEnder([](int) {});
    dlg_ = std::make_unique<CTarnexClientDlg>();
    ASSERT_TRUE(dlg_->Create(CTarnexClientDlg::kTemplateId, nullptr));
    ASSERT_NE(Session().Thread(), nullptr);
  }
  void TearDown() override {
    Session().Stop();
    dlg_->SetMainWnd(nullptr);
    dlg_.reset();
    wnd_.reset();
    SetLoginSessionFactory(nullptr);
    CTarnexClientDlg::SetProcessEnder(nullptr);
    ResetGlobals();
    StartupTest::TearDown();
  }

  static void ResetGlobals() {
    for (auto* p : g_FriendGroups) delete p;
    g_FriendGroups.clear();
    for (auto* p : g_Friends) delete p;
    g_Friends.clear();
    for (auto* p : g_CompanyFriends) delete p;
    g_CompanyFriends.clear();
    for (auto* p : g_BusinessGroups) delete p;
    g_BusinessGroups.clear();
    for (auto* p : g_Departments) delete p;
    g_Departments.clear();
    for (auto* p : g_OrgMembers) delete p;
    g_OrgMembers.clear();
    for (auto* p : g_Groups) delete p;
    g_Groups.clear();
    for (auto* p : g_DealInfoRows) delete[] p;
    g_DealInfoRows.clear();
    ClearLoginMaps();
    g_CompanyIdTexts.clear();
    g_OwnCompany = OwnCompanyInfo();
    g_ParamLimits.clear();
    for (std::string** text : {&g_AllDepartmentsText, &g_AllMembersText, &g_PartnerGroupsText,
                               &g_PartnerCompaniesText, &g_PartnerCompanyDetailsText, &g_PartnerContactsText,
                               &g_PartnerContactDetailsText}) {
      delete *text;
      *text = nullptr;
    }
  }

  DispatchSession& Session() { return *static_cast<DispatchSession*>(dlg_->GetLoginSession()); }
  CountingLink& MainLink() { return *static_cast<CountingLink*>(dlg_->GetMainLink()); }
  CountingLink& ReportLink() { return *static_cast<CountingLink*>(dlg_->GetReportLink()); }

  // Creates the main window and hands it to the dialog.
  DispatchMainWnd& ShowMainWnd() {
    wnd_ = std::make_unique<DispatchMainWnd>();
    EXPECT_TRUE(wnd_->Create(MainWndSession::kTemplateId, nullptr));
    dlg_->SetMainWnd(wnd_.get());
    return *wnd_;
  }

  // Posts one message to the dispatch thread and waits until it has been
  // handled (its reply event), running what the thread sends this one
  // meanwhile and then what it posted.
  void Dispatch(MsgPacket* packet, WORD code, LPARAM lParam = 0) {
    ASSERT_NE(::PostThreadMessage(Session().Thread()->m_nThreadID, WM_USER + code,
                                  reinterpret_cast<WPARAM>(packet), lParam),
              FALSE);
    ASSERT_EQ(platform::ui::PumpingWait(dlg_->GetReplyEvent(), 5000), WAIT_OBJECT_0) << "code " << code;
    PumpPosted();
  }
  void Dispatch(WORD code, const std::string& body, const char* from = kPeer, LONG fromId = kPeerId) {
    Dispatch(Received(code, body, from, fromId), code);
  }
  // A packet of the server's own.
  void FromServer(WORD code, const std::string& body) { Dispatch(code, body, kServer, kServerId); }
  static void PumpPosted() {
    MSG msg{};
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessage(&msg);
  }

  bool real_links_ = false;  // VrtClient links over the transport instead of counting ones
  std::unique_ptr<CTarnexClientDlg> dlg_;
  std::unique_ptr<DispatchMainWnd> wnd_;
};

}  // namespace dispatch_test
