#include "client/dialogs/media_view_set.h"

#include <cstdlib>

#include "platform/text/gbk.h"
#include "platform/ui/winuser_ext.h"

namespace {

int DluX(int units) { return (units * 6 + 2) / 4; }
int DluY(int units) { return (units * 12 + 4) / 8; }
CRect Units(int x, int y, int cx, int cy) { return CRect(DluX(x), DluY(y), DluX(x + cx), DluY(y + cy)); }

constexpr int kButtonInset = 50;
constexpr int kComboHeight = 22;

}  // namespace

// ---- the level list ----------------------------------------------------------

int LevelComboBox::AddString(const CString& text) {
  m_Items.push_back(text);
  if (::IsWindow(GetSafeHwnd())) Invalidate();
  return GetCount() - 1;
}

int LevelComboBox::SetCurSel(int index) {
  if (index < -1 || index >= GetCount()) return -1;
  m_nSelected = index;
  if (::IsWindow(GetSafeHwnd())) Invalidate();
  return index;
}

CString LevelComboBox::GetText(int index) const {
  return index >= 0 && index < GetCount() ? m_Items[index] : CString();
}

void LevelComboBox::OnPaint() {
  CPaintDC dc(this);
  CRect rect;
  GetClientRect(&rect);
  dc.FillSolidRect(&rect, RGB(255, 255, 255));
  CBrush frame(RGB(127, 157, 185));
  dc.FrameRect(&rect, &frame);
  // The drop button on the right: a light face with a small arrow.
  const int button = rect.Height() - 2;
  CRect face(rect.right - 1 - button, rect.top + 1, rect.right - 1, rect.bottom - 1);
  dc.FillSolidRect(&face, RGB(221, 236, 250));
  const int cx = face.left + face.Width() / 2;
  const int cy = face.top + face.Height() / 2 - 1;
  for (int i = 0; i < 4; ++i) dc.FillSolidRect(cx - 3 + i, cy + i, 7 - 2 * i, 1, RGB(60, 90, 130));
  if (m_nSelected >= 0) {
    CFont* old = nullptr;
    if (CWnd* parent = GetParent()) {
      if (auto* dlg = dynamic_cast<ZqBaseDlg*>(parent)) old = dc.SelectObject(&dlg->GetFont());
    }
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(0, 0, 0));
    CRect text(rect.left + 5, rect.top, face.left - 2, rect.bottom);
    dc.DrawText(m_Items[m_nSelected], &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    if (old != nullptr) dc.SelectObject(old);
  }
}

// ---- the dialog --------------------------------------------------------------

MediaViewSet::MediaViewSet(CWnd* parent) : ZqBaseDlg(kTemplateId, parent) {
  m_bMinBox = FALSE;
  OnCommandId(kOkButton, [this] { OnOkButton(); });
  OnCommandId(kCancelButton, [this] { CloseWnd(); });
  OnCommandId(IDCANCEL, [this] { CloseWnd(); });
}

MediaViewSet::~MediaViewSet() = default;

void MediaViewSet::AddLevel(const CString& level, const CString& name) {
  m_Levels.push_back(std::make_unique<LevelRecord>(LevelRecord{level, name}));
  m_LevelList.AddString(name.IsEmpty() ? level : name);
}

void MediaViewSet::CloseWnd() {
  if (::IsWindow(GetSafeHwnd())) ShowWindow(SW_HIDE);
}

int MediaViewSet::OnCreate(LPCREATESTRUCT cs) {
  const int result = ZqBaseDlg::OnCreate(cs);
  if (result == -1) return result;
  SetWindowPos(nullptr, 0, 0, DluX(204), DluY(109), SWP_NOMOVE | SWP_NOZORDER);
  m_OkBtn.CreateEx(0, "BUTTON", GBK("确定"), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW,
                   Units(39, 88, 50, 14), this, kOkButton);
  m_CancelBtn.CreateEx(0, "BUTTON", GBK("取消"), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW,
                       Units(119, 88, 50, 14), this, kCancelButton);
  const CRect combo = Units(94, 57, 69, 92);
  m_LevelList.CreateEx(0, "STATIC", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                       CRect(combo.left, combo.top, combo.right, combo.top + kComboHeight), this, kLevelList);
  return result;
}

BOOL MediaViewSet::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  m_Font.CreateFont(13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                    DEFAULT_QUALITY, FF_SWISS, GBK("宋体"));
  SetWindowText(GBK("语音视频权限设置"));
  m_OkBtn.SetBtnBmp(696, 697, 697, 0);
  m_CancelBtn.SetBtnBmp(698, 699, 699, 0);
  const CSize size = m_OkBtn.GetBmpSize();
  if (size.cx > 0 && size.cy > 0) {
    CRect ok;
    m_OkBtn.GetWindowRect(&ok);
    ScreenToClient(&ok);
    CRect client;
    GetClientRect(&client);
    m_OkBtn.MoveWindow(client.left + kButtonInset, ok.top, size.cx, size.cy);
    m_CancelBtn.MoveWindow(client.right - kButtonInset - size.cx, ok.top, size.cx, size.cy);
  }
  return TRUE;
}

void MediaViewSet::OnOkButton() {
  CloseWnd();
  const int selected = m_LevelList.GetCurSel();
  if (selected < 0 || selected >= static_cast<int>(m_Levels.size())) return;
  const LevelRecord& record = *m_Levels[selected];
  if (atoi(record.level.GetString()) == atoi(m_strCurrentLevel.GetString())) return;
  m_strCurrentLevel = record.level;
  if (m_pReceiver != nullptr) m_pReceiver->OnMediaViewSetDone(m_strCurrentLevel);
}

void MediaViewSet::DrawWnd(CDC& dc, const CRect& rect) {
  CRect body(rect.left + 2, rect.top + GetCaptionHeight(), rect.right - 2, rect.bottom - 2);
  DrawGraduallyChangeBk(dc, body, RGB(235, 245, 252), RGB(255, 255, 255), true);
  CFont* old = dc.SelectObject(m_Font.GetSafeHandle() != nullptr ? &m_Font : &GetFont());
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(RGB(0, 0, 0));
  CRect note(20, 40, rect.Width() - 20, 80);
  dc.DrawText(CString(GBK("   注:选择相应级次之后, 该级次及上级才有语音/视频权限.")), &note, DT_LEFT | DT_WORDBREAK);
  // The label before the level list, ending where the list begins.
  CRect label = Units(30, 59, 61, 8);
  dc.DrawText(CString(GBK("当前机构级次")), &label, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
  if (old != nullptr) dc.SelectObject(old);
}
