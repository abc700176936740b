// The deal window bridge: the trading platform's modules and the pages of
// server notices open in the outside deal window (CDocketMsgWnd of
// Pellomar), which the main window makes through the library's factory and
// keeps one of at most: opening another first closes the old one. The
// window frees itself when closed; the main window only forgets it.
//
// A module opens from the platform-links panel (WM_OPEN_DEAL_WND: wParam
// the module's entry; lParam 0 when the window's selection box is set
// before the page loads). A server notice opens when the user opens it:
// its first message's attachment is the deal text, the page's address, the
// field separator and the direction (2 buying, anything else selling). A
// notice whose address is no http or https address opens nothing.
//
// The selection box's preselected text is field 1 of deal row 0 for
// "JqBUY" and of deal row 1 for "JqSALE" (empty when that row is missing or
// for any other module). Message boxes: CYarrickManage::ShowMessageBox.
//
// UI thread only.
#include <memory>

#include "client/main_window/main_wnd.h"
#include "client/panels/modules/jq_and_ozt_wnd.h"
#include "client/session/client_globals.h"
#include "outside/Pellomar/docket_msg_wnd.h"
#include "platform/process/process.h"
#include "platform/text/gbk.h"

namespace {

constexpr int kBuyingDirection = 2;

CString Preselected(const CString& moduleCode) {
  size_t wanted = 0;
  if (moduleCode == kModuleJqBuy) {
    wanted = 0;
  } else if (moduleCode == kModuleJqSale) {
    wanted = 1;
  } else {
    return CString();
  }
  SectionGuard hold(g_ContactListsLock);
  if (g_DealInfoRows.size() <= wanted) return CString();
  auto row = g_DealInfoRows.begin();
  std::advance(row, static_cast<long>(wanted));
  return *row != nullptr ? (*row)[1] : CString();
}

void ShowFailure(CWnd* owner, const char* text) { g_YarrickMgr.ShowMessageBox(text, 0, owner, true); }

// A new deal window for the business level, or null.
CDocketMsgWnd* MakeDealWnd() {
  CreateWnd factory;
  return factory.CreateDealWnd(g_BusinessLevel.load());
}

}  // namespace

CDocketMsgWnd* CMainWnd::GetDealWnd() const {
  return m_DealWnd.Get();
}

void CMainWnd::CloseDealWnd() {
  CDocketMsgWnd* wnd = GetDealWnd();
  m_DealWnd.Forget();
  if (wnd != nullptr) ::SendMessage(wnd->GetSafeHwnd(), WM_CLOSE, 0, 0);
}

void CMainWnd::KeepDealWnd(CDocketMsgWnd* wnd) {
  m_DealWnd.Keep(wnd);
}

LRESULT CMainWnd::OnOpenDealWnd(WPARAM wParam, LPARAM lParam) {
  const auto* module = reinterpret_cast<const CJqAndOztWnd::ModuleEntry*>(wParam);
  if (module == nullptr) return -1;
  if (!LoadDealInfo()) return -1;
  CloseDealWnd();
  bool noRows = false;
  {
    SectionGuard hold(g_ContactListsLock);
    noRows = g_DealInfoRows.empty();
  }
  if (noRows) {
    ShowFailure(this, GBK("创建交易窗口失败!"));
    return -1;
  }
  CDocketMsgWnd* wnd = MakeDealWnd();
  if (wnd == nullptr) {
    ShowFailure(this, GBK("创建交易窗口失败!"));
    return -1;
  }
  KeepDealWnd(wnd);
  wnd->SetParentWnd(this);
  wnd->SetSelfInfo(g_SelfInfo, &m_Received.unreadServerNotices, module->name);
  if (lParam != 0) {
    wnd->LoadSpecialWeb(module->urlTemplate, false);
  } else {
    wnd->InitCbx(Preselected(module->code), module->code);
    wnd->LoadSpecialWeb(module->urlTemplate, true);
  }
  wnd->ShowWindow(SW_SHOW);
  return 0;
}

void CMainWnd::OpenDealNotice(const define_by_wmk::MsgItemInfo& item) {
  if (item.messages.empty() || item.messages.front() == nullptr) return;
  // The item has left the queue: every deal text it holds is released here,
  // the first one once it has been read.
  const std::shared_ptr<CString> deal = m_Attachments.Take<CString>(item.messages.front()->extra);
  for (const auto& msg : item.messages) {
    if (msg != nullptr) m_Attachments.Take<CString>(msg->extra);
  }
  if (deal == nullptr) return;
  if (!LoadDealInfo()) return;
  const int separator = deal->Find(kFieldSeparator);
  const CString address = separator < 0 ? *deal : deal->Left(separator);
  const CString direction = separator < 0 ? CString() : deal->Mid(separator + kFieldSeparatorLength);
  // Only a web page opens; the notice is read all the same.
  if (!platform::process::IsWebAddress(address.str())) {
    m_Received.unreadServerNotices.fetch_sub(1);
    return;
  }
  CloseDealWnd();
  const CString code = define_by_wmk::AtoiText(direction) == kBuyingDirection ? kModuleJqBuy : kModuleJqSale;
  CDocketMsgWnd* wnd = MakeDealWnd();
  if (wnd == nullptr) {
    ShowFailure(this, GBK("创建交易窗口失败!"));
    return;
  }
  KeepDealWnd(wnd);
  wnd->SetParentWnd(this);
  wnd->InitCbx(Preselected(code), code);
  const CJqAndOztWnd* links = m_Panels.PlatformLinks();
  const CJqAndOztWnd::ModuleEntry* module = links != nullptr ? links->FindModuleByCode(code) : nullptr;
  // Without the module the window stays hidden.
  if (module == nullptr) return;
  wnd->SetSelfInfo(g_SelfInfo, &m_Received.unreadServerNotices, module->name);
  wnd->LoadHttpAddress(address);
  wnd->ShowWindow(SW_SHOW);
  m_Received.unreadServerNotices.fetch_sub(1);
}
