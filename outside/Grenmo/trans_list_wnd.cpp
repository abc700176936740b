/*
 * Draws the file transfers of one peer, or of every peer when the key is empty, as a scrolling
 * list with progress bars and a stop label on files under way. The rows are not kept here: they
 * are read anew from the manager for painting and input, and a timer repaints so that progress
 * shows. What is kept is the first row on view, the row count and a thumb drag. Sync brings the
 * first two in line with the current rows, and the row and scroll bar rectangles used for drawing
 * and for hits follow from them.
 */
#include "outside/Grenmo/trans_list_wnd.h"

#include <algorithm>

#include "platform/fs/fs.h"
#include "platform/gdi/afxgdi.h"
#include "platform/text/gbk.h"
#include "platform/ui/winuser_ext.h"
#include "outside/Corbelin/palette/skin_palette.h"

using skin::transfers::kBackground;
using skin::transfers::kTitleBand;
using skin::transfers::kTitle;
using skin::transfers::kRowLine;
using skin::transfers::kSending;
using skin::transfers::kReceiving;
using skin::transfers::kName;
using skin::transfers::kDetail;
using skin::transfers::kBar;
using skin::transfers::kFailedBar;
using skin::transfers::kFailedText;
using skin::transfers::kProgressText;

namespace {

// Steps by 1024, so 1536 gives "1.5 KB". Only values under 1024 reach the int cast, so it cannot
// truncate.
CString SizeText(uint64_t bytes) {
  CString text;
  if (bytes >= 1024 * 1024) {
    text.Format("%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  } else if (bytes >= 1024) {
    text.Format("%.1f KB", static_cast<double>(bytes) / 1024.0);
  } else {
    text.Format("%d B", static_cast<int>(bytes));
  }
  return text;
}

// A stopped transfer is in kEnded too, so the flags are tested before the state; otherwise the row
// would say only "已取消" and not who stopped it.
CString StateText(const TransFile::View& view) {
  if (view.refused) return GBK("对方已拒绝");
  if (view.stopped) return view.stoppedByPeer ? GBK("对方已停止") : GBK("已停止");
  switch (view.state) {
    case TransFile::State::kWaiting: return GBK("等待中");
    case TransFile::State::kOffered: return GBK("等待接收");
    case TransFile::State::kConnecting: return GBK("正在连接");
    case TransFile::State::kMoving: return view.sending ? GBK("正在发送") : GBK("正在接收");
    case TransFile::State::kDone: return view.sending ? GBK("发送完成") : GBK("接收完成");
    case TransFile::State::kFailed: return GBK("传送失败");
    case TransFile::State::kEnded: return GBK("已取消");
  }
  return CString();
}

constexpr int kStopWidth = 32;
constexpr int kMinThumb = 12;

}  // namespace

CTransListWnd::CTransListWnd(ManageTransFile* manager, const CString& key) : m_pManager(manager), m_Key(key) {
  OnMessage(WM_LBUTTONDOWN, &CTransListWnd::OnLButtonDown);
  OnMessage(WM_MOUSEMOVE, &CTransListWnd::OnMouseMove);
  OnMessage(WM_LBUTTONUP, &CTransListWnd::OnLButtonUp);
  OnMessage(WM_MOUSEWHEEL, &CTransListWnd::OnMouseWheel);
  OnMessage(WM_KEYDOWN, &CTransListWnd::OnKeyDown);
  // Inside a dialog the arrow keys would otherwise move the focus between controls and never reach
  // OnKeyDown.
  OnMessage(WM_GETDLGCODE, [](WPARAM, LPARAM) -> LRESULT { return DLGC_WANTARROWS; });
}

BOOL CTransListWnd::CreateList(CWnd* parent, const RECT& rect, UINT id) {
  if (!Create(nullptr, "Grenmo", WS_CHILD | WS_VISIBLE, rect, parent, id)) return FALSE;
  SetTimer(kRefreshTimer, 300);
  return TRUE;
}

// Ordered by peer key, then oldest first within a peer, so with an empty key a new transfer can
// land in the middle. An index fits only the vector it came from; the pointers stay good because
// transfers live as long as the manager.
std::vector<TransFile*> CTransListWnd::Rows() const {
  std::vector<TransFile*> rows;
  for (TransForUser* list : m_pManager->Lists()) {
    if (!m_Key.IsEmpty() && list->Key() != m_Key) continue;
    for (TransFile* file : list->Files()) rows.push_back(file);
  }
  return rows;
}

// A received file may have been saved under another name, such as "a (1).txt", so once complete
// the row shows the name on disk instead of the one offered.
CString CTransListWnd::ShownName(TransFile* file) {
  const std::string kept = file->ReceivedPath();
  if (kept.empty()) return file->Snapshot().name.c_str();
  // Without a '/' find_last_of gives npos, and npos + 1 wraps to 0, which takes the whole text.
  return platform::fs::ShownPath(kept.substr(kept.find_last_of('/') + 1)).c_str();
}

bool CTransListWnd::Stoppable(const TransFile::View& view) {
  return view.state == TransFile::State::kConnecting || view.state == TransFile::State::kMoving;
}

std::vector<CString> CTransListWnd::ShownNames() const {
  std::vector<CString> names;
  for (TransFile* file : Rows()) names.push_back(ShownName(file));
  return names;
}

// A row cut off by the bottom edge counts as visible. The scroll position and row count are those
// of the last Sync.
std::vector<CString> CTransListWnd::VisibleNames() const {
  std::vector<CString> names;
  const std::vector<TransFile*> rows = Rows();
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    if (!RowRect(i).IsRectEmpty()) names.push_back(ShownName(rows[static_cast<size_t>(i)]));
  }
  return names;
}

