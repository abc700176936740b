/*
 * Runs the dialog that chooses between proxy login and the user's own server. SetValues puts the
 * stored choice into the shared globals, creation builds the controls by hand, and OnInitDialog
 * copies the values into them, so SetValues has to come before the window is made. The radio
 * handlers only switch which fields can be edited. OnOK reads the fields back into the globals,
 * writes two databases and closes the dialog.
 */
#include "client/session/server_set.h"

#include <vector>

#include "client/session/client_globals.h"
#include "outside/Corbelin/palette/skin_palette.h"

using startup_ui::DluX;
using startup_ui::DluY;

const CRuntimeClass CServerSet::classCServerSet = {"CServerSet", &ZqBaseDlg::classZqBaseDlg};

namespace {
// Converts the far edges rather than the width and height, so controls that share an edge in
// dialog units share it in pixels too: Units(20, 28, 120, 12) runs from DluX(20) to DluX(140).
CRect Units(int x, int y, int cx, int cy) { return CRect(DluX(x), DluY(y), DluX(x + cx), DluY(y + cy)); }
constexpr DWORD kEditStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;
}  // namespace

CServerSet::CServerSet(CWnd* parent) : ZqBaseDlg(kTemplateId, parent) {
  OnCommandId(kOkId, [this] { OnOK(); });
  OnCommandId(kCancelId, [this] { OnCancel(); });
  OnCommandId(kProxyRadio, &CServerSet::OnProxyLogin);
  OnCommandId(kOwnRadio, &CServerSet::OnOwnServer);
}

// An empty type or "0" means proxy login. Any other text means the own server and is normalised,
// so "2" is kept as "1".
void CServerSet::SetValues(const CString& proxyAddress, const CString& proxyPort, const CString& ownAddress,
                           const CString& ownPort, const CString& loginType) {
  m_strProxyAddress = proxyAddress;
  m_strProxyPort = proxyPort;
  g_ServerIp = ownAddress;
  g_ServerPort = ownPort;
  if (loginType.IsEmpty() || loginType == "0") {
    g_ProxyLogin = true;
    g_ServerLoginType = "0";
  } else {
    g_ProxyLogin = false;
    g_ServerLoginType = "1";
  }
}

int CServerSet::OnCreate(LPCREATESTRUCT cs) {
  const int result = ZqBaseDlg::OnCreate(cs);
  // -1 means the window failed to be created, so there is no parent to put controls on.
  if (result == -1) return result;
  CreateTemplateControls();
  return result;
}

void CServerSet::CreateTemplateControls() {
  // The flags make Windows ignore the null window and the 0, 0 position; only the size changes.
  SetWindowPos(nullptr, 0, 0, DluX(200), DluY(140), SWP_NOMOVE | SWP_NOZORDER);
  // The radios are made without WS_VISIBLE; OnInitDialog shows them once their check state is set.
  m_ProxyRadio.CreateEx(0, "BUTTON", GBK("Vantre代理登录"), WS_CHILD | BS_AUTORADIOBUTTON | WS_TABSTOP,
                        Units(20, 28, 120, 12), this, kProxyRadio);
  m_OwnRadio.CreateEx(0, "BUTTON", GBK("请输入服务器地址"), WS_CHILD | BS_AUTORADIOBUTTON | WS_TABSTOP,
                      Units(20, 46, 120, 12), this, kOwnRadio);
  m_ProxyAddressEdt.CreateEx(0, "EDIT", "", WS_CHILD | WS_DISABLED | ES_AUTOHSCROLL, Units(150, 28, 40, 12), this,
                             kProxyAddress);
  m_ProxyPortEdt.CreateEx(0, "EDIT", "", WS_CHILD | WS_DISABLED | ES_AUTOHSCROLL, Units(150, 46, 40, 12), this,
                          kProxyPort);
  m_ServerLabel.Create(GBK("服务器IP:"), WS_VISIBLE, Units(32, 66, 44, 12), this, kServerLabel);
  m_ServerAddressEdt.CreateEx(0, "EDIT", "", kEditStyle, Units(78, 64, 100, 14), this, kServerAddress);
  m_PortLabel.Create(GBK("端口:"), WS_VISIBLE, Units(32, 86, 44, 12), this, kPortLabel);
  m_ServerPortEdt.CreateEx(0, "EDIT", "", kEditStyle, Units(78, 84, 100, 14), this, kServerPort);
  m_OkBtn.CreateEx(0, "BUTTON", GBK("确定"), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW,
                   Units(80, 116, 50, 15), this, kOkId);
  m_CancelBtn.CreateEx(0, "BUTTON", GBK("取消"), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW,
                       Units(138, 116, 50, 15), this, kCancelId);
  // Controls made with CreateEx do not take over the dialog's font, so each is given it here.
  for (CWnd* label : std::vector<CWnd*>{&m_ProxyRadio, &m_OwnRadio, &m_ServerLabel, &m_PortLabel,
                                        &m_ServerAddressEdt, &m_ServerPortEdt}) {
    label->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(GetFont())), 0);
  }
}

void CServerSet::DoDataExchange(CDataExchange* dx) { ZqBaseDlg::DoDataExchange(dx); }

