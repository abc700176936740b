#include "bench/chat/chat_client.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/chat/chat_board.h"
#include "bench/chat/transport_floor.h"
#include "bench/signin/bench_client.h"
#include "client/main_window/chat_broker.h"
#include "client/main_window/main_wnd.h"
#include "protocol/user_id.h"
#include "protocol/window_messages.h"
#include "client/session/client_globals.h"
#include "client/session/login/login_session.h"
#include "client/session/tarnex_client_app.h"
#include "client/session/tarnex_client_dlg.h"
#include "client/session/vrt_client.h"
#include "local_store/dorvane.h"
#include "outside/Estrivel/base_estrivel.h"
#include "platform/text/gbk.h"

namespace chat_bench {

namespace {

using namespace bench_client;
using Clock = std::chrono::steady_clock;

constexpr DWORD kSignInLimitMs = 180000;
constexpr DWORD kDeliveryLimitMs = 300000;

// What the window procedures and the main window below write to; set once
// before any of them can run.
ChatBoard* g_board = nullptr;
std::atomic<int> g_rowsWritten{0};
WNDPROC g_mainProc = nullptr;
WNDPROC g_chatProc = nullptr;
BaseEstrivel* g_chat = nullptr;

// The chat log as the receive-dispatch thread reaches it, timing the rows
// of benchmark texts: a kept row is written when the commit after it
// returns, and its share of the time is its keeping and its part of that
// commit.
class TimedRows : public ChatRows {
 public:
  explicit TimedRows(ChatRows& log) : log_(log) {}

  void StorePersonMessage(define_by_wmk::ChatMsg& msg, int incoming, int unread) override {
    const int64_t start = NowNs();
    log_.StorePersonMessage(msg, incoming, unread);
    const int n = MessageNumber(msg.message.GetString());
    std::lock_guard<std::mutex> hold(lock_);
    if (n >= 0) kept_.push_back({n, NowNs() - start});
  }
  void StoreGroupMessage(define_by_wmk::ChatMsg& msg, CString& groupNumber, CString& groupKind,
                         int incoming) override {
    log_.StoreGroupMessage(msg, groupNumber, groupKind, incoming);
  }
  void CommitStoredRows() override {
    std::lock_guard<std::mutex> hold(lock_);
    const int64_t start = NowNs();
    log_.CommitStoredRows();
    const int64_t end = NowNs();
    for (const Kept& row : kept_) {
      g_board->receiverRowNs[row.n] = row.keepNs + (end - start) / static_cast<int64_t>(kept_.size());
      g_board->receiverRow[row.n] = end;
    }
    g_rowsWritten.fetch_add(static_cast<int>(kept_.size()));
    kept_.clear();
  }

 private:
  struct Kept {
    int n;
    int64_t keepNs;
  };
  ChatRows& log_;
  std::mutex lock_;
  std::vector<Kept> kept_;  // GUARDED_BY(lock_)
};

// The program's main window, timing each chat-log row of a benchmark text:
// the sender's own rows as it writes them, the receiver's through its chat
// log.
class ChatMainWnd : public CMainWnd {
 public:
  void StorePersonMessage(define_by_wmk::ChatMsg& msg, int incoming, int unread) override {
    const int64_t start = NowNs();
    CMainWnd::StorePersonMessage(msg, incoming, unread);
    const int64_t end = NowNs();
    const int n = MessageNumber(msg.message.GetString());
    if (n < 0 || incoming != 0) return;
    g_board->senderRow[n] = end - start;
    g_rowsWritten.fetch_add(1);
  }
  ChatRows& ChatLogRows() override { return rows_; }

