/*
 * Edits the client's settings in a modal dialog that works on records owned by the caller. The
 * setters only keep pointers and have to run before the dialog opens, because OnInitDialog fills
 * the controls from them. Nothing is written back until OnOK, which applies the hot keys first,
 * then tells the main window, then updates the settings record. m_bRegistered links the steps:
 * HoldsHotKey seeds it, ApplyHotKey refreshes it and DrawWnd prints a warning from it.
 */
#include "outside/Nimbrath/user_sys_set_wnd.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "protocol/window_messages.h"
#include "local_store/dorvane.h"
#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "outside/Corbelin/palette/skin_palette.h"

namespace {

constexpr int kMargin = 16;
constexpr int kRowHeight = 26;
constexpr int kTop = 44;
using skin::settings::kGroup;
using skin::settings::kLabel;
using skin::settings::kLine;
using skin::settings::kWarning;

// Rows of the layout (their tops).
constexpr int kHotKeyTitle = kTop;
// Each top follows from the one before, so a height changed here moves everything below: rows at
// 68 and 94, then titles at 130, 190 and 250 with their rows at 154, 214 and 274. The last row
// ends at 294, above the buttons at 318.
constexpr int kFetchRow = kHotKeyTitle + 24;
constexpr int kCaptureRow = kFetchRow + kRowHeight;
constexpr int kSendTitle = kCaptureRow + kRowHeight + 10;
constexpr int kSendRow = kSendTitle + 24;
constexpr int kCloseTitle = kSendRow + kRowHeight + 10;
constexpr int kCloseRow = kCloseTitle + 24;
constexpr int kOtherTitle = kCloseRow + kRowHeight + 10;
constexpr int kOtherRow = kOtherTitle + 24;
constexpr int kKeyLeft = kMargin + 170;

// Letter and digit key codes equal their upper-case ASCII codes, so 65 becomes "A"; 0, meaning no
// key, leaves the edit empty.
CString KeyText(int key) {
  if (key <= 0) return CString();
  return CString(std::string(1, static_cast<char>(key)));
}

}  // namespace

CUserSysSetWnd::CUserSysSetWnd(CWnd* parent) : ZqBaseDlg(0, parent) {
  m_bMaxBox = FALSE;
  m_GroupFont.CreateFont(12, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, GBK("宋体"));
  OnCommandId(IDCANCEL, [this] { CloseWnd(); });
  // Each pair of radio buttons is one choice: a click checks its button
  // and clears the other of the pair, never the other pair's choice.
  auto pair = [this](CCheckButton& chosen, CCheckButton& other) {
    chosen.SetCheck(BST_CHECKED);
    other.SetCheck(BST_UNCHECKED);
  };
  OnCommandId(kSendEnterRadio, [this, pair] { pair(m_SendEnter, m_SendCtrlEnter); });
  OnCommandId(kSendCtrlEnterRadio, [this, pair] { pair(m_SendCtrlEnter, m_SendEnter); });
  OnCommandId(kCloseHideRadio, [this, pair] { pair(m_CloseHide, m_CloseExit); });
  OnCommandId(kCloseExitRadio, [this, pair] { pair(m_CloseExit, m_CloseHide); });
}

CUserSysSetWnd::~CUserSysSetWnd() = default;

void CUserSysSetWnd::SetLocalDb(Dorvane* userDb, Dorvane* logInfoDb) {
  m_pUserDb = userDb;
  m_pLogInfoDb = logInfoDb;
}

void CUserSysSetWnd::SetSelfInfo(const define_by_wmk::UserSelfInfo* self, std::map<int, int>* hotKeys,
                                 std::map<int, int>* defaultHotKeys, CWnd* mainWnd, int* setting) {
  m_pSelf = self;
  m_pHotKeys = hotKeys;
  m_pDefaultHotKeys = defaultHotKeys;
  m_pMainWnd = mainWnd;
  m_pSetting = setting;
  // A parent that is already set is kept; the main window only fills in when there is none.
  if (m_pParentWnd == nullptr) m_pParentWnd = mainWnd;
}

