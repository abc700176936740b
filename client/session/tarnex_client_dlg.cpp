/*
 * Shows the login window and carries a sign-in from the remembered accounts to the session's login
 * thread. OnInitDialog starts the dispatcher, loads accounts and server row, and lays the window
 * out; picks, typing and check boxes then fill the three edits. A login command passes
 * PrepareLogin, which fills g_SelfInfo and takes the per-account lock, after which OnLogin hides
 * the dialog behind the waiting window and starts the thread. Session events come back as window
 * messages that RegisterHandlers has routed. m_Bosses owns the remembered records, while the
 * employee list is handed plain pointers to them.
 */
#include "client/session/tarnex_client_dlg.h"

#include <ctime>
#include <memory>
#include <utility>

#include "client/session/client_globals.h"
#include "client/session/main_wnd_session.h"
#include "protocol/reply_table.h"
#include "protocol/wire_text.h"
#include "client/session/server_set.h"
#include "outside/Corbelin/palette/skin_palette.h"
#include "outside/Ostrel/modal_counter.h"
#include "outside/Vindrel/skin_scroll.h"
#include "platform/gdi/scoped_select.h"
#include "platform/process/process.h"
#include "platform/settings.h"

using startup_ui::DluX;
using startup_ui::DluY;

const CRuntimeClass CTarnexClientDlg::classCTarnexClientDlg = {"CTarnexClientDlg",
                                                               &ZqBaseDlg::classZqBaseDlg};

namespace {

// The BOSS number of a remembered account's key (its text before "#").
CString KeyPart(const CString& key) {
  // The key "8001#1000" has its mark at index 4 and gives "8001"; a key without "#" comes back
  // whole.
  const int hash = key.Find('#');
  return hash >= 0 ? key.Left(hash) : key;
}

// Holds the function that OnClose ends the process with. Being a local static, it exists from the
// first call on, so SetProcessEnder can run before any dialog is built. The default uses
// TerminateProcess, which runs no destructors, so whatever must be shut down has to be finished
// before the ender is called.
std::function<void(int)>& ProcessEnder() {
  static std::function<void(int)> ender = [](int code) {
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  };
  return ender;
}


constexpr int kRowHeight = 22;
constexpr int kLabelHeight = 14;
constexpr int kLabelWidth = 50;
constexpr int kPictureBox = 110;
constexpr int kDefaultPictureWidth = 105;
constexpr int kDefaultPictureHeight = 99;

// Status value -> icon resource (index 1..4).
constexpr UINT kStatusIconIds[5] = {0, 672, 676, 675, 674};

}  // namespace

void CTarnexClientDlg::SetProcessEnder(std::function<void(int)> ender) {
  // An empty function puts the default back, so the holder is never empty and OnClose can call it
  // without a test.
  ProcessEnder() = ender ? std::move(ender) : [](int code) {
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  };
}

// ---- construction ---------------------------------------------------------------

void CTarnexClientDlg::DrawSelfCaption(CDC& dc, CRect& rect, HICON icon, int iconWidth, int iconHeight,
                                       const CString&, int textGap) {
  // The base gets an empty text and therefore no title to draw; the logo that DrawWnd paints at
  // the left of the caption takes its place. The title itself is still set as the window text.
  ZqBaseDlg::DrawSelfCaption(dc, rect, icon, iconWidth, iconHeight, CString(), textGap);
}

// No window exists yet, so only icons, links, session and handlers are prepared here; the controls
// follow in OnCreate. The links are made before m_Host is given their addresses, and the smart
// pointers of the dialog keep owning them.
CTarnexClientDlg::CTarnexClientDlg(CWnd* parent)
    : ZqBaseDlg(kTemplateId, parent),
      m_TypeAhead(*this, m_EmployeeEdt, m_PasswordEdt, m_EmployeeList, [this](const SavedAccount& account) {
        LoadRememberedPassword(account.key, account.employeeNumber);
      }) {
  SetCaptionHeight(29);
  m_crFrameOuter = skin::kLoginFrameOuter;
  m_crFrameInner = skin::kLoginFrameInner;
  m_crBk = skin::kWhite;
  m_crTitle = skin::kWhite;  // the caption's glyphs on its dark blue
  m_hScrollSkin = LoadScrollSkin();
  SetIcon(::LoadIcon(nullptr, MAKEINTRESOURCE(153)));
  m_hArrow = ::LoadIcon(nullptr, MAKEINTRESOURCE(677));
  m_hDefaultPicture = startup_ui::LoadProgramIcon("\\Image\\default.ico", kDefaultPictureWidth,
                                                  kDefaultPictureHeight);
  m_hLogo = startup_ui::LoadProgramIcon("\\Image\\mivo2013.ico", 80, 19);
  // Starts at 1 because entry 0 of the table is only a filler that lets the status value serve as
  // index: status 2 loads icon 676.
  for (int status = 1; status <= 4; ++status) {
    m_hStatusIcons[status] = ::LoadIcon(nullptr, MAKEINTRESOURCE(kStatusIconIds[status]));
  }
  m_pMainLink = CreateServerLink();
  m_pReportLink = CreateServerLink();
  m_Host.SetLinks(m_pMainLink.get(), m_pReportLink.get());
  m_pSession = CreateLoginSession();
  RegisterHandlers();
}

// Tears down in order of dependence. The links are closed first and the session goes while the
// link objects still exist; records, waiting window and account lock follow. The window is
// destroyed while the members its handlers use are still alive, and the scroll skin is freed last
// because the drop-down frames were made with it.
CTarnexClientDlg::~CTarnexClientDlg() {
  for (const auto& [id, key] : g_HotKeys) {
    (void)key;
    // A hot key can only be removed with the window handle it was registered with, which is the
    // main window's in RegisterHotKeys.
    if (MainWndSession* wnd = GetMainWnd(); wnd != nullptr) ::UnregisterHotKey(wnd->GetSafeHwnd(), id);
  }
  if (m_pMainLink) m_pMainLink->Close();
  if (m_pReportLink) m_pReportLink->Close();
  m_pSession.reset();
  FreeSavedAccounts();
  DropWaitingWnd();
  ReleaseAccountLock();
  if (GetSafeHwnd() != nullptr) DestroyWindow();
  FreeScrollSkin(m_hScrollSkin);
  m_hScrollSkin = nullptr;
}

// Called from the constructor, so the routes are in place before window creation and the first
// SetWindowText calls send their notifications.
void CTarnexClientDlg::RegisterHandlers() {
  OnCommandId(kLoginButton, &CTarnexClientDlg::OnLogin);
  OnCommandId(kBossButton, &CTarnexClientDlg::ToggleBossDropDown);
  OnCommandId(kEmployeeButton, &CTarnexClientDlg::ToggleEmployeeDropDown);
  // The check box flips itself (BS_AUTOCHECKBOX), so the command only has to close an open list.
  // SaveLoginInfo reads the state later.
  OnCommandId(kRememberCheck, &CTarnexClientDlg::HideDropDowns);
  OnCommandId(kAutoLoginCheck, &CTarnexClientDlg::OnAutoLoginCheck);
  // The numbers 1 to 4 are the status values that index m_hStatusIcons and are saved with the
  // account.
  OnCommandId(kStatusOnline, [this] { SetStatus(1); });
  OnCommandId(kStatusBusy, [this] { SetStatus(2); });
  OnCommandId(kStatusAway, [this] { SetStatus(3); });
  OnCommandId(kStatusInvisible, [this] { SetStatus(4); });
  OnControl(EN_SETFOCUS, kBossEdit, [this] { HideDropDowns(); });
  OnControl(EN_SETFOCUS, kEmployeeEdit, [this] { HideDropDowns(); });
  // Windows also sends EN_CHANGE when the program sets the text, so filling the edits from a saved
  // account reaches the type-ahead just as typing does.
  OnControl(EN_CHANGE, kEmployeeEdit, [this] { m_TypeAhead.OnEmployeeChange(); });
  OnControl(EN_CHANGE, kPasswordEdit, [this] { m_TypeAhead.OnPasswordChange(); });
  OnMessage(WM_QUERYDRAGICON, [this](WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(GetIcon()); });
  OnMessage(WM_COPYDATA, &CTarnexClientDlg::OnCopyData);
  OnMessage(WM_ACCOUNT_PICKED, &CTarnexClientDlg::OnAccountPicked);
  OnMessage(WM_ACCOUNT_FORGET, &CTarnexClientDlg::OnAccountForget);
  OnMessage(WM_TYPEAHEAD, [this](WPARAM text, LPARAM) { return m_TypeAhead.OnTypeAhead(text); });
  OnMessage(WM_LOGIN_CANCELLED, [this](WPARAM w, LPARAM) { return OnLoginCancelled(w); });
  OnMessage(WM_LOGIN_RESULT, [this](WPARAM w, LPARAM l) { return OnLoginResult(w, l); });
  OnMessage(WM_RECONNECT, [this](WPARAM, LPARAM) { return OnReconnect(); });
  // The main window takes the early queues while its window is created.
  OnMessage(WM_GET_PENDING_CHATS, [this](WPARAM, LPARAM) {
    // The message result is the address of the queue object, so the answer only has a meaning
    // inside this process.
    return reinterpret_cast<LRESULT>(&m_Dispatcher.Early().TakeEarlyChats());
  });
  OnMessage(WM_GET_PENDING_ITEMS, [this](WPARAM, LPARAM) {
    return reinterpret_cast<LRESULT>(&m_Dispatcher.Early().TakeEarlyGroupChats());
  });
}