 private:
  TimedRows rows_{CMainWnd::ChatLogRows()};
};

// The receiver's main window: notes when it takes a text from the
// receive-dispatch thread.
LRESULT WatchMainWnd(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CHAT_MSG_ARRIVED && lParam != 0) {
    const auto* msg = reinterpret_cast<const define_by_wmk::ChatMsg*>(lParam);
    const int n = MessageNumber(msg->message.GetString());
    if (n >= 0) g_board->arrived[n] = NowNs();
  }
  return ::CallWindowProc(g_mainProc, hwnd, message, wParam, lParam);
}

// The receiver's chat window: notes when a text has joined what it shows.
LRESULT WatchChatWnd(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = ::CallWindowProc(g_chatProc, hwnd, message, wParam, lParam);
  if (message == WM_CHAT_MSG_ARRIVED && g_chat != nullptr && !g_chat->GetShownItems().empty()) {
    const int n = MessageNumber(g_chat->GetShownItems().back().text.GetString());
    if (n >= 0 && g_board->shownAt[n] == 0) {
      g_board->shownAt[n] = NowNs();
      g_board->shown.fetch_add(1);
    }
  }
  return result;
}

double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Handles this thread's waiting messages, then checks done() every 20
// microseconds (handling what came meanwhile); false after ms.
template <typename Done>
bool SpinUntil(Done done, DWORD ms) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessage(&msg);
    }
    if (done()) return true;
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
}

// The login dialog signs in and shows the main window, which writes the
// held-back lists (so the peer is in the store).
class SignedInClient {
 public:
  bool SignIn(const ClientOptions& o) {
    if (!PrepareProgramFolder(o.folder, o.port, o.suffix.c_str())) return false;
    InstallVrtClientFactory();
    InstallLoginSession();
    SetMainWndFactory([] { return std::make_unique<ChatMainWnd>(); });
    CTarnexClientDlg::SetProcessEnder([](int) {});
    g_ParamLimits.clear();
    dlg_ = std::make_unique<CTarnexClientDlg>();
    if (!dlg_->Create(CTarnexClientDlg::kTemplateId, nullptr)) return false;
    dlg_->ShowWindow(SW_SHOW);
    baseline_ = StatusKb("VmRSS:");
    const Clock::time_point pressed = Clock::now();
    PressLogin(*dlg_, o.boss.c_str(), o.employee.c_str(), o.password.c_str());
    PumpUntil([&] { return dlg_->GetMainWnd() != nullptr || dlg_->IsWindowVisible(); }, kSignInLimitMs);
    wnd_ = dynamic_cast<CMainWnd*>(dlg_->GetMainWnd());
    if (wnd_ == nullptr || !PumpUntil([&] { return wnd_->IsWindowVisible() != FALSE; }, 10000)) return false;
    std::printf("t main_shown %.3f\n", Ms(pressed, Clock::now()));
    if (!PumpUntil([] { return g_OrgDataLoaded.load(); }, kSignInLimitMs)) return false;
    std::printf("t lists_written %.3f\n", Ms(pressed, Clock::now()));
    return true;
  }

  // The chat window with the peer, opened as the user opens it from the
  // colleague list: the server names colleagues by the account they sign
  // in with (boss number and edition suffix), in the stored records as in
  // the headers of their texts, so the window's key is the one the peer's
  // texts reach.
  BaseEstrivel* OpenChat(const ClientOptions& o) {
    const CString account((o.boss + o.suffix).c_str());
    return dynamic_cast<BaseEstrivel*>(OpenChatByKey(account, user_id::UserIdKeyText(o.peerId), wnd_, 1));
  }

  CMainWnd* Wnd() const { return wnd_; }

  // The findings every client ends with; then the process ends (the
  // driver removes the program folder).
  [[noreturn]] void Finish(bool ok, const BaseEstrivel* chat, const char* why = nullptr) {
    if (why != nullptr) std::printf("why %s\n", why);
    if (wnd_ != nullptr) wnd_->ChatLogRows().CommitStoredRows();  // what the writer still holds
    const int rows = g_UserDb.GetSqliteDb().GetRecordCount(
        "SELECT COUNT(*) FROM XXGLB WHERE XXLX = 2 AND XXLR LIKE '%BENCH#%'");
    std::printf("rows %d\n", rows);
    std::printf("items %zu\n", chat != nullptr ? chat->GetShownItems().size() : 0);
    std::printf("mem %ld %ld %ld\n", baseline_, StatusKb("VmHWM:"), StatusKb("VmRSS:"));
    std::printf("result %s\n", ok ? "ok" : "failed");
    std::fflush(stdout);
    ::_exit(ok ? 0 : 1);
  }

 private:
  std::unique_ptr<CTarnexClientDlg> dlg_;
  CMainWnd* wnd_ = nullptr;
  long baseline_ = 0;
};

}  // namespace