void CUserSysSetWnd::SetSysVoiceInfo(define_by_wmk::VoiceInfo* voice, define_by_wmk::SysSetInfo* settings) {
  m_pVoice = voice;
  m_pSettings = settings;
}

// A stored entry wins even when its value is 0; the default counts only when the id has no entry,
// and 0 is the answer when neither map has one.
int CUserSysSetWnd::GetHotKey(int id) const {
  if (m_pHotKeys != nullptr) {
    if (auto it = m_pHotKeys->find(id); it != m_pHotKeys->end()) return it->second;
  }
  if (m_pDefaultHotKeys != nullptr) {
    if (auto it = m_pDefaultHotKeys->find(id); it != m_pDefaultHotKeys->end()) return it->second;
  }
  return 0;
}

// The range check matters because the hot-key map also holds the send key under id 2, which has no
// slot in m_bRegistered.
bool CUserSysSetWnd::IsHotKeyRegistered(int id) const { return id >= 0 && id < 2 && m_bRegistered[id]; }

bool CUserSysSetWnd::HoldsHotKey(int id) const {
  if (m_pMainWnd == nullptr || m_pMainWnd->GetSafeHwnd() == nullptr) return true;  // nothing to register on
  std::pair<UINT, UINT> combination;
  // A registration under this id with a different key counts as not held, so the row gets its
  // warning and OnOK asks for the key again.
  return platform::ui::GetRegisteredHotKey(m_pMainWnd->GetSafeHwnd(), id, &combination) &&
         combination.second == static_cast<UINT>(GetHotKey(id));
}

