/*
 * Puts the update question to the server over a link of its own and acts on the answer. Run calls
 * LoadConfig, SendCheck and Decide in that order and stops at the first that fails. While
 * SendCheck waits, the receiver thread hands the packet to OnPacket, which fills the answer fields
 * and then sets m_hReply; Decide reads those fields only after the wait. That order is what lets
 * two threads share them without a lock.
 */
#include "client/session/update_checker.h"

#include <vector>

#include "client/session/client_globals.h"
#include "protocol/msg_packet.h"
#include "protocol/reply_table.h"
#include "outside/Fulbray/zq_msg_box.h"
#include "platform/process/process.h"
#include "platform/settings.h"

// The thread that takes the link's thread messages for the checker.
class UpdateChecker::Receiver : public CWinThread {
 public:
  // The checker's unique_ptr owns the object; with auto-delete on, MFC would delete it a second
  // time when the thread ends.
  explicit Receiver(UpdateChecker* owner) : owner_(owner) { m_bAutoDelete = FALSE; }
  ~Receiver() override {
    if (m_hThread != nullptr) {
      ::PostThreadMessage(m_nThreadID, WM_QUIT, 0, 0);
      // The thread uses this object and its owner, so neither may go before it has ended.
      WaitForSingleObject(m_hThread, INFINITE);
    }
  }
  BOOL InitInstance() override { return TRUE; }
  BOOL PreTranslateMessage(MSG* msg) override {
    // Thread messages have no window. The packet code is the message less WM_USER (1024), so the
    // update answer 2424 arrives as 3448.
    if (msg->hwnd != nullptr || msg->message < WM_USER) return CWinThread::PreTranslateMessage(msg);
    owner_->OnPacket(msg->message - WM_USER, msg->wParam);
    return TRUE;
  }

 private:
  UpdateChecker* owner_;
};

UpdateChecker::UpdateChecker() {
  m_pLink = CreateServerLink();
  m_pReceiver = std::make_unique<Receiver>(this);
  if (m_pReceiver->CreateThread()) {
    // Created before the link learns of the thread, so no packet can reach OnPacket while the
    // event is missing. It stays null when the thread did not start, and SendCheck then reports
    // kNoAnswer.
    m_hReply = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    if (m_pLink) m_pLink->SetNotifyThread(m_pReceiver.get());
  } else {
    m_pReceiver.reset();
  }
}

UpdateChecker::~UpdateChecker() {
  if (m_pLink) m_pLink->Close();  // nothing is delivered after this
  m_pReceiver.reset();            // stops the thread after the queued messages
  // Only now can OnPacket no longer set the event.
  if (m_hReply != nullptr) CloseHandle(m_hReply);
  m_pLink.reset();
}

void UpdateChecker::OnPacket(UINT code, WPARAM packet) {
  // Ownership is taken first, so packets of dropped codes are freed too.
  std::unique_ptr<MsgPacket> owned(reinterpret_cast<MsgPacket*>(packet));
  if (code == MSG_USER_CHECKUPDATE) {
    const char* body = owned != nullptr ? owned->GetBuffer() : nullptr;
    ParseReply(CString(body != nullptr ? body : ""));
  } else if (code != MSG_USER_LINKLOST) {
    return;  // not an answer to the update question
  }
  // Set after parsing, so the waiting thread finds the fields complete. After a lost link
  // m_bAnswer is still false, which SendCheck turns into kNoAnswer.
  if (m_hReply != nullptr) SetEvent(m_hReply);
}

int UpdateChecker::Run() {
  if (LoadConfig() == kNoServer) return kNoServer;
  if (SendCheck() == kNoAnswer) return kNoAnswer;
  return Decide() == kGoOn ? kGoOn : kUpdaterPath;
}

int UpdateChecker::LoadConfig() {
  ManageDb front(g_ServerConfigDb);
  if (!front.ExeOrders(SO_GetUpdateInfo, nullptr)) return kNoServer;
  const auto* rows = static_cast<RecordSet*>(front.GetRecordSet());
  if (rows == nullptr || rows->empty() || rows->front().size() < 3) return kNoServer;
  const auto& row = rows->front();
  if (row[1].IsEmpty()) return kNoServer;
  CYarrickManage helper;
  m_strVersion = row[0];
  m_strHost = helper.FromWWWGetIp(row[1]);
  m_strPort = row[2];
  return 0;
}

