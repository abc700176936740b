// What the main window's request tests share: the test messaging server on
// loopback, the main window (a recording one) with a real main link and its
// own real second link, and a receiving thread that stands in for the
// receive-dispatch and second-link threads: it takes every packet the two
// links deliver and hands each answer to the main window's answer
// operations, as the answer handlers do.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/session/client_globals.h"
#include "client/session/local_files.h"
#include "client/session/tests/own_program_folder.h"
#include "client/main_window/main_wnd.h"
#include "protocol/command_codes.h"
#include "protocol/msg_packet.h"
#include "protocol/reply_table.h"
#include "client/session/server_link.h"
#include "protocol/user_id.h"
#include "client/session/vrt_client.h"
#include "outside/Ossander/manage_main_form.h"
#include "outside/Grenmo/trans_file.h"
#include "outside/Yarrick/yarrick_record.h"
#include "platform/afx.h"
#include "platform/fs/fs.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"
#include "testing/messaging_server/messaging_server.h"
#include "testing/test_waits.h"

namespace requests_test {

using msgserver::MessagingServer;
using msgserver::ReceivedPacket;
using msgserver::Reply;

constexpr DWORD kWait = test_waits::Scaled(15000);
constexpr char kAccount[] = "80001234#1000";
constexpr LONGLONG kUserId = 4294967296LL + 77;  // goes out as 77

inline CString G(const char* utf8) { return CString(platform::text::GbkText(utf8)); }
inline std::string Sep() { return kFieldSeparator; }

// A reply table of one record with the given fields.
inline std::string Table(const std::vector<std::string>& fields) {
  std::string text = "nCount=1|Ret1=";
  for (const std::string& field : fields) text += field + Sep();
  return text + kRecordEnd;
}

// A search answer (51) as the server sends it on the second link: a first
// field, the search head, then the rows.
inline std::string SearchAnswer(const std::string& table) { return "0" + Sep() + "head" + Sep() + table; }

// Waits, with a bound, until `ready` holds under `lock`.
template <class Ready>
bool WaitUntil(std::mutex& lock, std::condition_variable& changed, Ready ready, DWORD ms = kWait) {
  std::unique_lock<std::mutex> hold(lock);
  return changed.wait_for(hold, std::chrono::milliseconds(ms), ready);
}

// Every packet the server received, as it arrives (installed as the
// script's rule for codes without one, which then stay unanswered).
class PacketLog {
 public:
  msgserver::Responder Recorder() {
    return [this](const ReceivedPacket& p) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        packets_.push_back(p);
      }
      changed_.notify_all();
      return std::vector<Reply>{};
    };
  }
  // Waits until n packets have come and returns them all.
  std::vector<ReceivedPacket> WaitFor(size_t n) {
    WaitUntil(lock_, changed_, [&] { return packets_.size() >= n; });
    std::lock_guard<std::mutex> hold(lock_);
    return packets_;
  }
  std::vector<ReceivedPacket> All() {
    std::lock_guard<std::mutex> hold(lock_);
    return packets_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<ReceivedPacket> packets_;
};

// One answer the receiving thread handed to the main window.
struct Handed {
  WORD code = 0;
  bool accepted = false;  // a waiting request took it
};

// The receiving thread of both links. For each packet it does what the
// answer handlers do (parse the reply, fill and wake through the main
// window's answer operations), records the result, deletes the packet.
class AnswerThread : public CWinThread {
 public:
  explicit AnswerThread(CMainWnd& wnd) : wnd_(wnd) {
    m_bAutoDelete = FALSE;
    CreateThread();
  }
  ~AnswerThread() override {
    ::PostThreadMessage(m_nThreadID, WM_QUIT, 0, 0);
    ::WaitForSingleObject(m_hThread, INFINITE);
  }
  BOOL InitInstance() override { return TRUE; }

  // Runs before the code's answer is handed over (on this thread).
  void OnCode(WORD code, std::function<void()> action) {
    std::lock_guard<std::mutex> hold(lock_);
    actions_[code] = std::move(action);
  }
  // The organisation-management form whose events the data answers set.
  void SetForm(ManageMainForm* form) { form_ = form; }

