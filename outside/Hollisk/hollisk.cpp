/*
 * Shows stored messages a page at a time in a dialog, for one person, one trade contact, one group
 * or everything. GetSource picks among these from the id and chat kind, and the count, the page
 * query and the heading all follow it. ReClickRightKey counts the rows and calls ShowPage, which
 * has ReadPage fill m_Rows and ShowRows copy them to the view. The peer's details have to be set
 * before that load. It may run before the window exists: the rows then wait in m_Rows until
 * OnInitDialog shows them.
 */
#include "outside/Hollisk/hollisk.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "local_store/dorvane.h"
#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "outside/Corbelin/palette/skin_palette.h"

namespace {

constexpr int kMargin = 8;
constexpr int kHeadingHeight = 28;
constexpr int kButtonHeight = 26;
using skin::history::kFrameColour;

// The rows of one store command (none when it fails).
RecordSet Query(Dorvane* db, SqlOrder order, std::vector<CString> args) {
  RecordSet rows;
  if (db == nullptr) return rows;
  ManageDb front(*db);
  if (front.ExeOrders(order, &args)) {
    if (const auto* set = static_cast<const RecordSet*>(front.GetRecordSet())) rows = *set;
  }
  return rows;
}

// A row shorter than expected yields an empty string instead of an out-of-range read; the static
// keeps the returned reference valid.
const CString& Field(const RecordRow& row, size_t index) {
  static const CString kEmpty;
  return index < row.size() ? row[index] : kEmpty;
}

CString Number(int value) {
  CString text;
  text.Format("%d", value);
  return text;
}

// Empty text is refused first because strtoll would read it as 0 and match an id of 0.
bool SameId(const CString& text, LONGLONG id) {
  return !text.IsEmpty() && std::strtoll(text.GetString(), nullptr, 10) == id;
}

CHARFORMATA UnsetFont() {
  CHARFORMATA font;
  std::memset(&font, 0, sizeof font);
  return font;  // cbSize 0: the view's default font
}

}  // namespace

CHollisk::CHollisk(CWnd* parent) : ZqBaseDlg(0, parent) {
  m_bMaxBox = FALSE;
  m_nMinWidth = 360;
  m_nMinHeight = 240;
  // Page 0 is the newest, so going older raises the number. ShowPage clamps it, so neither command
  // can leave the range.
  OnCommandId(kOlderId, [this] { ShowPage(m_nPage + 1); });
  OnCommandId(kNewerId, [this] { ShowPage(m_nPage - 1); });
  OnCommandId(kCloseId, [this] { CloseWnd(); });
}

CHollisk::~CHollisk() = default;

void CHollisk::setSelfInfo(const define_by_wmk::UserSelfInfo& self, bool business) {
  m_strSelfName = self.name;
  m_strSelfAccount = self.account;
  m_nSelfId = self.userId;
  m_strSelfEmployeeNumber = self.employeeNumber;
  m_bBusiness = business;
}

void CHollisk::setParentDlg(CWnd* parent) {
  m_pMainWnd = parent;
  // A parent window that is already set is kept.
  if (m_pParentWnd == nullptr) m_pParentWnd = parent;
}

// The empty id is tested first, so without an id the chat kind does not matter.
CHollisk::Source CHollisk::GetSource() const {
  if (m_strId.IsEmpty()) return Source::kAll;
  if (m_nChatKind == 2) return Source::kGroup;
  if (m_nChatKind == 0) return Source::kTrade;
  return Source::kPerson;
}

// Rounds up, and an empty history still has one page. With a page size of 20, say, 45 rows give
// (45 + 19) / 20 = 3.
int CHollisk::GetPageCount() const { return std::max(1, (m_nTotal + kPageSize - 1) / kPageSize); }

void CHollisk::ReClickRightKey() {
  // Marks the history as loaded so that OnInitDialog does not query it again. The name and the
  // total come before ShowPage, which depends on both.
  m_bLoaded = true;
  m_strPeerName = GetSource() == Source::kPerson ? PeerName() : m_strAccount;
  m_nTotal = CountRows();
  ShowPage(0);
}

