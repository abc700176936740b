/*
 * Shows the details of a trading page in a pop-up and hands the page's address to the desktop to
 * open. CreateDealWnd makes the window on the heap, and from then on it frees itself when
 * destroyed. The setters store what DrawWnd paints and record their calls in m_Calls. SetSelfInfo
 * must run before LoadSpecialWeb, which fills the address from the user values stored there. Both
 * loaders end in OpenPage, whose flags decide the status row.
 */
#include "outside/Pellomar/docket_msg_wnd.h"

#include <algorithm>
#include <cstring>

#include "outside/Nollivar/base64.h"
#include "outside/Pellomar/pellomar_url.h"
#include "platform/gdi/scoped_select.h"
#include "platform/process/process.h"
#include "platform/text/gbk.h"
#include "outside/Corbelin/palette/skin_palette.h"

namespace {

// While set, CreateDealWnd returns null without trying to make a window.
std::atomic<bool> g_failCreate{false};
// Counts only windows that own themselves: raised at the end of CreateDealWnd, lowered in the
// destructor.
std::atomic<int> g_liveWindows{0};

constexpr int kMargin = 14;
constexpr int kRow = 24;
using skin::docket::kLabel;
using skin::docket::kValue;
using skin::docket::kBoxFrame;
using skin::docket::kOpened;
using skin::docket::kRefused;
using skin::docket::kBand;

}  // namespace

CDocketMsgWnd::CDocketMsgWnd(CWnd* parent) : ZqBaseDlg(0, parent) {
  m_bMaxBox = FALSE;
  OnMessage(WM_CLOSE, [this](WPARAM, LPARAM) {
    DestroyWindow();
    return LRESULT{0};
  });
}

CDocketMsgWnd::~CDocketMsgWnd() {
  if (m_hWnd != nullptr) DestroyWindow();
  if (m_bOwnsItself) g_liveWindows.fetch_sub(1);
}

int CDocketMsgWnd::LiveCount() { return g_liveWindows.load(); }

void CDocketMsgWnd::PostNcDestroy() {
  // Nothing may touch the object after this, and a pointer from CreateDealWnd is dead once its
  // window is destroyed. An object without the flag is left to whoever holds it.
  if (m_bOwnsItself) delete this;
}

void CDocketMsgWnd::CloseWnd() { DestroyWindow(); }

// Writes the text as base64 in the form that URLs can carry: '-' and '_' replace '+' and '/', and
// the '=' padding is dropped, so "ab" becomes "YWI" instead of "YWI=". The buffer must hold
// kEncodeBuffer bytes. A longer token is cut to leave room for the terminating zero, and a null
// buffer is left alone.
void CDocketMsgWnd::DriectEncode(const CString& text, char* buffer) {
  if (buffer == nullptr) return;
  std::string token = CBase64::encode(text.GetString(), static_cast<size_t>(text.GetLength()));
  std::replace(token.begin(), token.end(), '+', '-');
  std::replace(token.begin(), token.end(), '/', '_');
  token.erase(std::remove(token.begin(), token.end(), '='), token.end());
  const size_t length = std::min(token.size(), static_cast<size_t>(kEncodeBuffer - 1));
  std::memcpy(buffer, token.data(), length);
  buffer[length] = '\0';
}

void CDocketMsgWnd::SetParentWnd(CWnd* mainWnd) {
  m_Calls.emplace_back("SetParentWnd");
  m_pMainWnd = mainWnd;
}

void CDocketMsgWnd::InitCbx(const CString& preselected, const CString& moduleCode) {
  m_Calls.emplace_back("InitCbx");
  m_strPreselected = preselected;
  m_strModuleCode = moduleCode;
  if (m_hWnd != nullptr) Invalidate();
}

void CDocketMsgWnd::SetSelfInfo(const define_by_wmk::UserSelfInfo& self, std::atomic<int>* openState,
                                const CString& moduleName) {
  m_Calls.emplace_back("SetSelfInfo");
  m_strUserId.Format("%lld", static_cast<long long>(self.userId));
  m_strEmployeeNumber = self.employeeNumber;
  CString joined;
  // The parts are joined without separators before encoding, so their order and format determine
  // the token.
  joined.Format("%s%s%lld", self.employeeNumber.GetString(), self.loginText13.GetString(),
                static_cast<long long>(self.companyId));
  char buffer[kEncodeBuffer] = {};
  DriectEncode(joined, buffer);
  m_strToken = buffer;
  // Keeps the pointer, not the number: DrawWnd reads the counter at each paint, so the counter
  // must outlive the window or be replaced first.
  m_pOpenState = openState;
  m_strModuleName = moduleName;
  // The caption needs an existing window, and OnInitDialog sets the plain one. Called before
  // creation, this would store the name but leave the caption without it.
  if (m_hWnd != nullptr) {
    SetWindowText(GBK("交易平台 - ") + moduleName);
    Invalidate();
  }
}

bool CDocketMsgWnd::LoadSpecialWeb(const CString& urlTemplate, bool withSelection) {
  m_Calls.emplace_back(withSelection ? "LoadSpecialWeb(cbx)" : "LoadSpecialWeb");
  return OpenPage(pellomar::FillUrlTemplate(urlTemplate, m_strUserId, m_strToken, m_strEmployeeNumber));
}

