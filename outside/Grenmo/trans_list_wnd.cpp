#include "outside/Grenmo/trans_list_wnd.h"

#include "platform/fs/fs.h"
#include "platform/gdi/afxgdi.h"
#include "platform/text/gbk.h"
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

CString StateText(const TransFile::View& view) {
  if (view.refused) return GBK("对方已拒绝");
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

}  // namespace

BOOL CTransListWnd::CreateList(CWnd* parent, const RECT& rect, UINT id) {
  if (!Create(nullptr, "Grenmo", WS_CHILD | WS_VISIBLE, rect, parent, id)) return FALSE;
  SetTimer(kRefreshTimer, 300);
  return TRUE;
}

std::vector<TransFile*> CTransListWnd::Rows() const {
  std::vector<TransFile*> rows;
  for (TransForUser* list : m_pManager->Lists()) {
    if (!m_Key.IsEmpty() && list->Key() != m_Key) continue;
    for (TransFile* file : list->Files()) rows.push_back(file);
  }
  return rows;
}

CString CTransListWnd::ShownName(TransFile* file) {
  const std::string kept = file->ReceivedPath();
  if (kept.empty()) return file->Snapshot().name.c_str();
  return platform::fs::ShownPath(kept.substr(kept.find_last_of('/') + 1)).c_str();
}

std::vector<CString> CTransListWnd::ShownNames() const {
  std::vector<CString> names;
  for (TransFile* file : Rows()) names.push_back(ShownName(file));
  return names;
}

void CTransListWnd::OnTimer(UINT_PTR id) {
  if (id == kRefreshTimer) Invalidate();
}

void CTransListWnd::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, kBackground);
  dc.SetBkMode(TRANSPARENT);
  CRect title(client.left, client.top, client.right, client.top + 26);
  dc.FillSolidRect(&title, kTitleBand);
  dc.SetTextColor(kTitle);
  CRect titleText = title;
  titleText.left += 8;
  dc.DrawText(GBK("文件传送"), &titleText, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  int top = title.bottom;
  for (TransFile* file : Rows()) {
    if (top >= client.bottom) break;
    const TransFile::View view = file->Snapshot();
    CRect row(client.left, top, client.right, top + kRowHeight);
    dc.FillSolidRect(CRect(row.left, row.bottom - 1, row.right, row.bottom), kRowLine);
    // The direction mark.
    CRect mark(row.left + 8, row.top + 8, row.left + 38, row.top + 38);
    dc.FillSolidRect(&mark, view.sending ? kSending : kReceiving);
    dc.SetTextColor(skin::kWhite);
    dc.DrawText(view.sending ? GBK("↑") : GBK("↓"), &mark, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // The name on a line of its own, as wide as the row lets it be; the
    // size and the state under it, then the progress.
    const int left = mark.right + 8;
    const int right = row.right - 8;
    CRect name(left, row.top + 4, right, row.top + 20);
    dc.SetTextColor(kName);
    dc.DrawText(ShownName(file), &name, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    CRect details(left, row.top + 20, right, row.top + 34);
    dc.SetTextColor(kDetail);
    dc.DrawText(SizeText(view.size), &details, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    const bool failed = view.state == TransFile::State::kFailed || view.state == TransFile::State::kEnded;
    dc.SetTextColor(failed ? kFailedText : kProgressText);
    dc.DrawText(StateText(view), &details, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    // Progress.
    CRect bar(left, row.top + 36, right, row.top + 41);
    dc.FillSolidRect(&bar, kBar);
    const double part = view.size == 0 ? (view.state == TransFile::State::kDone ? 1.0 : 0.0)
                                       : static_cast<double>(std::min(view.done, view.size)) /
                                             static_cast<double>(view.size);
    CRect fill = bar;
    fill.right = bar.left + static_cast<int>(part * bar.Width());
    if (fill.right > fill.left) dc.FillSolidRect(&fill, failed ? kFailedBar : kSending);
    top = row.bottom;
  }
}