int CTarnexClientDlg::OnCreate(LPCREATESTRUCT cs) {
  const int result = ZqBaseDlg::OnCreate(cs);
  // The result -1 makes Windows give up the window, so no child controls are created for it.
  if (result == -1) return result;
  CreateTemplateControls();
  return result;
}

// Builds the child windows in code. The order of creation is the tab order: BOSS number, employee
// number, password, the two check boxes, login button. The rectangles are placeholders, since
// OnSize places the controls once bitmaps and fonts are set.
void CTarnexClientDlg::CreateTemplateControls() {
  // This already sends WM_SIZE while no control exists; OnSize returns early in that case.
  SetWindowPos(nullptr, 0, 0, DluX(210), DluY(423), SWP_NOMOVE | SWP_NOZORDER);
  const DWORD edit = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;
  const CRect row(0, 0, 10, kRowHeight);  // laid out by OnSize
  m_BossEdt.CreateEx(0, "EDIT", "", edit, row, this, kBossEdit);
  m_EmployeeEdt.CreateEx(0, "EDIT", "", edit, row, this, kEmployeeEdit);
  m_PasswordEdt.CreateEx(0, "EDIT", "", edit | ES_PASSWORD, row, this, kPasswordEdit);
  m_RememberChk.CreateEx(0, "BUTTON", GBK("记住密码"), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
                         CRect(0, 0, 70, 16), this, kRememberCheck);
  m_AutoLoginChk.CreateEx(0, "BUTTON", GBK("自动登录"), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
                          CRect(0, 0, 70, 16), this, kAutoLoginCheck);
  m_LoginBtn.CreateEx(0, "BUTTON", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, CRect(0, 0, 120, 30),
                      this, kLoginButton);
  // The two arrow buttons carry no WS_TABSTOP, so Tab goes from edit to edit.
  m_BossBtn.CreateEx(0, "BUTTON", "", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(0, 0, 18, 18), this, kBossButton);
  m_EmployeeBtn.CreateEx(0, "BUTTON", "", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(0, 0, 18, 18), this,
                         kEmployeeButton);
  // Without WS_VISIBLE the lists start hidden. LBS_NOINTEGRALHEIGHT keeps the height that the
  // layout gives them instead of cutting it to whole rows.
  const DWORD list = WS_CHILD | LBS_NOTIFY | LBS_OWNERDRAWVARIABLE | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT;
  m_BossList.CreateEx(0, "LISTBOX", "", list, CRect(0, 0, 10, 10), this, kBossList);
  m_EmployeeList.CreateEx(0, "LISTBOX", "", list, CRect(0, 0, 10, 10), this, kEmployeeList);
  m_NetSetStatic.Create(GBK("网络设置"), WS_VISIBLE, CRect(0, 0, 50, 14), this, kNetSettings);
  m_ForgetStatic.Create(GBK("忘记密码"), 0, CRect(0, 0, 50, 14), this, kForgetPassword);
  m_SepStatic.Create("|", 0, CRect(0, 0, 6, 14), this, kSeparator);
  m_RegisterStatic.Create(GBK("免费注册BOSS号"), WS_VISIBLE | startup_ui::SS_CENTER, CRect(0, 0, 100, 14), this,
                          kRegister);
}

void CTarnexClientDlg::DoDataExchange(CDataExchange* dx) { ZqBaseDlg::DoDataExchange(dx); }

// The order matters. The dispatcher runs before ReportUpdate, whose link delivers to that thread.
// InitAccounts comes before ReportUpdate, which needs the server row, and before the auto-login
// test, which needs the check box it sets. The layout comes after the button bitmaps because it
// takes sizes from them.
BOOL CTarnexClientDlg::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  // Step 1: the drop-downs in their scroll-bar frames.
  m_BossDropDown.SetFrame(SkinWndScroll(&m_BossList, GetScrollSkin()));
  m_EmployeeDropDown.SetFrame(SkinWndScroll(&m_EmployeeList, GetScrollSkin()));
  // Step 2: the controls.
  g_LoginStatus = 1;
  m_BossDropDown.Show(false);
  m_EmployeeDropDown.Show(false);
  m_BossList.SetParentDlg(this);
  m_EmployeeList.SetParentDlg(this);
  m_BossList.SetLogoFlg(false);
  m_EmployeeList.SetLogoFlg(true);
  m_BossBtn.SetBtnBmp(364, 365, 365, 0);
  m_EmployeeBtn.SetBtnBmp(364, 365, 365, 0);
  m_LoginBtn.SetBtnBmp(671, 804, 673, 0);
  m_LoginBtn.SetWindowText(GBK("登 录"));
  m_EditFont.CreateFont(14, 0, 0, 0, FW_MEDIUM, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, GBK("宋体"));
  // The seventh argument turns underlining on, which makes the registration text look like a link.
  m_LinkFont.CreateFont(12, 0, 0, 0, FW_MEDIUM, 0, 1, 0, GB2312_CHARSET, 0, 0, 0, 0, GBK("宋体"));
  for (ZqEdt* edit : {&m_BossEdt, &m_EmployeeEdt, &m_PasswordEdt}) {
    edit->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(m_EditFont)), 0);
  }
  m_RegisterStatic.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(m_LinkFont)), 0);
  for (CWnd* label : std::vector<CWnd*>{&m_NetSetStatic, &m_RememberChk, &m_AutoLoginChk}) {
    label->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(GetFont())), 0);
  }
  // Steps 3 and 4: the receive-dispatch thread (its events exist with it).
  if (m_pSession) m_pSession->StartDispatcher(m_Host);
  // Steps 5 to 7.
  InitAccounts();
  ReportUpdate();
  m_strTitle = TitleForEdition(g_SelfInfo.editionSuffix);
  SetWindowText(m_strTitle);
  // Steps 8 and 9.
  CRect client;
  GetClientRect(&client);
  // Sent by hand because the WM_SIZE from creation came before the controls, bitmaps and drop-down
  // frames were there.
  SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.Width(), client.Height()));
  // The timer leaves half a second before the automatic login; OnTimer waits longer if the window
  // is not visible by then.
  if (m_AutoLoginChk.GetCheck() == BST_CHECKED) SetTimer(kAutoLoginTimer, 500);
  SetTimer(kTypeAheadTimer, 10);
  return FALSE;  // the focus is on the BOSS edit
}

CString CTarnexClientDlg::TitleForEdition(const CString& suffix) {
  if (suffix == "#1000") return CString("VantreSundal2013");
  if (suffix == "#9000") return CString("VantreMivo2013");
  // Every other suffix ends here, including the empty one left when the configuration gave none.
  // The comparison is with the whole suffix, "#" included.
  return CString(GBK("VantreMivo2013(政府版)"));
}

