/*
 * Passes a group search to the main window and lists the answer, which may come on another thread.
 * SetSearchInfo stores the rows under m_lock and posts kAnswerMessage; its handler copies them to
 * m_ShownRows on the window's own thread. Drawing, counting and choosing use that copy, so a new
 * answer cannot swap the rows between what was drawn and what is chosen until the handler runs.
 */
#include "outside/Velquorn/velquorn_wnd.h"

#include "protocol/window_messages.h"
#include "platform/text/gbk.h"

namespace {

constexpr SearchDlgBase::Layout kLayout = {
    VelquornWnd::kWidth,        VelquornWnd::kHeight,       40, VelquornWnd::kRowHeight,
    VelquornWnd::kKeywordEdit, VelquornWnd::kSearchButton, VelquornWnd::kResultList, "查找群", "加入"};

const CString& Field(const ReplyRow& row, size_t index) {
  static const CString kEmpty;
  // A row shorter than expected gives an empty text; the static keeps the returned reference
  // valid.
  return index < row.size() ? row[index] : kEmpty;
}

// A group row: number, kind, name, introduction, id, ...
VelquornWnd::ShownRow Shown(const ReplyRow& row) {
  // Any kind but "1", a missing one included, counts as external.
  return {Field(row, 2), GBK("群号 ") + Field(row, 0) + (Field(row, 1) == "1" ? GBK("  内部群") : GBK("  外部群"))};
}

}  // namespace

VelquornWnd::VelquornWnd(CWnd* parent) : SearchDlgBase(parent, kLayout) {
  OnMessage(kAnswerMessage, [this](WPARAM, LPARAM) -> LRESULT {
    // If two answers arrive before this runs, both messages show the later one.
    m_ShownRows = GetRows();
    ShowResults();
    Invalidate();
    return 0;
  });
}

VelquornWnd::~VelquornWnd() = default;

BOOL VelquornWnd::OnInitDialog() {
  // An answer stored before the window existed posted no message, so its rows are picked up here.
  m_ShownRows = GetRows();
  return SearchDlgBase::OnInitDialog();
}

void VelquornWnd::SetParentDlg(CWnd* mainWnd) {
  m_pMainWnd = mainWnd;
  if (m_pParentWnd == nullptr) m_pParentWnd = mainWnd;
}

void VelquornWnd::SetUserInfo(const define_by_wmk::UserSelfInfo& self) {
  m_Self = self;
  // Only this window's copy loses the password; the caller's record is untouched.
  m_Self.ClearSignInPassword();
}

void VelquornWnd::SetSearchInfo(const CString&, const std::vector<ReplyRow>& rows) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_Rows = rows;
    ++m_nAnswers;
  }
  // Posted, not sent, so the calling thread does not wait for the window's thread.
  if (m_hWnd != nullptr) ::PostMessage(m_hWnd, kAnswerMessage, 0, 0);
}

std::vector<ReplyRow> VelquornWnd::GetRows() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_Rows;
}

int VelquornWnd::GetAnswerCount() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_nAnswers;
}

void VelquornWnd::Search(const CString& keyword) {
  std::vector<CString> unused;
  SendSearch(m_pMainWnd, WM_GROUP_SEARCH, keyword, &unused);
}

VelquornWnd::ShownRow VelquornWnd::GetShownRow(int row) const {
  const std::vector<ReplyRow> rows = GetRows();
  // Reads the stored answer, which can be newer than the list until kAnswerMessage is handled.
  return row >= 0 && row < static_cast<int>(rows.size()) ? Shown(rows[static_cast<size_t>(row)]) : ShownRow();
}

bool VelquornWnd::TakeChoice(int row) {
  // The row as the person saw it.
  if (row < 0 || row >= RowCount()) return false;
  m_Choice = m_ShownRows[static_cast<size_t>(row)];
  return true;
}

void VelquornWnd::DrawRow(CDC& dc, int row, const CRect& place) {
  if (row < 0 || row >= RowCount()) return;
  const ShownRow shown = Shown(m_ShownRows[static_cast<size_t>(row)]);
  const UINT oneLine = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
  CRect name(place.left + 8, place.top, place.right - 150, place.bottom);
  dc.SetTextColor(kName);
  dc.DrawText(shown.name, &name, oneLine);
  CRect detail(place.right - 145, place.top, place.right - 6, place.bottom);
  dc.SetTextColor(kDetail);
  dc.DrawText(shown.detail, &detail, oneLine);
}