int UpdateChecker::SendCheck() {
  if (!m_pLink || m_hReply == nullptr) return kNoAnswer;
  if (!m_pLink->Connect(m_strHost, PortFromText(m_strPort))) {
    m_pLink->Close();
    return kNoAnswer;
  }
  // Must come before the send: a reset afterwards could erase the signal of a quick reply.
  ResetEvent(m_hReply);
  SendAnonymousPacket(*m_pLink, MSG_USER_CHECKUPDATE, m_strVersion);
  const DWORD wait =
      WaitForSingleObject(m_hReply, platform::settings::TimeoutMs("update_check_reply", 20000));
  m_pLink->Close();
  if (wait != WAIT_OBJECT_0 || !m_bAnswer.load()) return kNoAnswer;
  return 0;
}

void UpdateChecker::ParseReply(const CString& text) {
  if (text.IsEmpty()) return;
  CString t1 = ReplyTable::GetBefore(text, kRowSeparator);
  CString t2 = ReplyTable::GetAfter(text, kRowSeparator);
  const int ret1 = t2.Find("Ret1=");
  // 5 is the length of "Ret1=".
  t2 = ret1 >= 0 ? t2.Mid(ret1 + 5) : CString();
  ReplyTable table;
  table.Parse(t1);
  const int records = table.GetSize();
  int values_row = -1;
  if (records == 1) {
    m_strDecision = "0";
    values_row = 0;
  } else if (records == 2) {
    m_strDecision = table.FieldAt(0, 1);
    values_row = 1;
  } else {
    m_strDecision.Empty();
    return;  // no records: not an answer
  }
  m_strUpdaterCmd = table.FieldAt(values_row, 0);
  m_strSecond = table.FieldAt(values_row, 1);
  m_strPackageSize = table.FieldAt(values_row, 2);
  m_bUpdaterValues = true;
  int pos = 0;
  if (!t2.IsEmpty()) {
    ReplyTable::GetToken(t2, m_strDownHost, kFieldSeparator, kFieldSeparatorLength, pos);
    // An address with no port after it leaves m_bDownloadValues false: the answer still counts,
    // but StoreServerInfo saves nothing.
    if (pos < t2.GetLength()) {
      ReplyTable::GetToken(t2, m_strDownPort, kFieldSeparator, kFieldSeparatorLength, pos);
      m_bDownloadValues = true;
    }
  }
  m_bAnswer = true;
}

int UpdateChecker::Decide() {
  const int decision = atoi(m_strDecision.GetString());
  if (decision == 0) return StartUpdater();
  if (decision == 1) {
    if (m_pSplash != nullptr && m_pSplash->GetSafeHwnd() != nullptr) {
      ::ShowWindow(m_pSplash->GetSafeHwnd(), SW_HIDE);
    }
    CYarrickManage helper;
    // Any result other than IDCANCEL starts the updater.
    if (helper.ShowMessageBox(CString(GBK("有新版本，是否列新?")), 0, nullptr, false) == IDCANCEL) {
      return kGoOn;
    }
    return StartUpdater();
  }
  return kGoOn;
}

void UpdateChecker::StoreServerInfo() {
  // Both halves are needed, so a partial answer does not overwrite the stored download server.
  if (!m_bUpdaterValues || !m_bDownloadValues) return;
  std::vector<CString> args = {m_strDownHost, m_strDownPort, m_strPackageSize};
  ManageDb front(g_ServerConfigDb);
  front.ExeOrders(SO_SaveServerInfo, &args);
}

bool UpdateChecker::IsVersionText(const CString& text) {
  const int length = text.GetLength();
  if (length < 1 || length > 32) return false;
  // The loop alone would let a leading dot pass: ".5" is refused here, "2013.1.0.2" is accepted.
  if (text[0] < '0' || text[0] > '9') return false;
  for (int i = 0; i < length; ++i) {
    const char ch = text[i];
    if ((ch < '0' || ch > '9') && ch != '.') return false;
  }
  return true;
}

CString UpdateChecker::UpdaterPath() {
  CYarrickManage helper;
  return helper.GetExeFilePath() + platform::settings::Value("updater_program", "kwup").c_str();
}

int UpdateChecker::StartUpdater() {
  // Saved before the start, so the new values are stored by the time the updater runs.
  StoreServerInfo();
  if (m_bUpdaterValues && !m_strUpdaterCmd.IsEmpty()) {
    int pid = -1;
    if (IsVersionText(m_strUpdaterCmd)) {
      pid = platform::process::StartProcess(UpdaterPath().GetString(),
                                            std::vector<std::string>{m_strUpdaterCmd.GetString()});
    }
    m_nUpdaterPid = pid;
    // A refused version text and a failed start both end here with -1 and show the same message.
    if (pid < 0) {
      ZqMsgBox box(CString(GBK("启动升级程序失败!")), 1, 0, 0, nullptr);
      box.DoModal();
    }
  }
  return kUpdaterPath;
}