int RunReceiver(const ClientOptions& o) {
  g_board = MapBoard(o.board, false);
  if (g_board == nullptr) return 1;
  SignedInClient client;
  // The sender stops waiting once the receiver gives up.
  auto giveUp = [&](const char* why) {
    g_board->receiverReady.store(ChatBoard::kGaveUp);
    client.Finish(false, nullptr, why);
  };
  if (!client.SignIn(o)) giveUp("not signed in");
  BaseEstrivel* chat = client.OpenChat(o);
  if (chat == nullptr) giveUp("no chat window with the sender");
  g_chat = chat;
  g_mainProc = reinterpret_cast<WNDPROC>(::SetWindowLongPtr(client.Wnd()->GetSafeHwnd(), GWLP_WNDPROC,
                                                            reinterpret_cast<LONG_PTR>(&WatchMainWnd)));
  g_chatProc = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtr(chat->GetSafeHwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WatchChatWnd)));
  PerfWindow perf;
  perf.Enable();
  g_board->receiverReady.store(ChatBoard::kReady);
  const auto total = static_cast<uint32_t>(o.latencyCount + o.burstCount);
  const bool shown = PumpUntil([&] { return g_board->shown.load() >= total; }, kDeliveryLimitMs);
  const bool written = PumpUntil([&] { return g_rowsWritten.load() >= static_cast<int>(total); }, 10000);
  perf.Disable();
  int64_t last = 0;
  for (uint32_t i = 0; i < total; ++i) last = std::max(last, g_board->receiverRow[i]);
  std::printf("rows_done %lld\n", static_cast<long long>(last));
  const bool floor = ServeFloor(*g_board, static_cast<int>(total));
  client.Finish(shown && written && floor, chat,
                !shown     ? "not every text shown"
                : !written ? "not every chat-log row written"
                : !floor   ? "not every floor message arrived"
                           : nullptr);
}

int RunSender(const ClientOptions& o) {
  g_board = MapBoard(o.board, false);
  if (g_board == nullptr) return 1;
  SignedInClient client;
  if (!client.SignIn(o)) client.Finish(false, nullptr, "not signed in");
  if (!PumpUntil([] { return g_board->receiverReady.load() != 0; }, kSignInLimitMs) ||
      g_board->receiverReady.load() != ChatBoard::kReady) {
    client.Finish(false, nullptr, "the receiver was not ready");
  }
  BaseEstrivel* chat = client.OpenChat(o);
  if (chat == nullptr) client.Finish(false, nullptr, "no chat window with the receiver");
  // A text of a usual length, typed into the chat window and sent as the
  // send button sends it.
  const CString words = GBK("你好，这是一条用来测量聊天延迟的普通消息，请查收。");
  auto send = [&](int i) {
    CString text;
    text.Format("BENCH#%d %s", i, words.GetString());
    chat->GetInput().SetWindowText(text);
    g_board->sendCall[i] = NowNs();
    const bool sent = chat->SendTypedText();
    g_board->sendReturn[i] = NowNs();
    return sent;
  };
  PerfWindow perf;
  perf.Enable();
  bool ok = true;
  // One at a time: each text once the one before has shown.
  for (int i = 0; i < o.latencyCount && ok; ++i) {
    ok = send(i) && SpinUntil([i] { return g_board->shown.load() > static_cast<uint32_t>(i); }, 10000);
  }
  // Back to back, handling whatever the window is sent in between.
  for (int i = o.latencyCount; i < o.latencyCount + o.burstCount && ok; ++i) {
    ok = send(i);
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessage(&msg);
    }
  }
  perf.Disable();
  // The link stays up until the receiver has everything.
  const auto total = static_cast<uint32_t>(o.latencyCount + o.burstCount);
  const bool sent = ok;
  ok = PumpUntil([&] { return g_board->shown.load() >= total; }, kDeliveryLimitMs) && ok;
  PumpUntil([&] { return g_rowsWritten.load() >= static_cast<int>(total); }, 10000);
  // The floor, between the same two processes.
  const bool floor = RunFloor(*g_board, o.latencyCount, o.burstCount);
  client.Finish(ok && floor, chat,
                !sent    ? "a text was not sent or not shown in time"
                : !ok    ? "not every text shown"
                : !floor ? "the floor's messages did not all arrive"
                         : nullptr);
}

}  // namespace chat_bench
