/*
 * Shows a small HTML page as plain text in a child dialog. OnInitDialog cuts the built-in page
 * into one string per table row through PageRows, and OnPaint draws these strings in bands of
 * equal height. Creation has an order: OnCreate changes the style and size first, then lets the
 * base class go on.
 */
#include "client/dialogs/disp_html_wnd.h"

#include <algorithm>
#include <cctype>

#include "outside/Corbelin/palette/skin_palette.h"
#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "platform/ui/winuser_ext.h"

const CRuntimeClass CDispHtmlWnd::classCDispHtmlWnd = {"CDispHtmlWnd", nullptr};

namespace {

// Dialog units to pixels for a base unit of 6 by 12, rounded to the nearest: 495 units across give
// 2972 / 4 = 743 pixels, 225 down give 2704 / 8 = 338.
int DluX(int units) { return (units * 6 + 2) / 4; }
int DluY(int units) { return (units * 12 + 4) / 8; }

// Matches the row height written in Page, so change both together.
constexpr int kRowHeight = 75;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The text of an HTML fragment: tags removed, runs of blanks made one.
std::string TextOf(const std::string& html) {
  std::string text;
  // Scanning byte by byte is sound for GBK, because the second byte of a character is 0x40 or
  // higher and so never equals '<', '>' or a blank.
  bool inTag = false;
  for (char c : html) {
    if (c == '<') inTag = true;
    else if (c == '>') inTag = false;
    else if (!inTag) text += (c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
  }
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

const char* CDispHtmlWnd::Page() {
  return GBK(
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"></head>\r\n"
      "<body id=\"CDispHtmlWnd\" style=\"background-color:#FFFFFF\">\r\n"
      "<table width=\"100%\"><tr height=\"75\">"
      "<td style=\"size:12px;left:50%;top:50%;\">正在加载...请稍后</td>"
      "</tr></table>\r\n</body></html>\r\n");
}

std::vector<CString> CDispHtmlWnd::PageRows(const std::string& html) {
  std::vector<CString> rows;
  // Used for searching only. Lowering keeps the length, so positions found here also fit html,
  // from which the text is taken unchanged.
  const std::string lower = Lower(html);
  size_t at = 0;
  while ((at = lower.find("<tr", at)) != std::string::npos) {
    const size_t end = lower.find("</tr>", at);
    const std::string row = html.substr(at, (end == std::string::npos ? html.size() : end) - at);
    rows.push_back(CString(TextOf(row).c_str()));
    // A row that is never closed runs to the end of the page and is the last one.
    if (end == std::string::npos) break;
    at = end + 5;
  }
  return rows;
}

CDispHtmlWnd::CDispHtmlWnd(CWnd* parent) : CDialog(kTemplateId, parent) {
  m_Font.CreateFont(12, 0, 0, 0, 500, FALSE, FALSE, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                    DEFAULT_QUALITY, FF_SWISS, GBK("宋体"));
}

CDispHtmlWnd::~CDispHtmlWnd() {
  // Skips a window that is already gone, so closing the dialog before deleting the object is fine.
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
}

std::unique_ptr<CDispHtmlWnd> CDispHtmlWnd::CreateObject() { return std::make_unique<CDispHtmlWnd>(nullptr); }

void CDispHtmlWnd::PreSubclassWindow() {
  if (m_hWnd == nullptr) return;
  ModifyStyle(WS_POPUP | WS_CAPTION | WS_BORDER | WS_SYSMENU, WS_CHILD);
}

int CDispHtmlWnd::OnCreate(LPCREATESTRUCT cs) {
  PreSubclassWindow();
  SetWindowPos(nullptr, 0, 0, DluX(495), DluY(225), SWP_NOMOVE | SWP_NOZORDER);
  return CDialog::OnCreate(cs);
}

BOOL CDispHtmlWnd::OnInitDialog() {
  CDialog::OnInitDialog();
  m_bSilent = true;
  m_dwHostFlags = kHostFlags;
  m_Rows = PageRows(Page());
  return TRUE;
}

void CDispHtmlWnd::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, skin::kWhite);
  // Declared after dc and therefore destroyed before it, which puts the old font back while the
  // device context still exists.
  ScopedSelect use_font(dc, m_Font);
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(skin::kBlack);
  for (size_t i = 0; i < m_Rows.size(); ++i) {
    // Row 0 covers 0 to 75, row 1 covers 75 to 150, and so on. Rows below the client area are not
    // scrolled into view.
    CRect row(client.left, client.top + static_cast<int>(i) * kRowHeight, client.right,
              client.top + static_cast<int>(i + 1) * kRowHeight);
    dc.DrawText(m_Rows[i], &row, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
}
