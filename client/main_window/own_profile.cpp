// The user's own profile in the main window's header: the logo (a new one
// uploaded from a picture file), the signature edited in place, and the own
// hover card beside the window.
//
// Signature edit: a click on the signature line shows the edit (control
// kSignatureEdit) over it with the signature selected; Enter, the edit
// losing the focus or a click anywhere else commits it: the edit hides, the
// line shows the text, 2438 tells the server and the store keeps it. A
// signature given in the own details (WM_SET_OWN_NAME) goes the same way.
// A signature or logo that cannot be sent (the link down) is neither shown
// nor kept, and the user is told; a signature's edit, or the details
// dialog, stays open with it.
#include <fstream>
#include <iterator>
#include <string>

#include "client/main_window/main_wnd.h"
#include "client/main_window/own_packets.h"
#include "client/panels/hover_cards.h"
#include "protocol/command_codes.h"
#include "protocol/user_id.h"
#include "protocol/wire_text.h"
#include "client/session/client_globals.h"
#include "local_store/dorvane.h"
#include "outside/Nollivar/base64.h"
#include "platform/fs/fs.h"

using namespace protocol;

namespace {

// The own hover card: its size and its gap to the main window's left edge.
constexpr int kCardWidth = 261;
constexpr int kCardHeight = 174;
constexpr int kCardGap = 2;

void RunOrder(Dorvane& store, const SqlOrder& order, std::vector<CString> args) {
  ManageDb db(store);
  db.ExeOrders(order, &args);
}

}  // namespace

CString CMainWnd::GetOwnSignature() const { return m_OwnProfile.Signature(); }

CString CMainWnd::GetOwnLogo() const { return m_OwnProfile.Logo(); }

// ---- the logo ----------------------------------------------------------------

LRESULT CMainWnd::OnSetOwnLogo(WPARAM wParam, LPARAM) {
  const CString* path = reinterpret_cast<const CString*>(wParam);
  if (path == nullptr || path->IsEmpty()) return 0;
  std::ifstream file(platform::fs::ToNative(path->GetString()), std::ios::binary);
  if (!file) return 0;
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A logo the server never got would show here alone: not kept, and said.
  if (!own_packets::Send(m_SecondLink.Link(), MSG_USER_UPLOADLOGO, bytes.data(), static_cast<int>(bytes.size()))) {
    g_YarrickMgr.ShowMessageBox(GBK("头像未能发送到服务器，请在连接恢复后重新设置！"), 0, this, true);
    return 0;
  }
  const CString logo = CBase64::encode(bytes).c_str();
  m_OwnProfile.KeepOwnLogo(logo);
  SetOwnLogo(logo);
  const CString id = user_id::UserIdText(g_SelfInfo.userId);
  RunOrder(g_LogInfoDb, SO_UpdateLogoForLog, {g_SelfInfo.account, id, logo});
  RunOrder(g_UserDb, SO_UpdateLogo, {g_SelfInfo.account, id, logo});
  InvalidateRect(&m_Header.ownLogo, FALSE);
  return 0;
}

// ---- the signature -----------------------------------------------------------

LRESULT CMainWnd::OnSetOwnName(WPARAM wParam, LPARAM) {
  const CString* text = reinterpret_cast<const CString*>(wParam);
  if (text == nullptr) return 0;
  // -1: refused; the details dialog stays open with it.
  return SaveOwnSignature(*text) ? 0 : -1;
}

void CMainWnd::StartSignatureEdit() {
  if (m_Header.signatureEdit.GetSafeHwnd() == nullptr) return;
  m_Header.signatureEdit.SetWindowText(GetOwnSignature());
  m_Header.signatureEdit.MoveWindow(&m_Header.signature);
  m_Header.signatureEdit.ShowWindow(SW_SHOW);
  m_Header.signatureEdit.SetFocus();
  m_Header.signatureEdit.SendMessage(EM_SETSEL, 0, static_cast<LPARAM>(-1));
  SetEditVerticalCenter(m_Header.signatureEdit);
  m_Header.signatureHover = false;
  InvalidateRect(&m_Header.signature, FALSE);
}

bool CMainWnd::CommitSignature() {
  if (m_Header.signatureEdit.GetSafeHwnd() == nullptr || !m_Header.signatureEdit.IsWindowVisible()) return false;
  m_Header.signatureEdit.ShowWindow(SW_HIDE);
  CString text;
  m_Header.signatureEdit.GetWindowText(text);
  if (!SaveOwnSignature(text)) {
    // The field comes back with it, to be corrected.
    m_Header.signatureEdit.ShowWindow(SW_SHOW);
    m_Header.signatureEdit.SetFocus();
    return false;
  }
  return true;
}

bool CMainWnd::SaveOwnSignature(const CString& text) {
  // The signature travels to the server and into the rows it hands other
  // people: one that holds a mark is refused.
  if (!wire_text::FindWireMark(text).IsEmpty()) {
    g_YarrickMgr.ShowMessageBox(wire_text::RefusalText(GBK("个性签名")), 0, this, true);
    return false;
  }
  // One the server never got would show here alone: not kept, and said.
  if (!own_packets::SendText(m_pMainClient, MSG_USER_SIGNATURE, text)) {
    if (text == GetOwnSignature()) return true;  // unchanged: nothing is lost
    g_YarrickMgr.ShowMessageBox(GBK("个性签名未能发送到服务器，请在连接恢复后重新设置！"), 0, this, true);
    return false;
  }
  m_OwnProfile.KeepOwnSignature(text);
  InvalidateRect(&m_Header.signature, FALSE);
  RunOrder(g_UserDb, SO_UpdateSignalText, {text, g_SelfInfo.account, user_id::UserIdText(g_SelfInfo.userId)});
  return true;
}

void CMainWnd::OnSignatureKillFocus() { CommitSignature(); }

// ---- the own hover card ------------------------------------------------------

void CMainWnd::ShowOwnCard(CPoint point) {
  if (m_Panels.floatWnd == nullptr || !m_Header.ownLogo.PtInRect(point)) return;
  CRect window;
  GetWindowRect(&window);
  CRect logo = m_Header.ownLogo;
  ClientToScreen(&logo);
  const CRect card(window.left - kCardGap - kCardWidth, logo.top, window.left - kCardGap, logo.top + kCardHeight);
  panels::ShowPersonCard(*m_Panels.floatWnd, card, g_SelfInfo.userId, g_SelfInfo.account);
}