BOOL CUserSysSetWnd::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  // A hot key the system refused at sign-in (another program, or another
  // client on this desktop, holds it) is shown as such from the start.
  for (int id = 0; id < 2; ++id) m_bRegistered[id] = HoldsHotKey(id);
  SetWindowText(GBK("系统设置"));
  const DWORD edit = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
  m_FetchKeyEdit.CreateEx(0, "EDIT", KeyText(GetHotKey(0)), edit, CRect(kKeyLeft, kFetchRow + 2, kKeyLeft + 30, kFetchRow + 22),
                          this, kFetchKeyEdit);
  m_CaptureKeyEdit.CreateEx(0, "EDIT", KeyText(GetHotKey(1)), edit,
                            CRect(kKeyLeft, kCaptureRow + 2, kKeyLeft + 30, kCaptureRow + 22), this, kCaptureKeyEdit);
  for (ZqEdt* e : {&m_FetchKeyEdit, &m_CaptureKeyEdit}) {
    e->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(GetFont())), 0);
  }
  // Two choices of two buttons each: the dialog pairs them itself (an
  // automatic radio button would clear every one of the dialog).
  const DWORD radio = WS_CHILD | WS_VISIBLE | BS_RADIOBUTTON;
  const DWORD check = WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX;
  m_SendEnter.CreateEx(0, "BUTTON", GBK("按 Enter 发送"), radio, CRect(kMargin + 10, kSendRow, kMargin + 150, kSendRow + 20),
                       this, kSendEnterRadio);
  m_SendCtrlEnter.CreateEx(0, "BUTTON", GBK("按 Ctrl+Enter 发送"), radio,
                           CRect(kMargin + 170, kSendRow, kWidth - kMargin, kSendRow + 20), this, kSendCtrlEnterRadio);
  m_CloseHide.CreateEx(0, "BUTTON", GBK("最小化到系统托盘"), radio,
                       CRect(kMargin + 10, kCloseRow, kMargin + 150, kCloseRow + 20), this, kCloseHideRadio);
  m_CloseExit.CreateEx(0, "BUTTON", GBK("退出程序"), radio, CRect(kMargin + 170, kCloseRow, kWidth - kMargin, kCloseRow + 20),
                       this, kCloseExitRadio);
  m_TopMost.CreateEx(0, "BUTTON", GBK("主面板总在最前"), check, CRect(kMargin + 10, kOtherRow, kMargin + 150, kOtherRow + 20),
                     this, kTopMostCheck);
  m_Sounds.CreateEx(0, "BUTTON", GBK("开启声音"), check, CRect(kMargin + 170, kOtherRow, kWidth - kMargin, kOtherRow + 20),
                    this, kSoundsCheck);
  // The send key comes from id 2 of the hot-key map, then from the settings record, then 0; every
  // value except 1 selects Ctrl+Enter. The count test comes first because operator[] would insert
  // an entry into the caller's map.
  const int sendKey = m_pHotKeys != nullptr && m_pHotKeys->count(2) != 0 ? (*m_pHotKeys)[2]
                      : m_pSettings != nullptr                         ? m_pSettings->sendKey
                                                                       : 0;
  (sendKey == 1 ? m_SendEnter : m_SendCtrlEnter).SetCheck(BST_CHECKED);
  const int closeChoice = m_pSettings != nullptr ? m_pSettings->closeChoice : 0;
  (closeChoice == 1 ? m_CloseExit : m_CloseHide).SetCheck(BST_CHECKED);
  m_TopMost.SetCheck(m_pSettings != nullptr && m_pSettings->alwaysOnTop ? BST_CHECKED : BST_UNCHECKED);
  m_Sounds.SetCheck(m_pSettings != nullptr && m_pSettings->soundsOn ? BST_CHECKED : BST_UNCHECKED);
  const int buttonsTop = kHeight - kMargin - 26;
  m_OkButton.Create(GBK("确定"), WS_VISIBLE | BS_PUSHBUTTON,
                    CRect(kWidth - kMargin - 2 * 76, buttonsTop, kWidth - kMargin - 82, buttonsTop + 26), this, IDOK);
  m_CancelButton.Create(GBK("取消"), WS_VISIBLE | BS_PUSHBUTTON,
                        CRect(kWidth - kMargin - 70, buttonsTop, kWidth - kMargin, buttonsTop + 26), this, IDCANCEL);
  // Centres the dialog: a screen 1920 wide gives (1920 - 400) / 2 = 760. The max keeps the top
  // left corner visible on a screen smaller than the dialog.
  const int x = std::max(0, (::GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2);
  const int y = std::max(0, (::GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2);
  MoveWindow(x, y, kWidth, kHeight);
  return TRUE;
}

// Text after the first non-blank character is ignored: " q1" gives 81, the code of Q. Anything but
// a letter or digit gives 0, which makes ApplyHotKey keep the present key.
int CUserSysSetWnd::KeyOf(const ZqEdt& edit) {
  CString text;
  edit.GetWindowText(text);
  text.Trim();
  if (text.IsEmpty()) return 0;
  // isalnum and toupper are undefined for negative values, which a signed char holds for GBK bytes
  // above 0x7F.
  const unsigned char ch = static_cast<unsigned char>(text[0]);
  if (!std::isalnum(ch)) return 0;
  return std::toupper(ch);
}

void CUserSysSetWnd::ApplyHotKey(int id, int key) {
  // The same key again is registered again when it was refused: the
  // program that held it may have let it go.
  if (m_pHotKeys == nullptr || key == 0 || (key == GetHotKey(id) && m_bRegistered[id])) return;
  // The old registration has to go first: RegisterHotKey with the same window and id keeps an
  // earlier combination beside the new one, so both keys would fire.
  HWND main = m_pMainWnd != nullptr ? m_pMainWnd->GetSafeHwnd() : nullptr;
  ::UnregisterHotKey(main, id);
  (*m_pHotKeys)[id] = key;
  // A refusal leaves the new key in the map, so a later OK with the same key tries it again.
  m_bRegistered[id] = ::RegisterHotKey(main, id, MOD_CONTROL | MOD_ALT, static_cast<UINT>(key)) != FALSE;
}

void CUserSysSetWnd::OnOK() {
  ApplyHotKey(0, KeyOf(m_FetchKeyEdit));
  ApplyHotKey(1, KeyOf(m_CaptureKeyEdit));
  const bool enterSends = m_SendEnter.GetCheck() == BST_CHECKED;
  // Runs after both ApplyHotKey calls, since the set to be saved is the map they have just
  // changed.
  if (m_pMainWnd != nullptr && ::IsWindow(m_pMainWnd->GetSafeHwnd())) {
    // The main window keeps the send key and saves the whole hot-key set.
    m_pMainWnd->SendMessage(WM_SAVE_HOTKEYS, enterSends ? 1 : 0, 1);
  }
  if (m_pSettings != nullptr) {
    const int closeChoice = m_CloseExit.GetCheck() == BST_CHECKED ? 1 : 0;
    // The store is written only when the choice differs, so this comparison has to come before the
    // record is overwritten below.
    if (closeChoice != m_pSettings->closeChoice && m_pUserDb != nullptr) {
      CString text;
      text.Format("%d", closeChoice);
      std::vector<CString> args = {text};
      ManageDb front(*m_pUserDb);
      front.ExeOrders(SO_CloseMainPlane, &args);
    }
    m_pSettings->closeChoice = closeChoice;
    m_pSettings->soundsOn = m_Sounds.GetCheck() == BST_CHECKED;
    const bool topMost = m_TopMost.GetCheck() == BST_CHECKED;
    // The message carries no value and goes out only on a change; the record is updated first, so
    // it holds the new flag while the main window handles the message.
    if (topMost != m_pSettings->alwaysOnTop) {
      m_pSettings->alwaysOnTop = topMost;
      if (m_pMainWnd != nullptr && ::IsWindow(m_pMainWnd->GetSafeHwnd())) m_pMainWnd->SendMessage(WM_TOPMOST_TOGGLE);
    }
  }
  ZqBaseDlg::OnOK();
}

void CUserSysSetWnd::DrawWnd(CDC& dc, const CRect& rect) {
  dc.SetBkMode(TRANSPARENT);
  const UINT oneLine = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
  ScopedSelect use_group_font(dc, m_GroupFont);
  auto title = [&](int top, const char* text) {
    dc.SetTextColor(kGroup);
    CRect box(kMargin, top, rect.right - kMargin, top + 20);
    dc.DrawText(CString(platform::text::GbkText(text)), &box, oneLine);
    dc.FillSolidRect(kMargin, top + 20, rect.Width() - 2 * kMargin, 1, kLine);
  };
  title(kHotKeyTitle, "热键设置");
  title(kSendTitle, "发送消息");
  title(kCloseTitle, "关闭主面板时");
  title(kOtherTitle, "其他");
  dc.SelectObject(&GetFont());
  dc.SetTextColor(kLabel);
  // The label ends at 182, 4 short of the edit, and the note starts at 226, 10 past the edit's
  // right side at 216.
  auto label = [&](int top, const char* text, bool registered) {
    CRect box(kMargin + 10, top, kKeyLeft - 4, top + 24);
    dc.DrawText(CString(platform::text::GbkText(text)), &box, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    if (!registered) {
      CRect note(kKeyLeft + 40, top, rect.right - kMargin, top + 24);
      dc.SetTextColor(kWarning);
      dc.DrawText(CString(GBK("已被占用, 未注册")), &note, oneLine);
      // Without this the next label would come out in the warning colour.
      dc.SetTextColor(kLabel);
    }
  };
  label(kFetchRow, "提取消息:  Ctrl + Alt +", m_bRegistered[0]);
  label(kCaptureRow, "截屏:  Ctrl + Alt +", m_bRegistered[1]);
  for (ZqEdt* edit : {&m_FetchKeyEdit, &m_CaptureKeyEdit}) {
    if (edit->m_hWnd == nullptr) continue;
    CRect box;
    edit->GetWindowRect(&box);
    ScreenToClient(&box);
    // The frame lies one pixel outside the edit, so the child window does not paint over it.
    box.InflateRect(1, 1);
    CBrush frame(skin::kEditFrame);
    dc.FrameRect(&box, &frame);
  }
}