  // Waits until an answer of `code` has been handled; false on time-out.
  bool WaitForCode(WORD code, Handed* out = nullptr) {
    bool got = WaitUntil(lock_, changed_, [&] {
      for (const Handed& h : handed_) {
        if (h.code == code) return true;
      }
      return false;
    });
    if (got && out != nullptr) {
      std::lock_guard<std::mutex> hold(lock_);
      for (const Handed& h : handed_) {
        if (h.code == code) *out = h;
      }
    }
    return got;
  }
  std::vector<Handed> HandedSoFar() {
    std::lock_guard<std::mutex> hold(lock_);
    return handed_;
  }

  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->hwnd != nullptr || msg->message < WM_USER) return CWinThread::PreTranslateMessage(msg);
    std::unique_ptr<MsgPacket> packet(reinterpret_cast<MsgPacket*>(msg->wParam));
    if (packet == nullptr || msg->lParam != 0) return TRUE;  // link lost
    const WORD code = static_cast<WORD>(msg->message - WM_USER);
    std::function<void()> action;
    {
      std::lock_guard<std::mutex> hold(lock_);
      auto found = actions_.find(code);
      if (found != actions_.end()) action = found->second;
    }
    if (action) action();
    CString body(packet->GetBuffer() != nullptr ? packet->GetBuffer() : "");
    const bool own = packet->GetFromAccount() == g_SelfInfo.account &&
                     user_id::Same(user_id::FromHeader(packet->GetFromUserId()), g_SelfInfo.userId);
    Handed handed{code, false};
    if (code == protocol::MSG_USER_SEARCHRESULT) {
      // The second link's own handler, as its receive thread hands it over.
      wnd_.OnSecondaryPacket(code, *packet, 0);
      handed.accepted = true;
    } else {
      handed.accepted = Hand(code, body, own);
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      handed_.push_back(handed);
    }
    changed_.notify_all();
    return TRUE;
  }

 private:
  bool Hand(WORD code, CString& body, bool own) {
    ReplyTable table;
    switch (code) {
      case 15: case 2129: case 2130: case 2131: case 2132: case 2133: case 2134: case 2135:
      case 2323: case 2324: case 2325: case 2335: case 2378: case 2379: case 2380: case 2381:
      case 2382: case 2383: case 2416: case 2418: case 2420:
        table.Parse(body);
        return table.GetSize() > 0 && wnd_.SetOpRet(code, table.GetRow(0));
      case 2397:
        return own && wnd_.SetFriendRequestAck(code);
      case 2399:
        return wnd_.SetFriendRequestAck(code);
      case 2393: case 2394: case 2396: {
        table.Parse(body);
        if (table.GetSize() == 0) return wnd_.SetContactOpResult(code, nullptr);
        const CString field = table.FieldAt(0, 0);
        return wnd_.SetContactOpResult(code, &field);
      }
      case 2402: case 2406: case 2409: case 2411:
        return wnd_.SetContactOpResult(code, nullptr);
      case 2451:
        table.Parse(body);
        return own && table.GetSize() > 0 && wnd_.SetTopicResult(code, table.GetRow(0));
      case 2123:
        table.Parse(body);
        return wnd_.SetSecondaryQueryResult(code, table);
      case 2504: return wnd_.SetAddressBookEvent(code);
      case 2476: return wnd_.SetDealEvent(code);
      case 2509:
        wnd_.OnMultiMediaUserIdsAnswer(body);
        return true;
      case 2495: case 2498: return wnd_.SetRightsEvent(code);
      case 2168: case 2169: case 2170: case 2434: {
        if (form_ == nullptr) return false;
        static const std::map<WORD, ManageMainForm::DataEvent> kEvents = {
            {2168, ManageMainForm::kDepartmentsEvent}, {2169, ManageMainForm::kMembersEvent},
            {2170, ManageMainForm::kPurviewsEvent}, {2434, ManageMainForm::kMemberStatesEvent}};
        ::SetEvent(form_->GetDataEvent(kEvents.at(code)));
        return true;
      }
      default:
        return false;
    }
  }

  CMainWnd& wnd_;
  ManageMainForm* form_ = nullptr;
  std::mutex lock_;
  std::condition_variable changed_;
  std::map<WORD, std::function<void()>> actions_;
  std::vector<Handed> handed_;
};