CString CTarnexClientDlg::RegisterPageUrl() {
  return CString(platform::settings::Value("register_page_url", "http://www.vantre.com/register.aspx").c_str());
}

// Sees the keys before the focused control does, so both rules hold wherever the focus is. Escape
// is swallowed, because the dialog default would treat it as Cancel and close the window. Enter
// posts the login command, which runs after this key message has been dealt with, and the key
// itself still goes on to the base class.
BOOL CTarnexClientDlg::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN) {
    if (msg->wParam == VK_ESCAPE) return TRUE;
    if (msg->wParam == VK_RETURN) PostMessage(WM_COMMAND, MAKEWPARAM(kLoginButton, BN_CLICKED), 0);
  }
  return ZqBaseDlg::PreTranslateMessage(msg);
}

// ---- timers, type-ahead ----------------------------------------------------------

void CTarnexClientDlg::OnTimer(UINT_PTR id) {
  if (id == kAutoLoginTimer) {
    // A tick that finds the window hidden leaves the timer running, so the test repeats every 500
    // ms until the window shows.
    if (IsWindowVisible()) {
      // Stopped before the command is sent: the login can open a message box, whose own message
      // loop would otherwise deliver the next tick and start a second login.
      KillTimer(kAutoLoginTimer);
      SendMessage(WM_COMMAND, MAKEWPARAM(kLoginButton, BN_CLICKED), 0);
    }
    return;
  }
  if (id == kTypeAheadTimer) {
    m_TypeAhead.Poll();
    return;
  }
  ZqBaseDlg::OnTimer(id);
}




// ---- drop-downs ------------------------------------------------------------------



void CTarnexClientDlg::HideDropDowns() {
  // An open BOSS list lies over the rows below it, so their controls were hidden when it opened
  // and have to come back with its closing. The password edit is hidden by either list and is
  // therefore shown in any case.
  if (m_BossDropDown.IsVisible()) {
    m_BossDropDown.Show(false);
    m_EmployeeEdt.ShowWindow(SW_SHOW);
    m_EmployeeBtn.ShowWindow(SW_SHOW);
  }
  if (m_EmployeeDropDown.IsVisible()) m_EmployeeDropDown.Show(false);
  m_PasswordEdt.ShowWindow(SW_SHOW);
}

void CTarnexClientDlg::ToggleBossDropDown() {
  // Only one list may be open at a time, since both use the space over the password row.
  m_EmployeeDropDown.Show(false);
  if (m_BossDropDown.IsVisible()) {
    m_BossDropDown.Show(false);
    m_EmployeeEdt.ShowWindow(SW_SHOW);
    m_EmployeeBtn.ShowWindow(SW_SHOW);
    m_PasswordEdt.ShowWindow(SW_SHOW);
  } else if (m_BossList.GetCount() > 0) {
    // Reached only with at least one entry; an empty list would hide the controls below and offer
    // nothing to pick.
    m_BossDropDown.Show(true);
    m_EmployeeEdt.ShowWindow(SW_HIDE);
    m_EmployeeBtn.ShowWindow(SW_HIDE);
    m_PasswordEdt.ShowWindow(SW_HIDE);
  }
  // The frame's rectangle comes in screen coordinates, while InvalidateRect wants client ones. The
  // two extra pixels on each side take in the border around the list.
  CRect area;
  m_BossDropDown.Frame()->GetWindowRect(&area);
  ScreenToClient(&area);
  area.InflateRect(2, 2);
  InvalidateRect(&area);
}

// Fills the employee list anew at each opening, from the BOSS number that stands in the edit at
// that moment. The suffix has to be added because the saved keys contain it: "8001" is looked up
// as "8001#1000". A number with no saved accounts leaves the list empty and closed.
void CTarnexClientDlg::ToggleEmployeeDropDown() {
  if (m_EmployeeDropDown.IsVisible()) {
    m_EmployeeDropDown.Show(false);
    m_PasswordEdt.ShowWindow(SW_SHOW);
    return;
  }
  m_EmployeeList.DeleteUserAccountMem();
  m_EmployeeList.ResetContent();
  CString boss;
  m_BossEdt.GetWindowText(boss);
  const CString key = boss + g_SelfInfo.editionSuffix;
  for (SavedBoss* saved : m_Bosses) {
    if (saved->key != key) continue;
    // The list receives the record's own address, which OnAccountPicked and OnAccountForget get
    // back as their message parameter. The record stays the property of m_Bosses.
    for (SavedAccount* account : saved->accounts) m_EmployeeList.InsertItem(account);
  }
  if (m_EmployeeList.GetCount() > 0) {
    m_EmployeeDropDown.Show(true);
    m_PasswordEdt.ShowWindow(SW_HIDE);
  }
}

void CTarnexClientDlg::OnAutoLoginCheck() {
  HideDropDowns();
  if (m_AutoLoginChk.GetCheck() == BST_CHECKED) {
    g_SysSetInfo.autoLogin = 1;
    // An automatic login needs a stored password, so it switches remembering on as well. Switching
    // it off again leaves the remember box as it is.
    m_RememberChk.SetCheck(BST_CHECKED);
  } else {
    g_SysSetInfo.autoLogin = 0;
  }
}

void CTarnexClientDlg::SetStatus(int status) {
  g_LoginStatus = status;
  RepaintStatusBox();
}

void CTarnexClientDlg::RepaintStatusBox() {
  // Without a window there is nothing to repaint, and the next DrawWnd reads g_LoginStatus anyway.
  if (GetSafeHwnd() == nullptr) return;
  CRect area = m_rcStatus;
  area.InflateRect(2, 2);
  InvalidateRect(&area);
}

// ---- mouse ---------------------------------------------------------------------------

void CTarnexClientDlg::OnLButtonDown(UINT flags, CPoint point) {
  // The link texts are static controls without SS_NOTIFY, so Windows passes clicks on them to the
  // dialog, and they are recognised here by their rectangles from OnSize. Open lists are closed
  // first, together with showing the controls they covered; then come the links and the status
  // box. A click that hits none of these goes to the base class.
  if (!m_rcBossArea.PtInRect(point) && m_BossDropDown.IsVisible()) {
    m_BossDropDown.Show(false);
    m_EmployeeBtn.ShowWindow(SW_SHOW);
    m_EmployeeEdt.ShowWindow(SW_SHOW);
  }
  if (!m_rcEmployeeArea.PtInRect(point)) {
    m_BossDropDown.Show(false);
    m_EmployeeDropDown.Show(false);
    m_PasswordEdt.ShowWindow(SW_SHOW);
    m_EmployeeEdt.ShowWindow(SW_SHOW);
  }
  if (m_rcNetSet.PtInRect(point)) {
    OpenServerSettings();
    return;
  }
  if (m_rcRegister.PtInRect(point)) {
    ShellExecute(m_hWnd, "open", RegisterPageUrl(), nullptr, nullptr, SW_SHOWMAXIMIZED);
    return;
  }
  if (m_rcForget.PtInRect(point) && m_ForgetStatic.IsWindowVisible()) return;
  if (!m_rcStatus.PtInRect(point)) {
    ZqBaseDlg::OnLButtonDown(flags, point);
    return;
  }
  OpenStatusMenu();
}

void CTarnexClientDlg::OpenStatusMenu() {
  ZqMnu menu;
  // Menu resource 166.
  menu.LoadMenu({{kStatusOnline, CString(GBK("我在线上"))},
                 {kStatusBusy, CString(GBK("忙碌"))},
                 {kStatusAway, CString(GBK("离开"))},
                 {kStatusInvisible, CString(GBK("隐身"))},
                 {kMenuSystem, CString(GBK("系统设置"))},
                 {kMenuPersonal, CString(GBK("个人资料设置"))}});
  // The two settings entries are taken out before the menu is shown, which leaves the four status
  // values.
  menu.DeleteMenu(kMenuSystem, MF_BYCOMMAND);
  menu.DeleteMenu(kMenuPersonal, MF_BYCOMMAND);
  if (!m_StatusImages.Create(16, 15)) {
    CYarrickManage helper;
    helper.ShowMessageBox(CString(GBK("创建员工列表失败")), 0, this, true);
  }
  // The ids are listed in another order than in the menu, with invisible before away, because each
  // id is paired with a picture by its position.
  menu.LoadToolBar(169, {kStatusOnline, kStatusBusy, kStatusInvisible, kStatusAway}, &m_StatusImages);
  // The menu opens one pixel below the status box. TrackPopupMenu wants screen coordinates, hence
  // the conversion. The choice arrives as a WM_COMMAND and ends in SetStatus.
  CPoint at(m_rcStatus.left, m_rcStatus.bottom + 1);
  ClientToScreen(&at);
  menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_LEFTBUTTON, at.x, at.y, this);
}