// ---- geometry --------------------------------------------------------------------

CRect CTransListWnd::ListRect() const {
  CRect client;
  GetClientRect(&client);
  // The min keeps the rectangle from turning inside out when the window is shorter than the title
  // band; its height is then 0.
  return CRect(client.left, std::min(client.bottom, client.top + kTitleHeight), client.right, client.bottom);
}

// Counts whole rows only, and at least 1 so that paging moves even in a tiny window.
int CTransListWnd::PageRows() const { return std::max(1, ListRect().Height() / kRowHeight); }

// With 10 rows and a page of 4 this is 6, which puts rows 6 to 9 on the last page.
int CTransListWnd::MaxTop(int rows) const { return std::max(0, rows - PageRows()); }

// Empty means that no scroll bar is needed. A non-empty track implies at least two rows, which
// makes the division by m_nRows in ThumbRect safe.
CRect CTransListWnd::TrackRect() const {
  const CRect list = ListRect();
  if (m_nRows <= PageRows() || list.Height() <= 0) return CRect();
  return CRect(list.right - kBarWidth, list.top, list.right, list.bottom);
}

CRect CTransListWnd::ThumbRect() const {
  const CRect track = TrackRect();
  if (track.IsRectEmpty()) return CRect();
  const int page = PageRows();
  // A 200 pixel track with 4 of 40 rows on view gives a thumb of 20; with 100 rows the 8 is raised
  // to kMinThumb.
  const int height = std::min(track.Height(), std::max(kMinThumb, track.Height() * page / m_nRows));
  const int range = track.Height() - height;
  const int maxTop = MaxTop(m_nRows);
  // Maps the first row onto the free travel: with a range of 180 and a maxTop of 36, row 18 puts
  // the thumb 90 pixels down.
  const int top = track.top + (maxTop == 0 ? 0 : range * m_nTop / maxTop);
  return CRect(track.left + 1, top, track.right - 1, top + height);
}

CRect CTransListWnd::RowRect(int index) const {
  const CRect list = ListRect();
  const int top = list.top + (index - m_nTop) * kRowHeight;
  if (index < m_nTop || index >= m_nRows || top >= list.bottom) return CRect();
  const int right = TrackRect().IsRectEmpty() ? list.right : list.right - kBarWidth;
  return CRect(list.left, top, right, top + kRowHeight);
}