BOOL CServerSet::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  SetWindowText(GBK("服务器设置"));
  m_OkBtn.SetBtnBmp(696, 697, 697, 0);
  m_CancelBtn.SetBtnBmp(698, 699, 699, 0);
  // Each button keeps its top left corner and takes its bitmap's size; one whose bitmap reports no
  // size keeps the template size.
  for (ZqBtimapBtn* button : {&m_OkBtn, &m_CancelBtn}) {
    const CSize size = button->GetBmpSize();
    if (size.cx == 0 || size.cy == 0) continue;
    CRect place;
    button->GetWindowRect(&place);
    // GetWindowRect answers in screen coordinates, while MoveWindow places a child in its parent's
    // client coordinates.
    ScreenToClient(&place);
    button->MoveWindow(place.left, place.top, size.cx, size.cy);
  }
  m_ProxyAddressEdt.EnableWindow(FALSE);
  m_ProxyPortEdt.EnableWindow(FALSE);
  m_ProxyAddressEdt.SetWindowText(m_strProxyAddress);
  m_ProxyPortEdt.SetWindowText(m_strProxyPort);
  m_ServerAddressEdt.SetWindowText(g_ServerIp);
  m_ServerPortEdt.SetWindowText(g_ServerPort);
  if (g_ProxyLogin) {
    m_ProxyRadio.SetCheck(BST_CHECKED);
    m_ServerAddressEdt.EnableWindow(FALSE);
    m_ServerPortEdt.EnableWindow(FALSE);
  } else {
    m_OwnRadio.SetCheck(BST_CHECKED);
    m_ServerAddressEdt.EnableWindow(TRUE);
    m_ServerPortEdt.EnableWindow(TRUE);
  }
  m_ProxyRadio.ShowWindow(SW_SHOW);
  m_OwnRadio.ShowWindow(SW_SHOW);
  for (ZqEdt* edit : {&m_ProxyAddressEdt, &m_ProxyPortEdt, &m_ServerAddressEdt, &m_ServerPortEdt}) {
    SetEditVerticalCenter(*edit);
  }
  return TRUE;
}

// The clicked radio checks itself (BS_AUTORADIOBUTTON), so only the other one has to be cleared
// here.
void CServerSet::OnProxyLogin() {
  m_ServerAddressEdt.EnableWindow(FALSE);
  m_ServerPortEdt.EnableWindow(FALSE);
  m_ProxyAddressEdt.EnableWindow(TRUE);
  m_ProxyPortEdt.EnableWindow(TRUE);
  m_OwnRadio.SetCheck(BST_UNCHECKED);
}

void CServerSet::OnOwnServer() {
  m_ProxyAddressEdt.EnableWindow(FALSE);
  m_ProxyPortEdt.EnableWindow(FALSE);
  m_ServerAddressEdt.EnableWindow(TRUE);
  m_ServerPortEdt.EnableWindow(TRUE);
  m_ProxyRadio.SetCheck(BST_UNCHECKED);
}

// The own fields are read whichever radio is checked, since a disabled edit still returns its
// text.
void CServerSet::OnOK() {
  m_ServerAddressEdt.GetWindowText(g_ServerIp);
  m_ServerPortEdt.GetWindowText(g_ServerPort);
  if (m_OwnRadio.GetCheck() == BST_CHECKED) {
    if (!g_ServerIp.IsEmpty() && !g_ServerPort.IsEmpty()) {
      g_ProxyLogin = false;
      g_ServerLoginType = "1";
    } else {
      // With an address but no port, for example, the dialog falls back to proxy login and stays
      // open with nothing written to the databases. Pressing OK again then takes the proxy branch
      // and saves type "0".
      CYarrickManage helper;
      helper.ShowMessageBox(CString(GBK("内部设置不完整，选择为Vantre端口登录")), 0, this, true);
      m_ProxyRadio.SetCheck(BST_CHECKED);
      m_OwnRadio.SetCheck(BST_UNCHECKED);
      // SetCheck sends no click, so OnProxyLogin does not run and the fields are disabled by hand.
      m_ServerAddressEdt.EnableWindow(FALSE);
      m_ServerPortEdt.EnableWindow(FALSE);
      return;
    }
  } else {
    g_ProxyLogin = true;
    g_ServerLoginType = "0";
  }
  {
    // The own address and port are saved under proxy login as well, with the type telling which
    // choice is in force.
    std::vector<CString> args = {g_ServerIp, g_ServerPort, g_ServerLoginType};
    ManageDb front(g_LogInfoDb);
    front.ExeOrders(SO_SaveSysConfig, &args);
  }
  {
    // This database gets the server the choice leads to: the default address with kProxyUpdatePort
    // for proxy login, otherwise the own address and port.
    std::vector<CString> args = g_ProxyLogin ? std::vector<CString>{g_DefaultServerIp, CString(kProxyUpdatePort)}
                                             : std::vector<CString>{g_ServerIp, g_ServerPort};
    ManageDb front(g_ServerConfigDb);
    front.ExeOrders(SO_UpdateMysql, &args);
  }
  EndDialog(IDOK);
}

HBRUSH CServerSet::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  HBRUSH brush = ZqBaseDlg::OnCtlColor(dc, wnd, ctlColor);
  // Set after the base call, so that a text colour chosen there does not replace it. Windows also
  // sends CTLCOLOR_STATIC for disabled edits and radio buttons, not just labels.
  if (ctlColor == CTLCOLOR_STATIC && dc != nullptr) dc->SetTextColor(m_crLabel);
  return brush;
}

// Paints the frames on the dialog itself, one pixel outside each edit: a 100 by 20 edit gets a 102
// by 22 frame. The white fill comes first, as it would cover the frame.
void CServerSet::DrawWnd(CDC& dc, const CRect&) {
  for (ZqEdt* edit : {&m_ServerAddressEdt, &m_ServerPortEdt}) {
    CRect area;
    edit->GetWindowRect(&area);
    ScreenToClient(&area);
    area.InflateRect(1, 1);
    dc.FillSolidRect(&area, skin::kWhite);
    DrawEditRectangle(dc, area, skin::kLoginEditFrame);
  }
}