void CTarnexClientDlg::OnMouseMove(UINT flags, CPoint point) {
  // The hover frame is left alone while a list is open, as the list may lie over the status box.
  if (!m_BossDropDown.IsVisible() && !m_EmployeeDropDown.IsVisible()) {
    const bool hover = m_rcStatus.PtInRect(point) != FALSE;
    // Repaints only when the pointer enters or leaves the box; otherwise each mouse move would
    // cause a repaint.
    if (hover != m_bStatusHover) {
      m_bStatusHover = hover;
      RepaintStatusBox();
    }
  }
  ZqBaseDlg::OnMouseMove(flags, point);
}

HBRUSH CTarnexClientDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  HBRUSH brush = ZqBaseDlg::OnCtlColor(dc, wnd, ctlColor);
  // Check boxes ask for their colours with CTLCOLOR_STATIC too, so this text colour reaches them
  // as well as the labels.
  if (ctlColor == CTLCOLOR_STATIC && dc != nullptr) {
    dc->SetTextColor(skin::kLoginText);
    if (wnd != nullptr && wnd->GetDlgCtrlID() == kRegister) {
      dc->SetTextColor(m_crLink);
      dc->SetBkMode(TRANSPARENT);
      // The hollow brush and the transparent text mode let the dialog's colour gradient show
      // behind the link.
      return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    }
  }
  return brush;
}

// ---- layout and painting ------------------------------------------------------------

void CTarnexClientDlg::OnSize(UINT type, int cx, int cy) {
  ZqBaseDlg::OnSize(type, cx, cy);
  // m_NetSetStatic is created after the edits, buttons and lists, so its handle tells that these
  // can be moved.
  if (m_NetSetStatic.GetSafeHwnd() == nullptr) return;
  CRect client;
  GetClientRect(&client);
  // All positions follow from this rectangle. A client width of 316 becomes 2 to 314: the picture
  // box starts at (316 - 110) / 2 = 103 and the rows run from 55 to 259. The first label is at 85
  // + 110 + 25 = 220 and its row at 240 to 262; each further row lies 48 lower, so the password
  // row ends at 358.
  client.DeflateRect(2, 2);
  const int left = 55;
  const int right = client.right - 55;
  // 1. The picture box.
  m_rcPicture = CRect((client.left + client.right - kPictureBox) / 2, 85, 0, 0);
  m_rcPicture.right = m_rcPicture.left + kPictureBox;
  m_rcPicture.bottom = 85 + kPictureBox;
  // 2. The three rows under their labels.
  int y = m_rcPicture.bottom + 25;
  // Label, row, edit and button arrays share one index: 0 for the BOSS number, 1 for the employee
  // number, 2 for the password, which has no button.
  CRect* labels[] = {&m_rcBossLabel, &m_rcEmployeeLabel, &m_rcPasswordLabel};
  CRect* rows[] = {&m_rcBossArea, &m_rcEmployeeArea, &m_rcPasswordArea};
  for (int i = 0; i < 3; ++i) {
    *labels[i] = CRect(left, y, left + kLabelWidth, y + kLabelHeight);
    y += kLabelHeight + 6;
    *rows[i] = CRect(left, y, right, y + kRowHeight);
    y += kRowHeight + 6;
  }
  // A bitmap that gave no size is replaced by 18 by 18, so the button never shrinks to nothing.
  const CSize arrow = m_BossBtn.GetBmpSize().cx > 0 ? m_BossBtn.GetBmpSize() : CSize(18, 18);
  ZqBtimapBtn* buttons[] = {&m_BossBtn, &m_EmployeeBtn};
  ZqEdt* edits[] = {&m_BossEdt, &m_EmployeeEdt, &m_PasswordEdt};
  for (int i = 0; i < 3; ++i) {
    CRect area = *rows[i];
    area.DeflateRect(1, 1);
    if (i < 2) {
      // With a row from 55 to 259 and an 18 pixel arrow the button starts at 259 - 2 - 18 = 239,
      // and the edit ends at that same 239.
      const int bx = rows[i]->right - 2 - arrow.cx;
      buttons[i]->MoveWindow(bx, rows[i]->top + 2, arrow.cx, arrow.cy);
      area.right = bx;
    }
    edits[i]->MoveWindow(&area);
    // Done after the move, because the centring depends on the new height of the edit.
    SetEditVerticalCenter(*edits[i]);
  }
  // 3. The status label and box.
  const int status_top = m_rcPasswordArea.bottom + 12;
  // With the password row ending at 358 the label starts at 370, and the status box covers 368 to
  // 388. The box begins six pixels inside the label's right edge.
  m_rcStatusLabel = CRect(left, status_top, left + kLabelWidth - 12, status_top + kRowHeight);
  m_rcStatus = CRect(m_rcStatusLabel.right - 6, status_top - 2, m_rcStatusLabel.right - 6 + 50, status_top - 2 + 20);
  // 4. The check boxes.
  const int checks_top = m_rcStatus.bottom + 12;
  m_RememberChk.MoveWindow(left, checks_top, 75, 16);
  m_AutoLoginChk.MoveWindow(left + 75 + 20, checks_top, 75, 16);
  // 5. The login button and the registration link.
  const CSize login = m_LoginBtn.GetBmpSize().cx > 0 ? m_LoginBtn.GetBmpSize() : CSize(120, 30);
  const int login_top = m_rcStatus.bottom + 60;
  m_LoginBtn.MoveWindow((client.left + client.right - login.cx) / 2, login_top, login.cx, login.cy);
  m_rcRegister = CRect((client.left + client.right - 100) / 2, login_top + login.cy + 15, 0, 0);
  m_rcRegister.right = m_rcRegister.left + 100;
  m_rcRegister.bottom = m_rcRegister.top + 14;
  m_RegisterStatic.MoveWindow(&m_rcRegister);
  // 6. "网络设置" at the lower right.
  m_rcNetSet = CRect(client.right - 60, client.bottom - 12 - 14, client.right - 10, client.bottom - 12);
  m_NetSetStatic.MoveWindow(&m_rcNetSet);
  m_rcForget = CRect(m_rcPasswordArea.right + 2, m_rcPasswordArea.top, m_rcPasswordArea.right + 52,
                     m_rcPasswordArea.bottom);
  m_ForgetStatic.MoveWindow(&m_rcForget);
  // 7. The drop-downs under their rows.
  for (int i = 0; i < 2; ++i) {
    CWnd* frame = (i == 0 ? m_BossDropDown : m_EmployeeDropDown).Frame();
    // The list has no frame until OnInitDialog has wrapped it; the frame is what has to move,
    // since the list sits inside it.
    if (frame == nullptr) continue;
    // The frame is 6 * 22 = 132 pixels high and starts 4 below its row. The next row begins 26
    // below and the one after it 74 below, so an open BOSS list covers both, which is why their
    // controls are hidden meanwhile.
    frame->MoveWindow(rows[i]->left, rows[i]->bottom + 4, rows[i]->Width(), 6 * kRowHeight);
  }
  Invalidate();
}