// The main window under test: the real one, as a bare window (its start-up
// connects nothing and starts no thread), so that the tests drive its links.
class TestMainWnd : public CMainWnd {
 public:
  BOOL OnInitDialog() override { return ZqBaseDlg::OnInitDialog(); }
};

// Server, links, main window and receiving thread, with the signed-in user
// set and the request waits at `answeredWaitMs` until a test shortens them.
class RequestsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_self_ = g_SelfInfo;
    g_SelfInfo.account = kAccount;
    g_SelfInfo.userId = kUserId;
    g_SelfInfo.name = G("张三");
    g_SelfInfo.companyName = G("示例公司");
    SetWaits(kWait);
    // The window's files (the per-user folder, its receive folder) go into
    // a program folder of this test's own.
    folder_ = std::make_unique<test_folders::OwnProgramFolder>();
    server_.Script().SetDefault(log_.Recorder());
    ASSERT_TRUE(server_.Start()) << "the transport library is not available";

    // The window's own second link comes from the link factory.
    SetServerLinkFactory([] { return std::unique_ptr<IServerLink>(new VrtClient); });
    wnd_ = std::make_unique<TestMainWnd>();
    SetServerLinkFactory(nullptr);
    ASSERT_TRUE(wnd_->Create(CMainWnd::kTemplateId, nullptr));
    ASSERT_TRUE(folder_->Holds(platform::fs::ToNative(PerUserFolder().str())));
    ASSERT_TRUE(folder_->Holds(ManageTransFile::Instance()->GetReceiveDir()));
    answers_ = std::make_unique<AnswerThread>(*wnd_);

    main_link_.SetNotifyThread(answers_.get());
    ASSERT_TRUE(main_link_.Connect("127.0.0.1", server_.Port()));
    ASSERT_TRUE(server_.WaitForLinks(1, kWait));
    main_number_ = server_.Links().at(0);
    IServerLink* second = wnd_->GetSecondaryClient();
    ASSERT_NE(second, nullptr);
    second->SetNotifyThread(answers_.get());
    ASSERT_TRUE(second->Connect("127.0.0.1", server_.Port()));
    ASSERT_TRUE(server_.WaitForLinks(2, kWait));
    for (int number : server_.Links()) {
      if (number != main_number_) second_number_ = number;
    }
    wnd_->SetMainClient(&main_link_);
    yarrick::TakeCalls();
  }

  void TearDown() override {
    main_link_.Close();
    if (wnd_ != nullptr && wnd_->GetSecondaryClient() != nullptr) wnd_->GetSecondaryClient()->Close();
    answers_.reset();
    if (wnd_ != nullptr && ::IsWindow(wnd_->m_hWnd)) wnd_->DestroyWindow();
    wnd_.reset();
    server_.Stop();
    g_SelfInfo = saved_self_;
    SetWaits(0);
    folder_.reset();
  }

  // Every request wait of the main window (0: the defaults).
  static void SetWaits(DWORD ms) {
    platform::settings::SetTimeoutMs("main_wnd_request", ms != 0 ? ms : 20000);
    platform::settings::SetTimeoutMs("main_wnd_request_long", ms != 0 ? ms : 30000);
    platform::settings::SetTimeoutMs("main_wnd_request_short", ms != 0 ? ms : 10000);
  }

  LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) {
    return wnd_->SendMessage(message, wParam, lParam);
  }

  // What the helper class was asked since the last look: the
  // EnableApplication arguments ("0", "1", ...) and the message-box texts
  // (UTF-8).
  struct Asked {
    std::vector<std::string> enable;
    std::vector<std::string> boxes;
  };
  static Asked TakeAsked() {
    Asked asked;
    for (const yarrick::Call& call : yarrick::TakeCalls()) {
      if (call.operation == "EnableApplication") asked.enable.push_back(call.argument);
      if (call.operation == "ShowMessageBox") asked.boxes.push_back(platform::text::GbkToUtf8(call.argument));
    }
    return asked;
  }

  MessagingServer server_;
  PacketLog log_;
  VrtClient main_link_;
  std::unique_ptr<TestMainWnd> wnd_;
  std::unique_ptr<AnswerThread> answers_;
  int main_number_ = 0;
  int second_number_ = 0;
  define_by_wmk::UserSelfInfo saved_self_;
  std::unique_ptr<test_folders::OwnProgramFolder> folder_;
};

}  // namespace requests_test