void CHollisk::ShowPage(int page) {
  m_nPage = std::clamp(page, 0, GetPageCount() - 1);
  // Pages are cut from the end of the stored order, so the last page is the short one. With 45
  // rows and a page size of 20, page 0 reads 20 rows from offset 25, page 1 reads 20 from offset
  // 5, and page 2 has end = 5 and reads 5 from offset 0.
  const int end = m_nTotal - m_nPage * kPageSize;
  const int offset = std::max(0, end - kPageSize);
  m_Rows.clear();
  if (end > 0) ReadPage(offset, end - offset);
  ShowRows();
}

// Falls back to the account when the store has no row or an empty name.
CString CHollisk::PeerName() const {
  const RecordSet person = Query(m_pDb, SO_GetUserNATMEL, {m_strAccount, m_strId});
  if (!person.empty() && !Field(person.front(), 0).IsEmpty()) return Field(person.front(), 0);
  return m_strAccount;
}

int CHollisk::CountRows() const {
  CString selfId;
  selfId.Format("%I64d", m_nSelfId);
  RecordSet count;
  switch (GetSource()) {
    case Source::kPerson:
    case Source::kTrade:
      count = Query(m_pDb, SO_GetCountByPerson,
                    {selfId, m_strSelfAccount, m_strId, m_strAccount, GetSource() == Source::kPerson ? "2" : "68"});
      break;
    case Source::kGroup:
      count = Query(m_pDb, SO_GetCountByGroup, {m_strAccount, m_strId});
      break;
    case Source::kAll:
      count = Query(m_pDb, SO_GetCountByCondition, {selfId, m_strSelfAccount, ""});
      break;
  }
  // Text that is not a number counts as 0, and a negative count is raised to 0, so the page
  // arithmetic never sees one.
  return count.empty() ? 0 : std::max(0, std::atoi(Field(count.front(), 0).GetString()));
}

// Appends to m_Rows, which ShowPage has just cleared. Each query has its own column order, so the
// field indexes differ from case to case.
void CHollisk::ReadPage(int offset, int limit) {
  CString selfId;
  selfId.Format("%I64d", m_nSelfId);
  const CString self = m_strSelfName.IsEmpty() ? m_strSelfAccount : m_strSelfName;
  switch (GetSource()) {
    case Source::kPerson:
    case Source::kTrade: {
      // FSRID, FSSJ, XXLR, XXJLZT, XXWYBZ
      const bool person = GetSource() == Source::kPerson;
      const CString peer = m_strPeerName;
      const RecordSet rows = Query(m_pDb, SO_GetHolliskByOther,
                                   {selfId, m_strSelfAccount, m_strId, m_strAccount, Number(limit),
                                    Number(offset), person ? "2" : "68"});
      for (const RecordRow& row : rows) {
        HistoryRow shown;
        shown.own = SameId(Field(row, 0), m_nSelfId);
        shown.sender = shown.own ? self : peer;
        shown.time = Field(row, 1);
        shown.text = Field(row, 2);
        shown.font = UnsetFont();
        // The result can be ignored: a descriptor that does not parse leaves the unset font in
        // place.
        ParseFontDescriptor(Field(row, 3), shown.font);
        m_Rows.push_back(std::move(shown));
      }
      break;
    }
    case Source::kGroup: {
      // XXLR, FSSJ, YGXM, YGZH, XXJLZT, sender id, XXWYBZ
      const RecordSet rows =
          Query(m_pDb, SO_GetHolliskByGroup, {m_strAccount, m_strId, Number(limit), Number(offset)});
      for (const RecordRow& row : rows) {
        HistoryRow shown;
        shown.own = SameId(Field(row, 5), m_nSelfId);
        // The account stands in for a sender without a name.
        shown.sender = Field(row, 2).IsEmpty() ? Field(row, 3) : Field(row, 2);
        shown.time = Field(row, 1);
        shown.text = Field(row, 0);
        shown.font = UnsetFont();
        ParseFontDescriptor(Field(row, 4), shown.font);
        m_Rows.push_back(std::move(shown));
      }
      break;
    }
    case Source::kAll: {
      // sender name, sender number, receiver name, receiver number, text, time, kind
      const RecordSet rows = Query(m_pDb, SO_GetHolliskByKeyword,
                                   {selfId, m_strSelfAccount, "", Number(limit), Number(offset)});
      for (const RecordRow& row : rows) {
        HistoryRow shown;
        // These rows carry no sender id, so a row is the user's own only when both name and number
        // match.
        shown.own = Field(row, 0) == m_strSelfName && Field(row, 1) == m_strSelfEmployeeNumber;
        shown.sender = Field(row, 0);
        if (Field(row, 6) == "52") {
          // Trim changes the receiver in place, so a blank one adds no arrow and any other is
          // shown without outer spaces.
          shown.sender += GBK(" (群消息)");
        } else if (CString receiver = Field(row, 2); !receiver.Trim().IsEmpty()) {
          shown.sender += GBK(" → ") + receiver;
        }
        shown.time = Field(row, 5);
        shown.text = Field(row, 4);
        shown.font = UnsetFont();
        m_Rows.push_back(std::move(shown));
      }
      break;
    }
  }
}