void CTarnexClientDlg::DrawWnd(CDC& dc, const CRect& rect) {
  // The background is split 210 pixels down. The upper gradient ends in the colour the lower one
  // starts with, so no seam shows.
  CRect band(rect.left, rect.top, rect.right, rect.top + 210);
  DrawGraduallyChangeBk(dc, band, skin::kLoginBandTop, skin::kLoginBandBottom, true);
  CRect rest(rect.left, rect.top + 210, rect.right, rect.bottom);
  DrawGraduallyChangeBk(dc, rest, skin::kLoginBandBottom, skin::kLoginLowerBottom, true);
  if (m_hLogo != nullptr) ::DrawIconEx(dc.GetSafeHdc(), 12, 5, m_hLogo, 80, 19, 0, nullptr, 0);
  if (m_hDefaultPicture != nullptr) {
    ::DrawIconEx(dc.GetSafeHdc(), (rect.Width() - kDefaultPictureWidth) / 2, 85, m_hDefaultPicture,
                 kDefaultPictureWidth, kDefaultPictureHeight, 0, nullptr, 0);
  }
  // Paints the white fields and their borders behind the edits. OnSize makes each edit one pixel
  // smaller on every side, so the border stays visible around it.
  for (CRect* area : {&m_rcBossArea, &m_rcEmployeeArea, &m_rcPasswordArea}) {
    dc.FillSolidRect(area, skin::kWhite);
    DrawEditRectangle(dc, *area, skin::kLoginEditFrame);
  }
  // Icons exist for 1 to 4 only, while a saved status can be another number, such as 5, which
  // LoadSavedAccounts lets through. Such a value is drawn as 1 and keeps the array index in range;
  // g_LoginStatus itself is not changed.
  const int status = g_LoginStatus >= 1 && g_LoginStatus <= 4 ? g_LoginStatus : 1;
  if (m_hStatusIcons[status] != nullptr) {
    ::DrawIconEx(dc.GetSafeHdc(), m_rcStatus.left + 5, m_rcStatus.top + 3, m_hStatusIcons[status], 14, 16, 0,
                 nullptr, 0);
  }
  if (m_hArrow != nullptr) {
    ::DrawIconEx(dc.GetSafeHdc(), m_rcStatus.left + 29, m_rcStatus.top + 7, m_hArrow, 9, 8, 0, nullptr, 0);
  }
  if (m_bStatusHover) {
    CRect box = m_rcStatus;
    DrawRectangle(dc, box, skin::kLoginBoxOuter, skin::kLoginBoxInner, false);
  }
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(skin::kLoginText);
  // Selects the dialog font for the labels and puts the earlier one back at the end of the method,
  // so the device context is left as it came.
  ScopedSelect use_font(dc, GetFont());
  DrawLeftVcenter(dc, m_rcBossLabel, CString(GBK("BOSS号：")));
  DrawLeftVcenter(dc, m_rcEmployeeLabel, CString(GBK("员工号：")));
  DrawLeftVcenter(dc, m_rcPasswordLabel, CString(GBK("密  码：")));
  CRect status_label = m_rcStatusLabel;
  dc.DrawText(CString(GBK("状态：")), &status_label, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
}

// ---- WM_COPYDATA and WM_CLOSE ------------------------------------------------------

CString CTarnexClientDlg::AccountLockName() {
  // After PrepareLogin the account already contains the edition suffix: "8001#1000" and employee
  // "12" give "8001#1000?12". The lock and the WM_COPYDATA comparison must build the name in the
  // same way, so both take it from here.
  return g_SelfInfo.account + "?" + g_SelfInfo.employeeNumber;
}

// Answers another process that asks whether this one works with a given account: 1 when the text
// equals the lock name, else 0.
LRESULT CTarnexClientDlg::OnCopyData(WPARAM, LPARAM data) {
  const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(data);
  if (copy == nullptr || copy->lpData == nullptr) return 0;
  // The sender's text need not end with a zero byte, so cbData limits how far it is read.
  const CString text(std::string(static_cast<const char*>(copy->lpData),
                                 strnlen(static_cast<const char*>(copy->lpData), copy->cbData)));
  return text == AccountLockName() ? 1 : 0;
}

void CTarnexClientDlg::OnClose() {
  // The session sets its quit event first.
  if (m_pSession) m_pSession->Shutdown(m_Host);
  // A main window still held in the early queue has no other owner at this point. Taking it out
  // passes it to this method, which destroys the window first and then the object.
  if (MainWndSession* wnd = m_Dispatcher.Early().TakeMainWnd(); wnd != nullptr) {
    if (wnd->GetSafeHwnd() != nullptr) wnd->DestroyWindow();
    delete wnd;
  }
  ProcessEnder()(0);
}

// ---- sign-in --------------------------------------------------------------------------

CLoginWaiting* CTarnexClientDlg::MakeWaitingWnd(const CRect& place) {
  // Replaces an earlier waiting window and returns the new one, which m_pWaiting goes on owning. A
  // null result means the window could not be created and nothing is left behind. The host learns
  // the handle only after the creation has succeeded.
  DropWaitingWnd();
  m_pWaiting = std::make_unique<CLoginWaiting>();
  m_pWaiting->SetTitle(m_strTitle);
  m_pWaiting->SetWndRect(place);
  if (!m_pWaiting->Create(this)) {
    m_pWaiting.reset();
    return nullptr;
  }
  m_pWaiting->MoveWindow(&place);
  m_Host.SetWaitingWindow(m_pWaiting->GetSafeHwnd());
  return m_pWaiting.get();
}

void CTarnexClientDlg::DropWaitingWnd() {
  // The host forgets the handle before the window is destroyed, so it is not left holding a dead
  // one.
  m_Host.SetWaitingWindow(nullptr);
  if (m_pWaiting != nullptr && m_pWaiting->GetSafeHwnd() != nullptr) m_pWaiting->DestroyWindow();
  m_pWaiting.reset();
}

void CTarnexClientDlg::ReleaseAccountLock() {
  if (g_AccountLock != nullptr) {
    // Closing the last handle makes the system drop the named object, and the account can then be
    // used again on this machine. The null afterwards makes repeated calls harmless.
    CloseHandle(g_AccountLock);
    g_AccountLock = nullptr;
  }
}

// Checks the typed values and takes the per-account lock. On true, g_SelfInfo holds both numbers,
// the account with its suffix, and g_AccountLock is held. On false the person has seen a message
// and no login has been started, although g_SelfInfo may already hold the new text. Each refusal
// also stops the auto-login timer, which may still be waiting when the button was clicked by hand.
bool CTarnexClientDlg::PrepareLogin() {
  if (m_pSession) m_pSession->ClearPreviousAttempt(m_Host);
  // Read afresh from the edit on each attempt, so the suffix added below cannot pile up over
  // several attempts.
  m_BossEdt.GetWindowText(g_SelfInfo.account);
  m_EmployeeEdt.GetWindowText(g_SelfInfo.employeeNumber);
  CYarrickManage helper;
  if (g_SelfInfo.account.IsEmpty()) {
    KillTimer(kAutoLoginTimer);
    helper.ShowMessageBox(CString(GBK("BOSS号为空!")), 0, this, true);
    return false;
  }
  if (g_SelfInfo.employeeNumber.IsEmpty()) {
    KillTimer(kAutoLoginTimer);
    helper.ShowMessageBox(CString(GBK("BOSS员工号空!")), 0, this, true);
    return false;
  }
  // Added only after the test for an empty number: with the suffix in front of that test, an empty
  // field would pass as "#1000".
  g_SelfInfo.account += g_SelfInfo.editionSuffix;
  CString password;
  m_PasswordEdt.GetWindowText(password);
  if (password.IsEmpty()) {
    KillTimer(kAutoLoginTimer);
    helper.ShowMessageBox(CString(GBK("密码为空!")), 0, this, true);
    return false;
  }
  // The three are fields of the login: one that holds a mark of the wire
  // is refused before anything is sent, and stays in its field.
  const std::pair<const CString*, const char*> typed[] = {
      {&g_SelfInfo.account, GBK("BOSS号")}, {&g_SelfInfo.employeeNumber, GBK("BOSS员工号")}, {&password, GBK("密码")}};
  for (const auto& [text, what] : typed) {
    if (wire_text::FindWireMark(*text).IsEmpty()) continue;
    KillTimer(kAutoLoginTimer);
    helper.ShowMessageBox(wire_text::RefusalText(what), 0, this, true);
    return false;
  }
  // INVALID_HANDLE_VALUE asks for memory backed by the paging file. The 256 bytes are not used
  // here; what counts is the object's name, which exists as long as a process keeps a handle to
  // it.
  HANDLE lock = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 256, AccountLockName());
  // For a name already in use the call still returns a valid handle, and only the last error tells
  // the difference. It has to be read before any other system call can overwrite it.
  if (lock != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
    // This handle refers to the other holder's object; kept open, it would hold the name even
    // after that holder has ended.
    CloseHandle(lock);
    g_AccountLock = nullptr;
    KillTimer(kAutoLoginTimer);
    helper.ShowMessageBox(CString(GBK("该账号已经在本机登录!")), 0, this, true);
    return false;
  }
  if (lock == nullptr) {
    KillTimer(kAutoLoginTimer);
    helper.ShowMessageBox(CString(GBK("登录失败!")), 16, this, true);
    return false;
  }
  g_AccountLock = lock;
  return true;
}

