#include "outside/Cravin/new_group_wnd.h"

#include <algorithm>
#include <cstdlib>

#include "protocol/reply_table.h"
#include "protocol/window_messages.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "outside/Corbelin/palette/skin_palette.h"
#include "outside/Corbelin/typed_field.h"

namespace {

// Posted to itself once the creation is answered (see the header).
constexpr UINT kInviteMessage = WM_USER + 1;

CString At(const std::vector<CString>& texts, size_t i) { return i < texts.size() ? texts[i] : CString(); }

using skin::group_dialogs::kLabel;

}  // namespace

NewGroupWnd::NewGroupWnd(Dorvane* db, const CString& ownId, bool business, CWnd* requestWnd)
    : ZqBaseDlg(0, nullptr), m_pDb(db), m_strOwnId(ownId), m_bBusiness(business), m_pRequestWnd(requestWnd) {
  m_bMaxBox = FALSE;
  m_bMinBox = FALSE;
  OnCommandId(kKindButton, [this] { ToggleKind(); });
  OnCommandId(kOkButton, [this] { Confirm(); });
  OnCommandId(IDOK, [this] { Confirm(); });
  OnCommandId(kCancelButton, [this] { CloseWnd(); });
  OnMessage(kInviteMessage, &NewGroupWnd::OnInvite);
}

std::set<CString> NewGroupWnd::GroupNumbersNamed(const CString& name) const {
  std::set<CString> numbers;
  if (m_pDb == nullptr) return numbers;
  ManageDb db(*m_pDb);
  std::vector<CString> args = {name, "1000", "0"};
  if (!db.ExeOrders(SO_GetGroupInfoByKeyword, &args)) return numbers;
  if (const auto* rows = static_cast<const RecordSet*>(db.GetRecordSet())) {
    for (const auto& row : *rows) {
      if (At(row, 1) == name && std::atoi(At(row, 3)) == m_nKind) numbers.insert(At(row, 2));
    }
  }
  return numbers;
}

BOOL NewGroupWnd::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  SetWindowText(GBK("创建群"));
  const int x = std::max(0, (::GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2);
  const int y = std::max(0, (::GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2);
  MoveWindow(x, y, kWidth, kHeight);
  const DWORD edit = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
  m_NameEdit.CreateEx(0, "EDIT", "", edit, CRect(84, 44, kWidth - 16, 68), this, kNameEdit);
  m_IntroEdit.CreateEx(0, "EDIT", "", edit, CRect(84, 76, kWidth - 16, 100), this, kIntroEdit);
  for (ZqEdt* field : {&m_NameEdit, &m_IntroEdit})
    field->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(GetFont())), 0);
  const DWORD button = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
  m_KindButton.Create(GBK("内部群"), button | (m_bBusiness ? 0 : WS_DISABLED), CRect(84, 108, 184, 132), this,
                      kKindButton);
  const int top = kHeight - 40;
  m_Picker.Create(this, CRect(16, kMemberTop, kWidth - 16, top - 12), kMemberList);
  m_Picker.Load(m_pDb, m_strOwnId);
  m_OkButton.Create(GBK("确定"), button | BS_DEFPUSHBUTTON, CRect(kWidth - 164, top, kWidth - 92, top + 26), this,
                    kOkButton);
  m_CancelButton.Create(GBK("取消"), button, CRect(kWidth - 84, top, kWidth - 12, top + 26), this, kCancelButton);
  m_NameEdit.SetFocus();
  return FALSE;  // the focus is in the name
}

void NewGroupWnd::DrawWnd(CDC& dc, const CRect& rect) {
  dc.SetBkMode(TRANSPARENT);
  ScopedSelect use_font(dc, &GetFont());
  dc.SetTextColor(kLabel);
  const struct {
    int top;
    const char* text;
  } labels[] = {{44, GBK("群名称")}, {76, GBK("群简介")}, {108, GBK("群类型")}};
  for (const auto& label : labels) {
    CRect at(16, label.top, 80, label.top + 24);
    dc.DrawText(label.text, &at, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  }
  m_Picker.DrawHead(dc, rect);
}

void NewGroupWnd::ToggleKind() {
  if (!m_bBusiness) return;
  m_nKind = m_nKind == 1 ? 2 : 1;
  m_KindButton.SetWindowText(m_nKind == 1 ? GBK("内部群") : GBK("外部群"));
  m_KindButton.Invalidate();
}

LRESULT NewGroupWnd::Request(UINT message, CString text) {
  if (m_pRequestWnd == nullptr || !::IsWindow(m_pRequestWnd->GetSafeHwnd())) return -1;
  return m_pRequestWnd->SendMessage(message, reinterpret_cast<WPARAM>(&text), 0);
}

LRESULT NewGroupWnd::Confirm() {
  if (m_bSent) return -1;  // one creation per window
  m_NameEdit.GetWindowText(m_strName);
  m_IntroEdit.GetWindowText(m_strIntro);
  m_strName.Trim();
  if (m_strName.IsEmpty()) {
    m_NameEdit.SetFocus();
    return -1;
  }
  // Name and introduction are fields of the creation and of the invitation
  // after it: refused, nothing is sent and the window stays open.
  if (typed_field::RefusedInQuestionForm(this, &m_NameEdit, m_strName, GBK("群名称")) ||
      typed_field::Refused(this, &m_IntroEdit, m_strIntro, GBK("群简介")))
    return -1;
  m_NumbersBefore = GroupNumbersNamed(m_strName);
  const CString sep = kFieldSeparator;
  CString kind;
  kind.Format("%d", m_nKind);
  m_bSent = true;
  const LRESULT result = Request(WM_GROUP_CREATE, m_strName + sep + kind + sep + m_strIntro + sep + sep);
  if (result != 0) {
    m_bSent = false;  // not sent: the person may try again
    return result;
  }
  PostMessage(kInviteMessage, 0, 0);
  return 0;
}

LRESULT NewGroupWnd::OnInvite(WPARAM, LPARAM) {
  const CString invitees = m_Picker.Invitees();
  if (!invitees.IsEmpty()) {
    CString number;
    for (const CString& found : GroupNumbersNamed(m_strName)) {
      if (m_NumbersBefore.count(found) == 0) number = found;
    }
    if (!number.IsEmpty()) {
      const CString sep = kFieldSeparator;
      CString kind;
      kind.Format("%d", m_nKind);
      Request(WM_GROUP_MEMBERS_OP, "2" + sep + number + sep + kind + sep + m_strName + sep + m_strIntro + sep + sep +
                                       kRecordEnd + invitees + kRecordEnd);
    }
  }
  EndDialog(IDOK);
  return 0;
}