// Expects nine fields, each closed by the marker, the ninth included; text after that is ignored.
// The font is written only once all nine are found, so a false return leaves it untouched.
bool CHollisk::ParseFontDescriptor(const CString& text, CHARFORMATA& font) {
  constexpr char kEnd[] = "<|||>";
  constexpr int kEndLength = static_cast<int>(sizeof kEnd) - 1;
  std::vector<CString> fields;
  int pos = 0;
  while (fields.size() < 9) {
    const int end = text.Find(kEnd, pos);
    if (end < 0) return false;
    fields.push_back(text.Mid(pos, end - pos));
    pos = end + kEndLength;
  }
  CHARFORMATA parsed;
  // Zeroing first keeps the face name terminated, since the copy below stops one byte short of the
  // array.
  std::memset(&parsed, 0, sizeof parsed);
  auto decimal = [](const CString& field) { return std::strtoll(field.GetString(), nullptr, 10); };
  parsed.cbSize = static_cast<UINT>(decimal(fields[0]));
  parsed.crTextColor = static_cast<DWORD>(decimal(fields[1]));
  parsed.dwEffects = static_cast<DWORD>(decimal(fields[2]));
  parsed.dwMask = static_cast<DWORD>(decimal(fields[3]));
  parsed.yHeight = static_cast<LONG>(decimal(fields[4]));
  parsed.yOffset = static_cast<LONG>(decimal(fields[5]));
  std::strncpy(parsed.szFaceName, fields[6].GetString(), sizeof parsed.szFaceName - 1);
  // The last two fields are hexadecimal, unlike the numbers before them: "22" is read as 34.
  parsed.bPitchAndFamily = static_cast<BYTE>(std::strtoul(fields[7].GetString(), nullptr, 16));
  parsed.bCharSet = static_cast<BYTE>(std::strtoul(fields[8].GetString(), nullptr, 16));
  font = parsed;
  return true;
}

// ---- the window ----------------------------------------------------------------------