void CTarnexClientDlg::OnLogin() {
  if (!PrepareLogin()) return;
  CRect place;
  GetWindowRect(&place);
  // A waiting window left from an earlier attempt is reused and only moved over the dialog's
  // present place.
  if (m_pWaiting != nullptr && m_pWaiting->GetSafeHwnd() != nullptr) {
    m_pWaiting->MoveWindow(&place);
  } else if (MakeWaitingWnd(place) == nullptr) {
    // With the lock kept, the next attempt would find its own name in use and be refused as
    // already signed in.
    ReleaseAccountLock();
    return;
  }
  // The dialog is hidden and not ended, because its modal loop has to go on delivering the login
  // messages.
  ShowWindow(SW_HIDE);
  m_pWaiting->ShowWindow(SW_SHOW);
  if (m_pWaiting->GetFlash().GetSafeHwnd() != nullptr) m_pWaiting->GetFlash().Play();
  // What the person typed goes to the session once, read here.
  LoginInput input;
  m_PasswordEdt.GetWindowText(input.password);
  GetLookupServer(input.lookupAddress, input.lookupPort);
  if (m_pSession) m_pSession->StartLoginThread(m_Host, input);
}

void CTarnexClientDlg::GetLookupServer(CString& address, CString& port) const {
  // g_ProxyLogin decides at the moment of the call, so a choice changed in the settings dialog
  // counts from the next login on. Both strings are empty if no server row was loaded.
  if (g_ProxyLogin) {
    address = m_ServerRow.proxyAddress;
    port = m_ServerRow.proxyPort;
  } else {
    address = m_ServerRow.ownAddress;
    port = m_ServerRow.ownPort;
  }
}

void CTarnexClientDlg::OpenServerSettings() {
  // Without a stored row there are no values to show, so the click has no effect.
  if (!m_ServerRow.loaded) return;
  CServerSet settings;
  settings.SetValues(m_ServerRow.proxyAddress, m_ServerRow.proxyPort, m_ServerRow.ownAddress,
                     m_ServerRow.ownPort, m_ServerRow.loginType);
  Ostrel::Instance()->IncModalNum();
  settings.DoModal();
  Ostrel::Instance()->DecModalNum();
  // The settings dialog works on the globals, so the copy kept here takes its values back from
  // them and the next login needs no new query. The proxy pair is not copied back.
  m_ServerRow.ownAddress = g_ServerIp;
  m_ServerRow.ownPort = g_ServerPort;
  m_ServerRow.loginType = g_ServerLoginType;
}

// Reports a finished update when the program was started with fields on its command line. A
// command line without the separator is an ordinary start and sends nothing. It depends on
// LoadServerConfig having filled the row.
void CTarnexClientDlg::ReportUpdate() {
  const CString command_line(GetCommandLine());
  if (command_line.Find(kFieldSeparator) < 0) return;
  // The report link delivers to the receive-dispatch thread (the session
  // makes it the link's receiving thread when it starts that thread).
  if (!m_pReportLink || !m_ServerRow.loaded) return;
  CString address, port;
  GetLookupServer(address, port);
  if (!m_pReportLink->Connect(address, PortFromText(port))) {
    // A failed connection ends the report without a message, and the start-up goes on.
    m_pReportLink->Close();
    return;
  }
  SendAnonymousPacket(*m_pReportLink, MSG_USER_UPDATEREPORT, command_line);
}

// ---- remembered accounts -----------------------------------------------------------

void CTarnexClientDlg::FreeSavedAccounts() {
  // The lists let go of their items while the records still exist; only then does the owner delete
  // them. Clearing m_Bosses at the end leaves no dangling pointers and makes a second call
  // harmless.
  m_BossList.DeleteUserAccountMem();
  m_EmployeeList.DeleteUserAccountMem();
  for (SavedBoss* boss : m_Bosses) {
    for (SavedAccount* account : boss->accounts) delete account;
    delete boss;
  }
  m_Bosses.clear();
}

void CTarnexClientDlg::LoadSavedAccounts() {
  ManageDb front(g_LogInfoDb);
  front.ExeOrders(SO_GetAllLogBossh, nullptr);
  const RecordSet keys = *static_cast<RecordSet*>(front.GetRecordSet());
  // Walks the result backwards, so its last row becomes the first entry of m_Bosses, the one
  // InitAccounts selects.
  for (auto row = keys.rbegin(); row != keys.rend(); ++row) {
    if (row->empty()) continue;
    auto boss = std::make_unique<SavedBoss>();
    boss->key = (*row)[0];
    std::vector<CString> args = {CString("0"), boss->key};
    ManageDb accounts(g_LogInfoDb);
    accounts.ExeOrders(SO_GetAccountByBossh, &args);
    for (const RecordRow& fields : *static_cast<RecordSet*>(accounts.GetRecordSet())) {
      // The four columns used below must all be there; a shorter row is left out.
      if (fields.size() < 4) continue;
      auto* account = new SavedAccount;
      account->employeeNumber = fields[0];
      account->logo = fields[1];
      const int status = atoi(fields[2].GetString());
      // A value of 6 or more is replaced: 7 becomes 1, while 4 stays 4.
      account->status = status < 6 ? status : 1;
      account->name = fields[3];
      account->key = boss->key;
      boss->accounts.push_back(account);
    }
    // The list shows the number without its suffix; OnAccountPicked adds the suffix again to get
    // back to the key.
    m_BossList.InsertItem(KeyPart(boss->key));
    // Ownership passes from the smart pointer to m_Bosses, whose entries FreeSavedAccounts
    // deletes.
    m_Bosses.push_back(boss.release());
  }
}

void CTarnexClientDlg::LoadServerConfig() {
  ManageDb front(g_LogInfoDb);
  front.ExeOrders(SO_GetAllIp, nullptr);
  const auto* rows = static_cast<RecordSet*>(front.GetRecordSet());
  // An empty or short result leaves m_ServerRow.loaded unset, and this keeps OpenServerSettings
  // and ReportUpdate from acting.
  if (rows->empty() || rows->front().size() < 5) return;
  const RecordRow& row = rows->front();
  // The columns are proxy address, proxy port, own address, own port and login type, in the order
  // CServerSet::SetValues takes them.
  m_ServerRow = {row[0], row[1], row[2], row[3], row[4], true};
  g_ProxyLogin = row[4].IsEmpty() || row[4] == "0";
}