// Must match the place where OnPaint draws "停止"; change both together. The state is read anew, so
// a file that finished since the last paint can no longer be hit.
CRect CTransListWnd::StopRect(int index) const {
  const CRect row = RowRect(index);
  const std::vector<TransFile*> rows = Rows();
  if (row.IsRectEmpty() || index >= static_cast<int>(rows.size())) return CRect();
  if (!Stoppable(rows[static_cast<size_t>(index)]->Snapshot())) return CRect();
  return CRect(row.right - 8 - kStopWidth, row.top + 4, row.right - 8, row.top + 20);
}

// ---- scrolling -------------------------------------------------------------------

void CTransListWnd::Sync(int rows) {
  // Any growth jumps to the end, even when the user had scrolled up; a shrinking list is only
  // clamped below.
  if (rows > m_nRows) m_nTop = MaxTop(rows);  // the newest on view
  m_nRows = rows;
  m_nTop = std::clamp(m_nTop, 0, MaxTop(rows));
}

void CTransListWnd::ScrollTo(int top) {
  Sync(static_cast<int>(Rows().size()));
  const int clamped = std::clamp(top, 0, MaxTop(m_nRows));
  if (clamped == m_nTop) return;
  m_nTop = clamped;
  // No erase is needed, since OnPaint fills the whole client area.
  Invalidate(FALSE);
}

LRESULT CTransListWnd::OnMouseWheel(WPARAM wParam, LPARAM) {
  // The delta is signed: without the SHORT cast one notch down (-120) would read as 65416 and
  // scroll up 545 rows.
  const int notches = static_cast<SHORT>(HIWORD(wParam)) / 120;
  ScrollTo(m_nTop - notches);
  return 0;
}

LRESULT CTransListWnd::OnKeyDown(WPARAM key, LPARAM lParam) {
  // The targets below are computed from m_nTop and m_nRows before ScrollTo runs, so both must be
  // current first.
  Sync(static_cast<int>(Rows().size()));
  switch (key) {
    case VK_UP: ScrollTo(m_nTop - 1); break;
    case VK_DOWN: ScrollTo(m_nTop + 1); break;
    case VK_PRIOR: ScrollTo(m_nTop - PageRows()); break;
    case VK_NEXT: ScrollTo(m_nTop + PageRows()); break;
    case VK_HOME: ScrollTo(0); break;
    case VK_END: ScrollTo(MaxTop(m_nRows)); break;
    default: return CWnd::DefWindowProc(WM_KEYDOWN, key, lParam);
  }
  return 0;
}

LRESULT CTransListWnd::OnLButtonDown(WPARAM, LPARAM lParam) {
  // Key messages go to the window with the focus, so a click has to claim it.
  SetFocus();
  Sync(static_cast<int>(Rows().size()));
  const CPoint point(lParam);
  const CRect track = TrackRect();
  if (track.PtInRect(point)) {
    const CRect thumb = ThumbRect();
    if (thumb.PtInRect(point)) {
      m_bDragging = true;
      // Remembers where the thumb was gripped so that it does not jump under the pointer; the
      // capture keeps moves coming once the pointer leaves the window.
      m_nDragFrom = point.y - thumb.top;
      ::SetCapture(m_hWnd);
    } else {
      ScrollTo(point.y < thumb.top ? m_nTop - PageRows() : m_nTop + PageRows());
    }
    return 0;
  }
  const std::vector<TransFile*> rows = Rows();
  for (int i = m_nTop; i < static_cast<int>(rows.size()); ++i) {
    if (!StopRect(i).PtInRect(point)) continue;
    rows[static_cast<size_t>(i)]->CancelFile();
    Invalidate(FALSE);
    break;
  }
  return 0;
}

LRESULT CTransListWnd::OnMouseMove(WPARAM, LPARAM lParam) {
  if (!m_bDragging) return Default();
  const CRect track = TrackRect();
  const CRect thumb = ThumbRect();
  const int range = track.Height() - thumb.Height();
  // The track is empty when the rows came to fit during the drag; this also guards the division
  // below.
  if (range <= 0) return 0;
  const int y = std::clamp(CPoint(lParam).y - m_nDragFrom - track.top, 0, range);
  // The inverse of ThumbRect, rounded to the nearest row by range / 2: with a range of 180 and 36
  // as the last top, y = 93 gives 19, where plain division would give 18.
  ScrollTo((y * MaxTop(m_nRows) + range / 2) / range);
  return 0;
}

