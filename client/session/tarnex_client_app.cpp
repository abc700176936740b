/*
 * Runs the whole client from start to exit inside InitInstance. The shipped configuration and its
 * edition suffix come first, then the message and crash filters, then the sign-in databases, and
 * last the update server's address, which has to be stored before the splash window starts its
 * check. The splash result picks the ending: login dialog, server settings or plain exit. The
 * steps hand data on through globals, chiefly g_SelfInfo, g_DefaultServerIp and g_ProxyLogin, and
 * a query can only run after its database has been opened.
 */
#include "client/session/tarnex_client_app.h"

#include <cstring>
#include <vector>

#include "client/session/client_globals.h"
#include "client/session/server_set.h"
#include "client/session/tarnex_client_dlg.h"
#include "client/session/wait_for_update_wnd.h"
#include "outside/Fulbray/zq_msg_box.h"
#include "outside/Ostrel/modal_counter.h"
#include "platform/fs/fs.h"
#include "platform/net/winsock.h"
#include "platform/process/process.h"

namespace {

constexpr UINT kMsgFilterAdd = 1;
constexpr UINT kMsgFilterRemove = 2;
constexpr UINT kCopyGlobalData = 0x0049;

void ShowStartupFailed() {
  ZqMsgBox box(StartupFailedText(), 1, 0, 0, nullptr);
  box.DoModal();
}

}  // namespace

CString StartupFailedText() { return CString(GBK("启动应用程序失败, 可能缺少本地文件.")); }

void ResolveDefaultServer(const CString& host) {
  // A failed lookup leaves the global empty, so a later call tries again; a filled one ends the
  // call before Winsock is started.
  if (host.IsEmpty() || !g_DefaultServerIp.IsEmpty()) return;
  WSADATA data{};
  if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return;
  const hostent* entry = gethostbyname(host);
  // The address list ends with a null pointer, so a null first entry means the host has no
  // address.
  if (entry != nullptr && entry->h_addr_list != nullptr && entry->h_addr_list[0] != nullptr) {
    in_addr address{};
    std::memcpy(&address, entry->h_addr_list[0], sizeof address);
    g_DefaultServerIp = inet_ntoa(address);
  }
  // Pairs with the successful WSAStartup and is also reached when the lookup failed.
  WSACleanup();
}

LONG WINAPI CrashDumpFilter(EXCEPTION_POINTERS* pointers) {
  if (g_AccountLock != nullptr) {
    CloseHandle(g_AccountLock);
    g_AccountLock = nullptr;
  }
  HANDLE file = CreateFile("C:\\Test.dmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  MINIDUMP_EXCEPTION_INFORMATION info{GetCurrentThreadId(), pointers, TRUE};
  MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &info, nullptr, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  // The process then dies of its fault: a failure status, never 0.
  return EXCEPTION_EXECUTE_HANDLER;
}

CTarnexClientApp::CTarnexClientApp() : CWinApp(nullptr) {}

BOOL CTarnexClientApp::AllowWindowMessage(UINT message, BOOL allow) {
  HMODULE user32 = LoadLibrary("user32.dll");
  if (user32 == nullptr) return 0;
  using FilterFn = BOOL (*)(UINT, DWORD);
  auto filter = reinterpret_cast<FilterFn>(GetProcAddress(user32, "ChangeWindowMessageFilter"));
  BOOL result = 0;
  if (filter != nullptr) result = filter(message, allow ? kMsgFilterAdd : kMsgFilterRemove);
  FreeLibrary(user32);
  return result;
}

// The FALSE on every path makes MFC skip its own message loop, because the modal dialogs have run
// theirs by then.
BOOL CTarnexClientApp::InitInstance() {
  // 1. Controls, MFC, control containers, rich edit and OLE need nothing
  //    here; there is no registry to name a key in.
  // 2. and 3. The shipped configuration and its edition suffix.
  if (!OpenLocalDb("bossConfig.db")) {
    ShowStartupFailed();
    return FALSE;
  }
  {
    ManageDb front(g_BossTrailDb);
    if (!front.ExeOrders(SO_GetBossTrailNum, nullptr)) {
      ShowStartupFailed();
      return FALSE;
    }
    const auto* rows = static_cast<RecordSet*>(front.GetRecordSet());
    if (!rows->empty() && !rows->front().empty()) g_SelfInfo.editionSuffix = rows->front()[0];
  }
  // 4. and 5.
  AllowWindowMessage(WM_DROPFILES, TRUE);
  // Dropped files need both messages let through when the client runs at a higher integrity level
  // than the program they are dragged from.
  AllowWindowMessage(kCopyGlobalData, TRUE);
  SetUnhandledExceptionFilter(&CrashDumpFilter);
  // 6.
  OpenLocalDb("SaveLoginInfoDb.db");
  OpenLocalDb("fwqxxpzb.db");
  // 7. The update check goes to the default server's address.
  {
    ManageDb front(g_LogInfoDb);
    front.ExeOrders(SO_GetDn, nullptr);
    const RecordSet rows = *static_cast<RecordSet*>(front.GetRecordSet());
    if (!rows.empty() && rows.front().size() >= 2) {
      ResolveDefaultServer(rows.front()[0]);
      // Only a second column that reads as 0 lets the address be written; text that is no number
      // reads as 0 too.
      if (!g_DefaultServerIp.IsEmpty() && atoi(rows.front()[1].GetString()) == 0) {
        std::vector<CString> args = {g_DefaultServerIp};
        ManageDb server(g_ServerConfigDb);
        server.ExeOrders(SO_UpdateIpFD, &args);
      }
    }
  }
  // 8. The splash window and what its result asks for.
  int result = CWaitForUpdateWnd::kEnd;
  {
    // The inner block destroys the splash window before the login dialog is built.
    CWaitForUpdateWnd splash(nullptr);
    result = static_cast<int>(splash.DoModal());
  }
  if (result == CWaitForUpdateWnd::kGoOn) {
    CTarnexClientDlg dlg(nullptr);
    m_pMainWnd = &dlg;
    dlg.DoModal();
    // dlg lives on the stack, so the pointer is cleared before the object goes.
    m_pMainWnd = nullptr;
    return FALSE;
  }
  if (result == CWaitForUpdateWnd::kServerUnusable) {
    CYarrickManage helper;
    if (helper.ShowMessageBox(CString(GBK("连接服务器失败,是否重新设置服务器IP?")), 0, nullptr, false) ==
        IDCANCEL) {
      return FALSE;
    }
    ManageDb front(g_LogInfoDb);
    front.ExeOrders(SO_GetAllIp, nullptr);
    const RecordSet rows = *static_cast<RecordSet*>(front.GetRecordSet());
    if (!rows.empty() && rows.front().size() >= 5) {
      const RecordRow& row = rows.front();
      // An empty login type counts as the proxy choice, as "0" does; "1" selects the user's own
      // server.
      g_ProxyLogin = row[4].IsEmpty() || row[4] == "0";
      CServerSet settings(nullptr);
      settings.SetValues(row[0], row[1], row[2], row[3], row[4]);
      Ostrel::Instance()->IncModalNum();
      // The run ends after this dialog, so a new server takes effect at the next start.
      settings.DoModal();
      Ostrel::Instance()->DecModalNum();
    }
  }
  return FALSE;
}