// Fills the window with the first remembered account: number, employee, password, check boxes,
// status and picture. Without saved accounts the edits stay as they are and the status is 1.
void CTarnexClientDlg::InitAccounts() {
  LoadSavedAccounts();
  LoadServerConfig();
  if (!m_Bosses.empty()) {
    SavedBoss* first = m_Bosses.front();
    m_BossEdt.SetWindowText(KeyPart(first->key));
    m_strSelectedKey = first->key;
    if (!first->accounts.empty()) {
      const CString employee = first->accounts.front()->employeeNumber;
      m_EmployeeEdt.SetWindowText(employee);
      // The password has to come before the auto-login flag. This call may clear the remember box,
      // and a set auto-login flag must be able to tick it again afterwards.
      LoadRememberedPassword(first->key, employee);
      LoadAutoLoginFlag(first->key, employee);
      for (SavedAccount* account : first->accounts) m_EmployeeList.InsertItem(account);
    }
  }
  m_BossEdt.SetFocus();
  // Selecting the whole text lets the first key typed replace the number.
  m_BossEdt.SetSel(0, -1);
  g_LoginStatus = !m_Bosses.empty() && !m_Bosses.front()->accounts.empty()
                      ? m_Bosses.front()->accounts.front()->status
                      : 1;
  // Has to follow the filling of both edits, because GetSavedLogo finds the account by the text in
  // them.
  ReloadPicture();
  RepaintStatusBox();
}

void CTarnexClientDlg::ReloadPicture() {
  CYarrickManage helper;
  helper.LoadLogoBmpFromStr(m_Picture, GetSavedLogo(), true);
}

// Sets the password edit and the remember box from the saved row, whose first column is the
// password and second the flag. A flag of 1 fills both in, another value clears both, and an
// account without a row leaves them untouched.
void CTarnexClientDlg::LoadRememberedPassword(const CString& key, const CString& employee) {
  std::vector<CString> args = {key, employee};
  ManageDb front(g_LogInfoDb);
  front.ExeOrders(SO_GetKeepPasswordFlg, &args);
  const auto* rows = static_cast<RecordSet*>(front.GetRecordSet());
  if (rows->empty() || rows->front().size() < 2) return;
  if (atoi(rows->front()[1].GetString()) == 1) {
    m_PasswordEdt.SetWindowText(rows->front()[0]);
    m_RememberChk.SetCheck(BST_CHECKED);
  } else {
    m_PasswordEdt.SetWindowText("");
    m_RememberChk.SetCheck(BST_UNCHECKED);
  }
  m_PasswordEdt.Invalidate();
}

// Sets the auto-login box and its global together. A flag of 1 also ticks the remember box;
// another value leaves that box alone, because an account may have its password remembered without
// automatic login.
void CTarnexClientDlg::LoadAutoLoginFlag(const CString& key, const CString& employee) {
  std::vector<CString> args = {key, employee};
  ManageDb front(g_LogInfoDb);
  front.ExeOrders(SO_GetAutoLog, &args);
  const auto* rows = static_cast<RecordSet*>(front.GetRecordSet());
  if (rows->empty() || rows->front().empty()) return;
  if (atoi(rows->front()[0].GetString()) == 1) {
    m_RememberChk.SetCheck(BST_CHECKED);
    m_AutoLoginChk.SetCheck(BST_CHECKED);
    g_SysSetInfo.autoLogin = 1;
  } else {
    m_AutoLoginChk.SetCheck(BST_UNCHECKED);
    g_SysSetInfo.autoLogin = 0;
  }
}

// Looks the account up by the full key with its suffix. An unknown account gets 1, the same value
// used when nothing is saved.
int CTarnexClientDlg::GetSavedStatus(const CString& key, const CString& employee) const {
  for (const SavedBoss* boss : m_Bosses) {
    if (boss->key != key) continue;
    for (const SavedAccount* account : boss->accounts) {
      if (account->employeeNumber == employee) return account->status;
    }
  }
  return 1;
}

void CTarnexClientDlg::GetFirstEmployee(const CString& key, CString& employee) const {
  // Emptied first, so a key that is unknown or has no accounts gives an empty employee number and
  // not the caller's old text.
  employee.Empty();
  for (const SavedBoss* boss : m_Bosses) {
    if (boss->key == key && !boss->accounts.empty()) {
      employee = boss->accounts.front()->employeeNumber;
      return;
    }
  }
}

CString CTarnexClientDlg::GetSavedLogo() const {
  CString boss, employee, logo;
  m_BossEdt.GetWindowText(boss);
  m_EmployeeEdt.GetWindowText(employee);
  for (const SavedBoss* saved : m_Bosses) {
    // The edit shows the number without its suffix, so the comparison drops the suffix from the
    // key as well. No match gives an empty string. The break below leaves only the inner loop, so
    // of two keys sharing a number, the later match counts.
    if (KeyPart(saved->key) != boss) continue;
    for (const SavedAccount* account : saved->accounts) {
      if (account->employeeNumber == employee) {
        logo = account->logo;
        break;
      }
    }
  }
  return logo;
}

// Takes over a choice from either drop-down. The kind tells how to read the item: nonzero means a
// pointer to a SavedAccount from the employee list, zero a pointer to the text of the BOSS list.
// An item of 0 only closes the lists and shows the covered controls again.
LRESULT CTarnexClientDlg::OnAccountPicked(WPARAM item, LPARAM listKind) {
  m_BossDropDown.Show(false);
  m_EmployeeDropDown.Show(false);
  m_EmployeeEdt.ShowWindow(SW_SHOW);
  m_EmployeeBtn.ShowWindow(SW_SHOW);
  m_PasswordEdt.ShowWindow(SW_SHOW);
  if (item == 0) return 0;
  if (listKind != 0) {
    const auto* account = reinterpret_cast<const SavedAccount*>(item);
    const CString key = account->key;
    const CString employee = account->employeeNumber;
    m_EmployeeEdt.SetWindowText(employee);
    m_EmployeeEdt.SetFocus();
    m_EmployeeEdt.SetSel(0, -1);
    // Taken from the account picked, so that the status box and the login follow it.
    g_LoginStatus = GetSavedStatus(key, employee);
    LoadRememberedPassword(key, employee);
    LoadAutoLoginFlag(key, employee);
  } else {
    const CString boss = *reinterpret_cast<const CString*>(item);
    m_BossEdt.SetWindowText(boss);
    m_strSelectedKey = boss + g_SelfInfo.editionSuffix;
    CString employee;
    // A newly picked BOSS number brings its first saved employee along. If it has none, the
    // employee edit is emptied, so the old employee does not stay beside the new number.
    GetFirstEmployee(m_strSelectedKey, employee);
    m_EmployeeEdt.SetWindowText(employee);
    LoadRememberedPassword(m_strSelectedKey, employee);
    m_BossEdt.SetFocus();
    m_BossEdt.SetSel(0, -1);
  }
  ReloadPicture();
  Invalidate();
  return 0;
}

// Clears the fields and the picture, then removes the account from the database and from m_Bosses.
// A null record clears the fields only.
LRESULT CTarnexClientDlg::OnAccountForget(WPARAM record, LPARAM) {
  const auto* forgotten = reinterpret_cast<const SavedAccount*>(record);
  m_BossDropDown.Show(false);
  m_EmployeeDropDown.Show(false);
  m_EmployeeEdt.SetWindowText("");
  m_EmployeeEdt.SetFocus();
  m_EmployeeEdt.SetSel(0, -1);
  m_PasswordEdt.SetWindowText("");
  m_AutoLoginChk.SetCheck(BST_UNCHECKED);
  CYarrickManage helper;
  helper.LoadLogoBmpFromStr(m_Picture, CString(), true);
  Invalidate();
  if (forgotten == nullptr) return 0;
  // Both are copied because the record they come from is deleted further down.
  const CString employee = forgotten->employeeNumber;
  const CString key = forgotten->key;
  {
    // The statement takes the employee first and the key second, the reverse of the queries for
    // the password and the auto-login flag.
    std::vector<CString> args = {employee, key};
    ManageDb front(g_LogInfoDb);
    front.ExeOrders(SO_DeleteLogAccount, &args);
  }
  for (auto boss = m_Bosses.begin(); boss != m_Bosses.end(); ++boss) {
    if ((*boss)->key != key) continue;
    auto& accounts = (*boss)->accounts;
    for (auto it = accounts.begin(); it != accounts.end(); ++it) {
      if ((*it)->employeeNumber != employee) continue;
      delete *it;
      accounts.erase(it);
      // Erasing makes the iterator invalid, so the loop has to be left at once.
      break;
    }
    // A BOSS entry without accounts is removed as well. This ends the life of the accounts
    // reference and of the iterator, which is why the outer loop is left right after it.
    if (accounts.empty()) {
      delete *boss;
      m_Bosses.erase(boss);
    }
    break;
  }
  return 0;
}