LRESULT CTransListWnd::OnLButtonUp(WPARAM, LPARAM) {
  if (m_bDragging) {
    m_bDragging = false;
    ::ReleaseCapture();
  }
  return 0;
}

void CTransListWnd::OnTimer(UINT_PTR id) {
  if (id == kRefreshTimer) Invalidate();
}

// ---- painting --------------------------------------------------------------------

void CTransListWnd::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  const std::vector<TransFile*> rows = Rows();
  // Must come before any row or scroll bar rectangle is asked for, as those depend on the count
  // and position it sets.
  Sync(static_cast<int>(rows.size()));
  dc.FillSolidRect(&client, kBackground);
  dc.SetBkMode(TRANSPARENT);
  CRect title(client.left, client.top, client.right, client.top + kTitleHeight);
  dc.FillSolidRect(&title, kTitleBand);
  dc.SetTextColor(kTitle);
  CRect titleText = title;
  titleText.left += 8;
  dc.DrawText(GBK("文件传送"), &titleText, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  for (int i = m_nTop; i < static_cast<int>(rows.size()); ++i) {
    const CRect row = RowRect(i);
    // Counting starts at the first row on view, so an empty rectangle means the bottom is passed
    // and no later row can show.
    if (row.IsRectEmpty()) break;
    TransFile* file = rows[static_cast<size_t>(i)];
    // One snapshot serves the stop label, state text and bar, so they agree even while the
    // transfer moves on.
    const TransFile::View view = file->Snapshot();
    dc.FillSolidRect(CRect(row.left, row.bottom - 1, row.right, row.bottom), kRowLine);
    // The direction mark.
    CRect mark(row.left + 8, row.top + 8, row.left + 38, row.top + 38);
    dc.FillSolidRect(&mark, view.sending ? kSending : kReceiving);
    dc.SetTextColor(skin::kWhite);
    dc.DrawText(view.sending ? GBK("↑") : GBK("↓"), &mark, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // The name on a line of its own, as wide as the row lets it be (less
    // the "停止" of a file on its way); the size and the state under it,
    // then the progress.
    const int left = mark.right + 8;
    const int right = row.right - 8;
    const bool stoppable = Stoppable(view);
    CRect name(left, row.top + 4, stoppable ? right - kStopWidth - 6 : right, row.top + 20);
    dc.SetTextColor(kName);
    // DT_NOPREFIX keeps an '&' in a file name from being drawn as an underline.
    dc.DrawText(ShownName(file), &name, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    if (stoppable) {
      CRect stop(right - kStopWidth, row.top + 4, right, row.top + 20);
      dc.SetTextColor(kSending);
      dc.DrawText(GBK("停止"), &stop, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    }
    CRect details(left, row.top + 20, right, row.top + 34);
    dc.SetTextColor(kDetail);
    dc.DrawText(SizeText(view.size), &details, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    const bool failed = view.state == TransFile::State::kFailed || view.state == TransFile::State::kEnded;
    dc.SetTextColor(failed ? kFailedText : kProgressText);
    dc.DrawText(StateText(view), &details, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    // Progress.
    CRect bar(left, row.top + 36, right, row.top + 41);
    dc.FillSolidRect(&bar, kBar);
    // An empty file has no ratio to compute, so its bar is full once done and empty before.
    // Otherwise 50 of 200 bytes fill 30 pixels of a 120 pixel bar, and the min keeps the fill
    // inside it.
    const double part = view.size == 0 ? (view.state == TransFile::State::kDone ? 1.0 : 0.0)
                                       : static_cast<double>(std::min(view.done, view.size)) /
                                             static_cast<double>(view.size);
    CRect fill = bar;
    fill.right = bar.left + static_cast<int>(part * bar.Width());
    if (fill.right > fill.left) dc.FillSolidRect(&fill, failed ? kFailedBar : kSending);
  }
  // The scroll bar, while the rows do not all fit.
  const CRect track = TrackRect();
  if (!track.IsRectEmpty()) {
    dc.FillSolidRect(&track, skin::scroll::kTrack);
    const CRect thumb = ThumbRect();
    dc.FillSolidRect(&thumb, skin::scroll::kThumb);
  }
}
