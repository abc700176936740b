/*
 * Paints one company's details in a fixed-size dialog. SetDbBossNum and SetCompInfo only store
 * what the caller passes, and DrawWnd later paints from those members without querying anything.
 * Neither setter repaints, so both belong before the dialog is run. OnInitDialog adds the button
 * and centres the window.
 */
#include "outside/Quenlow/quenlow_wnd.h"

#include <algorithm>

#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "outside/Corbelin/palette/skin_palette.h"

using skin::company_info::kHeader;
using skin::company_info::kLogo;
using skin::company_info::kTitle;
using skin::company_info::kGreyText;
using skin::company_info::kLabel;
using skin::company_info::kValue;
using skin::company_info::kLine;

namespace {

constexpr int kMargin = 16;
constexpr int kHeaderTop = 36;
constexpr int kHeaderHeight = 64;
constexpr int kLineHeight = 22;
constexpr int kLabelWidth = 86;

// Columns of a SO_GetBusInfo row: DWXXXXB (0-28), then DWJBXXB (29 on).
constexpr size_t kBase = 29;
struct Column {
  size_t index;
  const char* label;  // UTF-8
};
// The order here is the order of m_Lines. An index below kBase reads the detail columns and kBase
// + n the base columns, so kBase + 12 is position 41 of the joined row.
constexpr Column kColumns[] = {
    {kBase + 12, "公司简称"}, {kBase + 3, "联系电话"}, {kBase + 4, "传真"},  {kBase + 5, "电子邮件"},
    {kBase + 6, "公司网址"},  {kBase + 7, "公司地址"}, {1, "经营模式"},        {2, "主营产品"},
    {7, "法人代表"},          {11, "员工人数"},        {3, "公司简介"},
};
// Position 40, the name for the header band; the short name at 41 is a separate line.
constexpr size_t kNameColumn = kBase + 11;

CString Clean(const CString& value) { return value == "''" ? CString() : value; }

}  // namespace

QuenlowWnd::QuenlowWnd(CWnd* parent) : ZqBaseDlg(0, parent) {
  m_bMinBox = FALSE;
  m_bMaxBox = FALSE;
  m_TitleFont.CreateFont(16, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, GBK("宋体"));
  // The button and a plain IDCANCEL command end the dialog alike, so the modal result is IDCANCEL
  // both ways.
  OnCommandId(kCloseId, [this] { EndDialog(IDCANCEL); });
  OnCommandId(IDCANCEL, [this] { EndDialog(IDCANCEL); });
}

QuenlowWnd::~QuenlowWnd() = default;

// The store is kept as a raw pointer and not owned: it must outlive any use made of GetDb.
void QuenlowWnd::SetDbBossNum(Dorvane* db, const CString& bossNum) {
  m_pDb = db;
  m_strBossNum = bossNum;
}

// Old data is cleared before the empty check, so an empty set leaves no lines and DrawWnd shows
// its notice instead of the previous company. Rows after the first are ignored.
void QuenlowWnd::SetCompInfo(const RecordSet& rows) {
  m_Lines.clear();
  m_strName.Empty();
  if (rows.empty()) return;
  const RecordRow& row = rows.front();
  // A row shorter than expected gives empty values instead of a read past its end; the label is
  // still added.
  auto field = [&row](size_t i) { return i < row.size() ? Clean(row[i]) : CString(); };
  m_strName = field(kNameColumn);
  for (const Column& column : kColumns) m_Lines.emplace_back(CString(platform::text::GbkText(column.label)), field(column.index));
}

BOOL QuenlowWnd::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  SetWindowText(GBK("公司信息"));
  m_CloseButton.Create(GBK("关闭"), WS_VISIBLE | BS_PUSHBUTTON,
                       CRect(kWidth - kMargin - 76, kHeight - kMargin - 26, kWidth - kMargin, kHeight - kMargin), this,
                       kCloseId);
  // On a 1920-pixel-wide screen x is (1920 - 420) / 2 = 750. The floor of 0 keeps the top left
  // corner visible on a screen smaller than the dialog.
  const int x = std::max(0, (::GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2);
  const int y = std::max(0, (::GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2);
  MoveWindow(x, y, kWidth, kHeight);
  return TRUE;
}

void QuenlowWnd::DrawWnd(CDC& dc, const CRect& rect) {
  (void)rect;
  dc.SetBkMode(TRANSPARENT);
  // The header band: the picture, the name and the enterprise number.
  CRect header(kMargin, kHeaderTop, kWidth - kMargin, kHeaderTop + kHeaderHeight);
  dc.FillSolidRect(&header, kHeader);
  CRect logo(header.left + 10, header.top + 8, header.left + 58, header.top + 56);
  dc.FillSolidRect(&logo, kLogo);
  // The picture is drawn, not loaded: x takes 34, 46 and 58 and y takes 52, 64 and 76, giving nine
  // white squares.
  for (int y = logo.top + 8; y + 6 < logo.bottom - 4; y += 12) {
    for (int x = logo.left + 8; x + 6 <= logo.right - 8; x += 12) dc.FillSolidRect(x, y, 6, 6, skin::kWhite);
  }
  ScopedSelect use_title_font(dc, m_TitleFont);
  dc.SetTextColor(kTitle);
  CRect title(logo.right + 12, header.top + 10, header.right - 8, header.top + 32);
  // Without a name the enterprise number serves as the title, so the band is not left blank when
  // no row was found.
  dc.DrawText(m_strName.IsEmpty() ? m_strBossNum : m_strName, &title, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  dc.SelectObject(&GetFont());
  dc.SetTextColor(kGreyText);
  CRect number(logo.right + 12, header.top + 34, header.right - 8, header.top + 54);
  dc.DrawText(CString(GBK("单位号：")) + m_strBossNum, &number, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  int top = header.bottom + 10;
  if (m_Lines.empty()) {
    CRect none(kMargin, top, kWidth - kMargin, top + kLineHeight);
    dc.DrawText(GBK("暂无该公司的信息"), &none, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  for (const auto& [label, value] : m_Lines) {
    if (top + kLineHeight > kHeight - kMargin - 34) break;
    CRect labelRect(kMargin + 4, top, kMargin + 4 + kLabelWidth, top + kLineHeight);
    dc.SetTextColor(kLabel);
    dc.DrawText(label + CString(GBK("：")), &labelRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    CRect valueRect(labelRect.right, top, kWidth - kMargin, top + kLineHeight);
    dc.SetTextColor(kValue);
    dc.DrawText(value, &valueRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    // The rule takes the last pixel row of the line: for top = 110 it lies at y = 131, and the
    // next line starts at 132.
    dc.FillSolidRect(kMargin, top + kLineHeight - 1, kWidth - 2 * kMargin, 1, kLine);
    top += kLineHeight;
  }
}