BOOL CHollisk::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  SetWindowText(GBK("消息记录"));
  // A placeholder size: Layout gives the controls their places when the window is resized below,
  // which is why they are all created first.
  const CRect none(0, 0, 10, 10);
  m_View.SetPictureFolder(estrivel::MessageImageFolder(m_strSelfAccount, m_strSelfEmployeeNumber));
  m_View.SetTopAnchored(true);
  m_View.Create(none, this, kRowsId);
  m_OlderButton.Create(GBK("上一页"), WS_VISIBLE | BS_PUSHBUTTON, none, this, kOlderId);
  m_NewerButton.Create(GBK("下一页"), WS_VISIBLE | BS_PUSHBUTTON, none, this, kNewerId);
  m_CloseButton.Create(GBK("关闭"), WS_VISIBLE | BS_PUSHBUTTON, none, this, kCloseId);
  // Centres the window; on a screen smaller than the window it starts at 0 so the caption stays
  // reachable.
  const int x = std::max(0, (::GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2);
  const int y = std::max(0, (::GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2);
  MoveWindow(x, y, kWidth, kHeight);
  if (!m_bLoaded) {
    ReClickRightKey();
  } else {
    ShowRows();
  }
  return TRUE;
}

CString CHollisk::GetHeading() const {
  CString heading;
  switch (GetSource()) {
    case Source::kPerson:
      heading = GBK("与 ") + m_strPeerName + GBK(" 的消息记录");
      break;
    case Source::kTrade:
      heading = GBK("与 ") + m_strAccount + GBK(" 的洽谈记录");
      break;
    case Source::kGroup:
      heading = GBK("群(") + m_strId + GBK(")的消息记录");
      break;
    case Source::kAll:
      heading = GBK("全部消息记录");
      break;
  }
  CString count;
  // The page number shown runs the other way from m_nPage: of 3 pages, the newest (0) reads 3/3
  // and the oldest (2) reads 1/3.
  count.Format(GBK("    共 %d 条, 第 %d/%d 页"), m_nTotal, GetPageCount() - m_nPage, GetPageCount());
  return heading + count;
}

void CHollisk::ShowRows() {
  // Without a window the rows simply stay in m_Rows for OnInitDialog.
  if (m_View.m_hWnd == nullptr) return;
  m_View.Clear();
  for (const HistoryRow& row : m_Rows) m_View.AddMessage(row.sender, row.time, row.text, row.font, row.own);
  if (m_Rows.empty()) m_View.AddNote(GBK("没有消息记录"));
  m_OlderButton.EnableWindow(m_nPage + 1 < GetPageCount());
  m_NewerButton.EnableWindow(m_nPage > 0);
  // DrawWnd paints the heading with its count and page number, so the dialog itself needs a
  // repaint too.
  Invalidate(FALSE);
}

void CHollisk::OnSize(UINT type, int cx, int cy) {
  ZqBaseDlg::OnSize(type, cx, cy);
  Layout();
}

void CHollisk::Layout() {
  if (m_View.m_hWnd == nullptr) return;
  CRect client;
  GetClientRect(&client);
  const int top = m_nCaptionHeight + kHeadingHeight;
  const int buttonsTop = client.bottom - kMargin - kButtonHeight;
  // The view is inset by one pixel on each side, leaving room for the frame DrawWnd draws around
  // it.
  m_View.MoveWindow(kMargin + 1, top + 1, client.Width() - 2 * kMargin - 2, buttonsTop - 6 - top - 2);
  // The buttons are placed from the right edge, 70 wide with gaps of 8: in a client 400 wide they
  // start at 322, 244 and 166.
  m_CloseButton.MoveWindow(client.right - kMargin - 70, buttonsTop, 70, kButtonHeight);
  m_NewerButton.MoveWindow(client.right - kMargin - 70 - 8 - 70, buttonsTop, 70, kButtonHeight);
  m_OlderButton.MoveWindow(client.right - kMargin - 3 * 70 - 16, buttonsTop, 70, kButtonHeight);
}

void CHollisk::DrawWnd(CDC& dc, const CRect& rect) {
  if (m_View.m_hWnd == nullptr) return;
  CRect heading(kMargin + 4, m_nCaptionHeight, rect.right - kMargin, m_nCaptionHeight + kHeadingHeight);
  {
    ScopedSelect use_title_font(dc, GetTitleFont());
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(m_crTitle);
    DrawLeftVcenter(dc, heading, GetHeading());
  }
  CRect view;
  // The frame is taken from the view's real position, turned from screen into client coordinates,
  // so it follows whatever Layout did.
  m_View.GetWindowRect(&view);
  ScreenToClient(&view);
  view.InflateRect(1, 1);
  CBrush frame(kFrameColour);
  dc.FrameRect(&view, &frame);
}