bool CDocketMsgWnd::LoadHttpAddress(const CString& address) {
  m_Calls.emplace_back("LoadHttpAddress");
  return OpenPage(address);
}

bool CDocketMsgWnd::OpenPage(const CString& address) {
  m_strAddress = address;
  // Set whatever the outcome, so that DrawWnd also reports an address that was refused or failed
  // to open.
  m_bLoaded = true;
  const std::string target(address.GetString(), static_cast<size_t>(address.GetLength()));
  // Anything but a web address is never handed on.
  m_bWebAddress = platform::process::IsWebAddress(target);
  // The && keeps a refused address from reaching OpenWithDesktop. The two flags together tell
  // DrawWnd apart three results: opened, a web address that did not open, and not a web address.
  m_bOpened = m_bWebAddress && platform::process::OpenWithDesktop(target);
  if (m_hWnd != nullptr) Invalidate();
  return m_bOpened;
}

BOOL CDocketMsgWnd::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  SetWindowText(GBK("交易平台"));
  const int x = std::max(0, (::GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2);
  const int y = std::max(0, (::GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2);
  MoveWindow(x, y, kWidth, kHeight);
  return TRUE;
}

void CDocketMsgWnd::DrawWnd(CDC& dc, const CRect& rect) {
  ScopedSelect use_font(dc, GetFont());
  const int oldMode = dc.SetBkMode(TRANSPARENT);
  const COLORREF oldColour = dc.GetTextColor();
  const UINT oneLine = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
  const int labelWidth = 70;
  int top = m_nCaptionHeight + 12;
  // Captures top by reference, and each call moves it down 30 pixels (kRow + 6), so the order of
  // the calls is the order on screen. The block for the selection box advances top by the same
  // step to stay in line.
  auto row = [&](const CString& label, const CString& value, COLORREF colour) {
    CRect labelRect(kMargin, top, kMargin + labelWidth, top + kRow);
    dc.SetTextColor(kLabel);
    dc.DrawText(label, &labelRect, oneLine);
    CRect valueRect(kMargin + labelWidth, top, rect.right - kMargin, top + kRow);
    dc.SetTextColor(colour);
    dc.DrawText(value, &valueRect, oneLine);
    top += kRow + 6;
  };
  CString module = m_strModuleName;
  if (!m_strModuleCode.IsEmpty()) module += " (" + m_strModuleCode + ")";
  row(GBK("模块："), module, kValue);
  // The selection box: a framed field with a drop-down arrow.
  {
    CRect labelRect(kMargin, top, kMargin + labelWidth, top + kRow);
    dc.SetTextColor(kLabel);
    dc.DrawText(GBK("分类："), &labelRect, oneLine);
    CRect box(kMargin + labelWidth, top + 1, kMargin + labelWidth + 220, top + kRow - 1);
    CBrush white(skin::kWhite);
    CBrush frame(kBoxFrame);
    dc.FillRect(&box, &white);
    dc.FrameRect(&box, &frame);
    // Stops 2 pixels short of the arrow field, so a long selection ends in an ellipsis instead of
    // running under it.
    CRect text(box.left + 4, box.top, box.right - 18, box.bottom);
    dc.SetTextColor(kValue);
    dc.DrawText(m_strPreselected.IsEmpty() ? CString(GBK("（全部）")) : m_strPreselected, &text, oneLine);
    CRect arrow(box.right - 16, box.top + 1, box.right - 1, box.bottom - 1);
    CBrush band(kBand);
    dc.FillRect(&arrow, &band);
    dc.DrawText("v", &arrow, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    top += kRow + 6;
  }
  row(GBK("页面："), m_strAddress, kValue);
  if (m_bLoaded) {
    const char* state = m_bOpened       ? GBK("已在浏览器中打开")
                        : m_bWebAddress ? GBK("无法启动浏览器")
                                        : GBK("地址不是 http/https 网页，未打开");
    row(GBK("状态："), CString(state), m_bOpened ? kOpened : kRefused);
  }
  // Without a counter from SetSelfInfo the row is left out.
  if (m_pOpenState != nullptr) {
    CString unread;
    unread.Format("%d", m_pOpenState->load());
    row(GBK("未读通知："), unread, kValue);
  }
  dc.SetTextColor(oldColour);
  dc.SetBkMode(oldMode);
}

CreateWnd::CreateWnd() = default;
CreateWnd::~CreateWnd() = default;

void CreateWnd::SetFailCreate(bool fail) { g_failCreate.store(fail); }

// Returns a window that the caller may use but must not delete, or null when it cannot be made.
// Ending it with DestroyWindow also frees it.
CDocketMsgWnd* CreateWnd::CreateDealWnd(int businessLevel) {
  if (g_failCreate.load()) return nullptr;
  auto* wnd = new CDocketMsgWnd(nullptr);
  wnd->m_nBusinessLevel = businessLevel;
  // The window is not yet marked as owning itself, so a failed Create leaves the object to the
  // delete here and the live count unchanged.
  if (!wnd->Create(0, nullptr)) {
    delete wnd;
    return nullptr;
  }
  // From here the window frees itself when it is destroyed.
  wnd->m_bOwnsItself = true;
  g_liveWindows.fetch_add(1);
  return wnd;
}
