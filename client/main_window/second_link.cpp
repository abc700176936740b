// The second link: its login, its receive thread with the table of the
// codes the server sends on it, and its reconnection after a loss.
//
// The receive thread is a thread-message loop for the whole run. Each
// packet arrives as WM_USER + code with the heap MsgPacket in wParam (the
// loop owns and frees it), the loss of the link as WM_USER +
// MSG_USER_LINKLOST with lParam 1. Codes the table does not list are freed
// and ignored, and so is a packet of one of the server's own codes or of an
// answer only the server makes (kIn and kAsked in protocol/command_codes.h)
// whose header names a sender: a peer's forgery, logged. The loop ends on
// WM_QUIT (the exit posts it) or on the stop code.
//
// Reconnect thread state machine (one thread at a time):
//   start ──(reconnecting flag set)──> wait the outage's random delay
//         ──(flag clear: forced sign-out)──> try at once
//   try: ReconnectOnce ── success ──> end (or, when a forced sign-out asked
//                                     meanwhile, try again at once)
//                      └─ failure ──> wait 500 ms on the quit event,
//                                     then the outage's delay (flag set) or
//                                     the 30 s interval (flag clear); try
//   Every wait ends early when the quit event is set; the thread then ends.
//   A forced sign-out while the thread runs ends its wait at once: it tries
//   and from then on waits the 30 s interval.
#include "client/main_window/second_link.h"

#include <cstdlib>
#include <ctime>
#include <memory>

#include "client/main_window/main_wnd.h"
#include "client/main_window/own_packets.h"
#include "protocol/command_codes.h"
#include "protocol/msg_packet.h"
#include "protocol/user_id.h"
#include "client/session/client_globals.h"
#include "client/session/server_link.h"
#include "platform/settings.h"

using namespace protocol;

namespace {

DWORD ReconnectIntervalMs() {
  return platform::settings::TimeoutMs("main_wnd_reconnect_interval", SecondLink::kReconnectIntervalMs);
}
DWORD ReconnectQuitPollMs() { return platform::settings::TimeoutMs("main_wnd_reconnect_poll", 500); }

// The text of a received packet's body: up to its first zero byte.
CString BodyText(const MsgPacket& packet) {
  const char* buffer = packet.GetBuffer();
  return buffer != nullptr ? CString(buffer) : CString();
}

}  // namespace

// ---- the link and its reconnect state --------------------------------------

SecondLink::SecondLink()
    : link_(CreateServerLink()), tryNowEvent_(::CreateEvent(nullptr, TRUE, FALSE, nullptr)) {}

SecondLink::~SecondLink() { ::CloseHandle(tryNowEvent_); }

bool SecondLink::Connect() { return HasServer() && link_->Connect(host_.GetString(), port_); }

int SecondLink::ReconnectDelay() {
  SectionGuard hold(delayLock_);
  if (delay_ < 0) {
    // The first outage after the window was made.
    delay_ = static_cast<int>(platform::settings::TimeoutMs("main_wnd_reconnect_first_delay", kFirstDelayMs));
  } else if (delay_ == 0) {
    // 20 to 100 seconds in steps of 10.
    const auto base = platform::settings::TimeoutMs("main_wnd_reconnect_delay_base", 20000);
    const auto step = platform::settings::TimeoutMs("main_wnd_reconnect_delay_step", 10000);
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    delay_ = static_cast<int>(static_cast<DWORD>(std::rand() % 9) * step + base);
  }
  return delay_;
}

bool SecondLink::SetReconnectReason(int reason, bool set) {
  SectionGuard reasons(reasonsLock_);
  if (set) {
    reasons_ |= reason;
  } else {
    reasons_ &= ~reason;
  }
  if (reasons_ != 0) return true;
  // The outage is over: the next one draws its own delay.
  SectionGuard delay(delayLock_);
  delay_ = 0;
  return false;
}

void SecondLink::StartReconnect(bool tryNow, const std::function<bool()>& start,
                                const std::function<bool()>& restart) {
  SectionGuard hold(threadLock_);
  if (start()) {
    ending_ = false;
    AskTryNow(false);
    return;
  }
  if (ending_) {
    // The running thread has decided to end and is only returning.
    if (restart()) {
      ending_ = false;
      AskTryNow(false);
    }
    return;
  }
  if (tryNow) AskTryNow(true);
}

