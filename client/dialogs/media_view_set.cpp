/*
 * Lets the user pick a level from a drop-down list and reports it only when it differs from the
 * current one. AddLevel keeps one record per list row, and OnOkButton turns the selected row back
 * into its record by index, so rows and records must stay in step. OnCreate makes the controls,
 * then OnInitDialog gives them their font and bitmaps. Hiding instead of destroying keeps the
 * records and the current level for the next showing.
 */
#include "client/dialogs/media_view_set.h"

#include <cstdlib>

#include "outside/Corbelin/palette/skin_palette.h"
#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "platform/ui/winuser_ext.h"

namespace {

int DluX(int units) { return (units * 6 + 2) / 4; }
int DluY(int units) { return (units * 12 + 4) / 8; }
// Converts the edges, not the size, so boxes that meet in dialog units also meet in pixels.
// Units(39, 88, 50, 14) gives left 59, top 132, right 134, bottom 153.
CRect Units(int x, int y, int cx, int cy) { return CRect(DluX(x), DluY(y), DluX(x + cx), DluY(y + cy)); }

constexpr int kButtonInset = 50;
constexpr int kComboHeight = 22;

}  // namespace

// ---- the dialog --------------------------------------------------------------

MediaViewSet::MediaViewSet(CWnd* parent) : ZqBaseDlg(kTemplateId, parent) {
  m_bMinBox = FALSE;
  OnCommandId(kOkButton, [this] { OnOkButton(); });
  OnCommandId(kCancelButton, [this] { CloseWnd(); });
  OnCommandId(IDCANCEL, [this] { CloseWnd(); });
}

MediaViewSet::~MediaViewSet() = default;

// An unnamed level is listed by its number. A row inserted directly through GetLevelList() has no
// record and would shift the index.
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
  // Only the left, top and right edges are used: 141, 86 and 245 pixels.
  const CRect combo = Units(94, 57, 69, 92);
  m_LevelList.Create(WS_VISIBLE | WS_TABSTOP, CRect(combo.left, combo.top, combo.right, combo.top + kComboHeight), this,
                     kLevelList);
  return result;
}

BOOL MediaViewSet::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  m_Font.CreateFont(13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                    DEFAULT_QUALITY, FF_SWISS, GBK("宋体"));
  m_LevelList.SetFont(&m_Font);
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
  // Compared as numbers: "2" and "02" are the same level, and an empty current level counts as 0.
  if (atoi(record.level.GetString()) == atoi(m_strCurrentLevel.GetString())) return;
  m_strCurrentLevel = record.level;
  // The receiver gets a reference to the member itself, so a SetCurrentLevel call made from there
  // changes its argument too.
  if (m_pReceiver != nullptr) m_pReceiver->OnMediaViewSetDone(m_strCurrentLevel);
}

void MediaViewSet::DrawWnd(CDC& dc, const CRect& rect) {
  CRect body(rect.left + 2, rect.top + GetCaptionHeight(), rect.right - 2, rect.bottom - 2);
  DrawGraduallyChangeBk(dc, body, skin::kDialogBack, skin::kWhite, true);
  // Until OnInitDialog has created m_Font it has no handle, and painting uses the dialog's own
  // font.
  ScopedSelect use_safe_handle(dc, m_Font.GetSafeHandle() != nullptr ? &m_Font : &GetFont());
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(skin::kBlack);
  CRect note(20, 40, rect.Width() - 20, 80);
  dc.DrawText(CString(GBK("   注:选择相应级次之后, 该级次及上级才有语音/视频权限.")), &note, DT_LEFT | DT_WORDBREAK);
  // The label before the level list, ending where the list begins.
  CRect label = Units(30, 59, 61, 8);
  dc.DrawText(CString(GBK("当前机构级次")), &label, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
}