// Writes the account that is signed in to the login database and the auto-login setting to the
// user database, so g_UserDb must be open by then.
void CTarnexClientDlg::SaveLoginInfo() {
  const bool remember = m_RememberChk.GetCheck() == BST_CHECKED;
  CString user_id;
  user_id.Format("%I64d", g_SelfInfo.userId);
  char now[32] = {};
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  std::strftime(now, sizeof now, "%Y-%m-%d %H:%M:%S", &local);
  CString status;
  status.Format("%d", g_LoginStatus);
  // Both the update and the insert statement receive this list, so the order of the values has to
  // suit the two. With the remember box off, an empty password is stored, which overwrites one
  // saved earlier.
  std::vector<CString> values = {g_SelfInfo.account,
                                 g_SelfInfo.employeeNumber,
                                 remember ? m_strPassword : CString(),
                                 g_SelfInfo.logo,
                                 user_id,
                                 CString(now),
                                 status,
                                 CString(remember ? "1" : "0"),
                                 CString(m_AutoLoginChk.GetCheck() == BST_CHECKED ? "1" : "0"),
                                 g_SelfInfo.name};
  {
    std::vector<CString> key = {values[0], values[1]};
    ManageDb front(g_LogInfoDb);
    // Looks for the account first and then updates or inserts, so a repeated sign-in does not add
    // a second row. A failed query counts as not found and leads to the insert.
    const bool found = front.ExeOrders(SO_SelectLogInfo, &key) &&
                       !static_cast<RecordSet*>(front.GetRecordSet())->empty();
    front.ExeOrders(found ? SO_UpdateLogInfo : SO_SaveLogInfo, &values);
  }
  CString auto_login;
  auto_login.Format("%d", g_SysSetInfo.autoLogin);
  std::vector<CString> args = {auto_login};
  ManageDb person(g_UserDb);
  person.ExeOrders(SO_SaveAutoFlg, &args);
}

// ---- user settings ---------------------------------------------------------------------

void CTarnexClientDlg::InitUserSettings() {
  // Used when the database has no row for the user's power.
  int power = 8;
  {
    ManageDb front(g_UserDb);
    front.ExeOrders(SO_GetUserPower, nullptr);
    const auto* rows = static_cast<RecordSet*>(front.GetRecordSet());
    if (!rows->empty() && !rows->front().empty()) power = atoi(rows->front()[0].GetString());
  }
  std::vector<int> values;
  {
    ManageDb front(g_UserDb);
    front.ExeOrders(SO_GetSysSetInfo, nullptr);
    for (const RecordRow& row : *static_cast<RecordSet*>(front.GetRecordSet())) {
      // A row without a third column still adds a 0, because the values are told apart by their
      // position and a gap would shift those after it.
      values.push_back(row.size() > 2 ? atoi(row[2].GetString()) : 0);
    }
    if (values.empty()) {
      // With no stored rows the helper gets eleven zeros, and closeChoice keeps the value it had.
      values.assign(11, 0);
    } else {
      // The last row holds the choice made for closing the window.
      g_SysSetInfo.closeChoice = values.back();
    }
  }
  std::vector<CString> texts;
  {
    ManageDb front(g_UserDb);
    front.ExeOrders(SO_GetSysReply, nullptr);
    for (const RecordRow& row : *static_cast<RecordSet*>(front.GetRecordSet())) {
      texts.push_back(row.size() > 1 ? row[1] : CString());
    }
    if (texts.empty()) texts.assign(2, CString());
  }
  CYarrickManage helper;
  helper.InidUserSysSet(power, values, texts, &g_SysSetInfo);
  LoadSounds();
  // Runs after the helper has filled g_SysSetInfo, so the send key it stores there is the one that
  // remains.
  RegisterHotKeys();
}

// Starts from the sound files in the program's own folder and lets the stored rows replace them
// one by one. When nothing is stored yet, the defaults are written to the database.
void CTarnexClientDlg::LoadSounds() {
  ManageDb front(g_UserDb);
  front.ExeOrders(SO_GetVoicePath, nullptr);
  const RecordSet rows = *static_cast<RecordSet*>(front.GetRecordSet());
  m_pVoice = std::make_unique<define_by_wmk::VoiceInfo>();
  CYarrickManage helper;
  const CString folder = helper.GetExeFilePath() + "sound\\";
  // Paths, play flags, file names and stored rows are matched by index alone, so the order of
  // these two tables must stay the same as that of kSoundFileNames and of the rows.
  CString* paths[define_by_wmk::kSoundCount] = {&m_pVoice->personalSound, &m_pVoice->enterpriseSound,
                                                &m_pVoice->groupSound,    &m_pVoice->logonSound,
                                                &m_pVoice->audioSound,    &m_pVoice->systemSound};
  bool* plays[define_by_wmk::kSoundCount] = {&m_pVoice->playPersonal, &m_pVoice->playEnterprise,
                                             &m_pVoice->playGroup,    &m_pVoice->playLogon,
                                             &m_pVoice->playAudio,    &m_pVoice->playSystem};
  for (int i = 0; i < define_by_wmk::kSoundCount; ++i) {
    *paths[i] = folder + define_by_wmk::kSoundFileNames[i];
  }
  if (rows.empty()) {
    std::vector<CString> args;
    for (int i = 0; i < define_by_wmk::kSoundCount; ++i) {
      CString type;
      type.Format("%d", i);
      args.push_back(type);
      args.push_back(*paths[i]);
    }
    // The arguments are first pairs of type and path ("0", path 0, "1", path 1 and so on), then
    // one "0" for each sound. A stored 0 means that the sound is played.
    for (int i = 0; i < define_by_wmk::kSoundCount; ++i) args.push_back(CString("0"));
    ManageDb writer(g_UserDb);
    writer.ExeOrders(SO_SetVoicePath, &args);
    return;
  }
  // Stops at the shorter of the two counts: missing rows leave their sounds on the default path,
  // and surplus rows are ignored.
  for (size_t i = 0; i < rows.size() && i < static_cast<size_t>(define_by_wmk::kSoundCount); ++i) {
    const RecordRow& row = rows[i];
    // An empty stored path keeps the default file. In the third column 0 turns the sound on and
    // another number turns it off; a row without that column turns it off too.
    if (row.size() > 1 && !row[1].IsEmpty()) *paths[i] = row[1];
    *plays[i] = row.size() > 2 && atoi(row[2].GetString()) == 0;
  }
}

// Reads three keys: 0 and 1 become system-wide hot keys, 2 is the key that sends a message and is
// only remembered. With no stored rows nothing is registered and the send key is not changed.
void CTarnexClientDlg::RegisterHotKeys() {
  RecordSet rows;
  {
    ManageDb front(g_UserDb);
    front.ExeOrders(SO_GetHotKeySet, nullptr);
    rows = *static_cast<RecordSet*>(front.GetRecordSet());
  }
  if (rows.empty()) return;
  FillDefaultHotKeys(g_DefaultHotKeys);
  for (int id = 0; id < 3; ++id) {
    // Each key falls back by itself: with two rows stored, ids 0 and 1 come from the database and
    // id 2 from the defaults.
    g_HotKeys[id] = static_cast<size_t>(id) < rows.size() && !rows[static_cast<size_t>(id)].empty()
                        ? atoi(rows[static_cast<size_t>(id)][0].GetString())
                        : g_DefaultHotKeys[id];
  }
  MainWndSession* wnd = GetMainWnd();
  // The hot keys report to the main window, so it should exist before this call; with a null
  // handle Windows posts WM_HOTKEY to the calling thread instead.
  HWND main = wnd != nullptr ? wnd->GetSafeHwnd() : nullptr;
  for (int id = 0; id < 2; ++id) {
    ::RegisterHotKey(main, id, MOD_CONTROL | MOD_ALT, static_cast<UINT>(g_HotKeys[id]));
  }
  g_SysSetInfo.sendKey = g_HotKeys[2];
}