void SecondLink::BeginReconnect() {
  SectionGuard hold(threadLock_);
  ending_ = false;
}

bool SecondLink::TakeTryNow() {
  SectionGuard hold(threadLock_);
  const bool asked = tryNow_;
  AskTryNow(false);
  return asked;
}

bool SecondLink::KeepReconnecting() {
  SectionGuard hold(threadLock_);
  if (tryNow_) return true;
  ending_ = true;
  return false;
}

void SecondLink::EndReconnect() {
  SectionGuard hold(threadLock_);
  ending_ = true;
}

void SecondLink::AskTryNow(bool ask) {
  tryNow_ = ask;
  if (ask) {
    ::SetEvent(tryNowEvent_);
  } else {
    ::ResetEvent(tryNowEvent_);
  }
}

// ---- the window's login on the link ------------------------------------------

bool CMainWnd::LoginSecondaryLink() {
  if (!m_SecondLink.Connect()) return false;
  const CString body = g_SelfInfo.account + kFieldSeparator + user_id::UserIdText(g_SelfInfo.userId);
  return own_packets::SendText(m_SecondLink.Link(), MSG_USER_LOGIN, body);
}

// ---- the receive loop ------------------------------------------------------

UINT CMainWnd::SecondaryReceiveLoop(LPVOID mainWnd) {
  auto* self = static_cast<CMainWnd*>(mainWnd);
  // The queue exists before anything is posted to it.
  MSG msg;
  ::PeekMessage(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  while (::GetMessage(&msg, nullptr, 0, 0) > 0) {
    if (msg.message < WM_USER || msg.wParam == 0) continue;
    std::unique_ptr<MsgPacket> packet(reinterpret_cast<MsgPacket*>(msg.wParam));
    const UINT code = msg.message - WM_USER;
    if (code == SecondLink::kLoopStop) break;
    self->m_SecondLink.CountPacket();
    self->OnSecondaryPacket(code, *packet, msg.lParam);
  }
  return 0;
}

void CMainWnd::OnSecondaryPacket(UINT code, const MsgPacket& packet, LPARAM lParam) {
  // The server's own codes count only when their header names no sender,
  // its answers when it names no sender or the user himself.
  if (!ReceivedSenderFits("second link", code, packet, g_SelfInfo.account, user_id::ToHeader(g_SelfInfo.userId))) {
    return;
  }
  CString body = BodyText(packet);
  switch (code) {
    case MSG_USER_SEARCHRESULT: {
      // The rows follow the body's first field separator.
      const int mark = body.Find(kFieldSeparator);
      CString rows = mark >= 0 ? body.Mid(mark + kFieldSeparatorLength) : CString();
      OnGroupSearchResult(rows);
      break;
    }
    case MSG_USER_PERSONIMAGE:
    case MSG_USER_IMAGE2060:
    case MSG_USER_GROUPIMAGE: {
      CString account = packet.GetFromAccount();
      __int64 id = user_id::FromHeader(packet.GetFromUserId());
      SaveMessageImage(packet.GetBuffer(), packet.GetLength(), account, id);
      break;
    }
    case MSG_USER_COMPANYBASEINFO: OnCompanyBaseInfo(body); break;
    case MSG_USER_COMPANYLOGO: OnCompanyLogos(body); break;
    case MSG_USER_COMPANYDETAIL: OnCompanyDetails(body); break;
    case MSG_USER_USERBASEINFO: OnUserBaseInfo(body); break;
    case MSG_USER_USERLOGO: OnUserLogos(body); break;
    case MSG_USER_USERACCOUNTINFO: OnUserAccountInfo(body); break;
    case MSG_USER_SECQUERYANSWER: OnSecondaryQueryAnswer(body); break;
    case MSG_USER_MODULEINFO:
      if (g_BusinessLevel.load() != 0) OnPlatformModuleUpdate(body);
      break;
    case MSG_USER_OFFLINEMSGS: OnOfflineMessages(body); break;
    case MSG_USER_OFFLINENOTICES: OnOfflineNotices(body); break;
    case MSG_USER_LINKLOST:
      if (lParam == 1) {
        // The flag is set first, so the thread begins with the random delay.
        m_SecondLink.SetRecovering(true);
        ReconnectSecondLink(false);
      }
      break;
    default:  // 2116 and codes the second link does not carry
      break;
  }
}

void CMainWnd::OnSecondaryQueryAnswer(CString& body) {
  ReplyTable table;
  table.Parse(body);
  // A request waits when its slot accepts the code; an answer no request
  // waits for is dropped, and the next request resets the event before it
  // sends.
  SetSecondaryQueryResult(MSG_USER_SECQUERYANSWER, table);
}

// ---- reconnecting ----------------------------------------------------------

bool CMainWnd::ReconnectOnce() {
  const unsigned reLogins = m_ReLoginsBegun.load();
  if (!m_SecondLink.HasServer() || m_bReLoginPending.load()) return false;
  m_SecondLink.Link()->Close();
  if (!LoginSecondaryLink()) return false;
  if (!RequestOfflineMessages()) return false;
  // The main link was found lost meanwhile (this try's connect may have
  // waited out the outage), and its re-login may be over already: the
  // server, which knows the user by his main link, may have refused this
  // sign-in, and what goes on it would reach nobody, though its transport
  // takes it. The try that follows the re-login signs in again and sends
  // what waits.
  if (m_bReLoginPending.load() || m_ReLoginsBegun.load() != reLogins) return false;
  // Signed in again: the pictures the lost link never delivered go now.
  ResendUnacknowledgedPictures();
  // This thread reads the window's handle from the hand-over, never the
  // field the user-interface thread writes as the window goes.
  const HWND window = HandOverWindow();
  if (window == nullptr) return true;
  // The window belongs to the UI thread; ask it there.
  if (g_SysSetInfo.alwaysOnTop) ::PostMessage(window, WM_TOPMOST_TOGGLE, 0, 0);
  // The tooltip's parent again, on the UI thread as well.
  RunOnUiThread([this] { m_Tooltip.Tip().SetParentWnd(this); });
  return true;
}

LRESULT CMainWnd::OnReconnectOnce(WPARAM, LPARAM) { return ReconnectOnce() ? 1 : 0; }

void CMainWnd::ReconnectSecondLink(bool tryNow) {
  m_SecondLink.StartReconnect(
      tryNow, [this] { return StartWorkerThread(kReconnectThread, &CMainWnd::ReconnectThread); },
      [this] { return m_Workers.Restart(kReconnectThread, &CMainWnd::ReconnectThread, this); });
}

UINT CMainWnd::ReconnectThread(LPVOID mainWnd) {
  static_cast<CMainWnd*>(mainWnd)->RunReconnect();
  return 0;
}

void CMainWnd::RunReconnect() {
  // The window's reason bit goes with this thread, whatever way it ends.
  ReconnectReason reason(*this, kReconnectByMainWnd);
  m_SecondLink.BeginReconnect();
  bool afterLoss = m_SecondLink.IsRecovering();
  // Waits up to ms; false once the quit event is set. An ask to try at once
  // ends the wait early (it stays set until the next try takes it).
  auto pause = [this](DWORD ms) {
    const HANDLE events[] = {GetQuitEvent(), m_SecondLink.TryNowEvent()};
    return ::WaitForMultipleObjects(2, events, FALSE, ms) != WAIT_OBJECT_0;
  };
  auto delay = [this, &afterLoss] {
    return afterLoss ? static_cast<DWORD>(GetReconnectDelay()) : ReconnectIntervalMs();
  };
  if (afterLoss && !pause(delay())) {
    m_SecondLink.EndReconnect();
    return;
  }
  for (;;) {
    // A forced sign-out asked: this try is its first, the interval follows.
    if (m_SecondLink.TakeTryNow()) afterLoss = false;
    if (ReconnectOnce()) {
      if (m_SecondLink.KeepReconnecting()) continue;
      return;
    }
    if (!pause(ReconnectQuitPollMs()) || !pause(delay())) break;
  }
  m_SecondLink.EndReconnect();
}
