/*
 * Implements a file chooser that paints its own caption, buttons and list and leaves text entry to
 * two edit controls. Show reads a folder into m_Entries, and painting, hit tests and keys work on
 * that list through m_nSelected and m_nTop. A choice by button, double click or OnOK ends up in
 * OpenPath, which either shows a folder or stores the file's path and ends the dialog. Paths are
 * native inside and are converted where they meet the caller or the screen. The folder of the last
 * chosen file outlives the dialog and can start the next one.
 */
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/fs/fs.h"
#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "platform/ui/afxdlgs.h"
#include "platform/ui/winuser_ext.h"
#include "platform/gdi/system_colours.h"

namespace {

namespace stdfs = std::filesystem;

// Pixel sizes shared by the rectangle methods and OnPaint, so a changed value moves the drawing
// and the hit tests together.
constexpr int kCaptionHeight = 26;
constexpr int kMargin = 12;
constexpr int kLineHeight = 24;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 24;
constexpr int kLabelWidth = 64;

using system_colours::file_dialog::kCaptionBack;
using system_colours::file_dialog::kFace;
using system_colours::file_dialog::kFrame;
using system_colours::file_dialog::kSelectedBack;
using system_colours::file_dialog::kFolderColour;
using system_colours::file_dialog::kFileColour;
using system_colours::file_dialog::kDetailText;
using system_colours::file_dialog::kScrollMark;
using system_colours::file_dialog::kProblemText;

// DT_NOPREFIX keeps an '&' in a file name from turning into an underline, and DT_END_ELLIPSIS
// shortens text too long for its column.
const UINT kOneLine = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;

// The folder the last dialog of the process chose from.
std::mutex g_lastLock;
// Written by OpenPath when a file is chosen and read by OnInitDialog when the caller gives no
// initial folder. Empty until the first choice.
std::string g_lastFolder;  // GUARDED_BY(g_lastLock)

// Steps are powers of 1024 with one decimal above plain bytes: 1023 gives "1023 B", 1536 gives
// "1.5 KB" and 1572864 gives "1.5 MB".
std::string SizeText(unsigned long long bytes) {
  char text[32];
  if (bytes >= 1024ULL * 1024) {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  } else if (bytes >= 1024) {
    std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024.0);
  } else {
    std::snprintf(text, sizeof text, "%llu B", bytes);
  }
  return text;
}

// The folder a native path stands for, without a trailing '/'.
std::string Normal(const std::string& path) {
  // The error_code overload keeps a bad path from throwing. On failure the path stays as it was
  // given, apart from trailing slashes.
  std::error_code ec;
  std::string normal = stdfs::weakly_canonical(stdfs::path(path), ec).string();
  // The size check in the loop below keeps the root "/" from being cut down to an empty string.
  if (ec || normal.empty()) normal = path;
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}


// The parts of a text between separators, empty ones left out.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The loop also runs with start equal to the size; find then returns npos, end becomes the size
  // and start moves past it, which ends the loop. "a||b" split at '|' gives "a" and "b".
  while (start <= text.size()) {
    const size_t end = std::min(text.find(separator, start), text.size());
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  // Text of nothing but spaces has no first character to keep. Otherwise "  a b " has first 2 and
  // last 4, so three characters, "a b", are returned; inner spaces stay.
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

void FillFrame(CDC& dc, const CRect& rect, COLORREF fill, COLORREF frame) {
  dc.FillSolidRect(&rect, fill);
  CBrush brush(frame);
  dc.FrameRect(&rect, &brush);
}

void DrawButton(CDC& dc, const CRect& rect, const char* label, bool pressed, bool isDefault) {
  FillFrame(dc, rect, pressed ? system_colours::kButtonPressed : system_colours::kButton,
            isDefault ? system_colours::kDefaultButtonFrame : system_colours::kButtonFrame);
  CRect text = rect;
  // The label moves one pixel right and down with the button held, which makes it look pushed in.
  if (pressed) text.OffsetRect(1, 1);
  dc.SetTextColor(system_colours::kWindowText);
  dc.DrawText(CString(platform::text::GbkText(label)), &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

}  // namespace

CFileDialog::CFileDialog(BOOL /*openFileDialog*/, LPCSTR /*defaultExt*/, LPCSTR fileName, DWORD flags,
                         LPCSTR filter, CWnd* parent)
    : CDialog(0, parent) {
  m_ofn.Flags = flags;
  if (fileName != nullptr) m_strInitialName = fileName;
  // The first pair of the filter: its description, then its patterns.
  if (filter != nullptr) {
    // With "Images|*.png; *.bmp||", the parts are "Images" and "*.png; *.bmp". Pairs after the
    // first are ignored, and a filter without a second part leaves both name and patterns empty.
    const std::vector<std::string> parts = Split(filter, '|');
    if (parts.size() >= 2) {
      m_strFilterName = parts[0];
      for (const std::string& pattern : Split(parts[1], ';')) {
        const std::string trimmed = Trimmed(pattern);
        if (trimmed.empty()) continue;
        if (trimmed == "*" || trimmed == "*.*") {
          // An empty pattern list is what Passes takes as no filter, so patterns collected before
          // the wildcard have to go as well.
          m_Patterns.clear();  // every file
          break;
        }
        // Stored in native form because Passes compares them with names as they come from the
        // directory.
        m_Patterns.push_back(platform::fs::ToNative(trimmed));
      }
    }
  }
  m_Font.CreateFont(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, GBK("宋体"));
  m_BoldFont.CreateFont(12, 0, 0, 0, FW_BOLD, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, GBK("宋体"));
  OnMessage(WM_LBUTTONDOWN, &CFileDialog::OnLButtonDown);
  OnMessage(WM_LBUTTONUP, &CFileDialog::OnLButtonUp);
  OnMessage(WM_LBUTTONDBLCLK, &CFileDialog::OnLButtonDblClk);
  OnMessage(WM_MOUSEMOVE, &CFileDialog::OnMouseMove);
  OnMessage(WM_MOUSEWHEEL, &CFileDialog::OnMouseWheel);
  // OnPaint fills the whole client area, so a separate erase would only add flicker.
  OnMessage(WM_ERASEBKGND, [](WPARAM, LPARAM) { return LRESULT{TRUE}; });
  // What the person types clears the complaint about the last name.
  OnControl(EN_CHANGE, kNameId, [this] { SetProblem(std::string()); });
  OnControl(EN_CHANGE, kFolderId, [this] { SetProblem(std::string()); });
}

// Before the edit control exists the name handed to the constructor stands in for its text.
std::string CFileDialog::TypedName() const {
  if (m_NameEdit.m_hWnd == nullptr) return m_strInitialName;
  CString text;
  m_NameEdit.GetWindowText(text);
  return text.str();
}

// Works on m_strPath, which OpenPath sets just before it ends the dialog with IDOK.
CString CFileDialog::GetFileName() const {
  // By character: the second byte of a GBK character may be 0x5C.
  return CString(std::string(platform::fs::SplitPath(m_strPath.str()).back()));
}

int CFileDialog::OnCreate(LPCREATESTRUCT cs) {
  // The dialog draws its own caption and frame.
  ModifyStyle(WS_CAPTION | WS_BORDER | WS_SYSMENU, 0);
  return CDialog::OnCreate(cs);
}

BOOL CFileDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(m_ofn.lpstrTitle != nullptr ? m_ofn.lpstrTitle : GBK("打开"));
  // The size has to be set before the fields are created, since their rectangles are computed from
  // the client area.
  SetWindowPos(nullptr, 0, 0, kWidth, kHeight, SWP_NOMOVE | SWP_NOZORDER);
  std::string start;
  // The starting folder is picked in order: the caller's, the last one chosen from, HOME, then the
  // current directory. Each of the first three is dropped if it is not an existing folder.
  if (m_ofn.lpstrInitialDir != nullptr && *m_ofn.lpstrInitialDir != '\0') {
    start = platform::fs::ToNative(m_ofn.lpstrInitialDir);
  } else {
    // The lock covers just the copy, so no file system call runs under it.
    std::lock_guard<std::mutex> hold(g_lastLock);
    start = g_lastFolder;
  }
  std::error_code ec;
  if (start.empty() || !stdfs::is_directory(start, ec)) {
    const char* home = std::getenv("HOME");
    start = home != nullptr ? home : "";
  }
  if (start.empty() || !stdfs::is_directory(start, ec)) start = stdfs::current_path(ec).string();
  const DWORD edit = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;
  CRect folder = FolderRect();
  // One pixel smaller on each side, so that the frame OnPaint draws around FolderRect stays
  // visible. The name field is handled the same way.
  folder.DeflateRect(1, 1);
  m_FolderEdit.Create(edit, folder, this, kFolderId);
  CRect name = NameRect();
  name.DeflateRect(1, 1);
  m_NameEdit.Create(edit, name, this, kNameId);
  for (CEdit* field : {&m_FolderEdit, &m_NameEdit}) {
    field->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(m_Font)), 0);
  }
  m_NameEdit.SetWindowText(m_strInitialName.c_str());
  // Runs after both fields exist, because Show writes the folder's path into the folder field.
  Show(start);
  m_NameEdit.SetFocus();
  m_NameEdit.SetSel(0, -1);
  return FALSE;  // the focus is in the name field
}

// ---- the folder shown -------------------------------------------------------

bool CFileDialog::Passes(const std::string& name) const {
  // No patterns means no filter. Show asks this for files and not for folders, so folders stay
  // reachable whatever the filter is.
  if (m_Patterns.empty()) return true;
  return std::any_of(m_Patterns.begin(), m_Patterns.end(),
                     [&](const std::string& pattern) { return platform::fs::WildcardMatch(pattern.c_str(), name.c_str(), true); });
}

// Replaces the list with the contents of a folder and resets selection, scroll position and
// complaint. References into m_Entries are invalid after this call.
void CFileDialog::Show(const std::string& folder) {
  m_strFolder = Normal(folder);
  m_Entries.clear();
  m_nFilteredOut = 0;
  std::error_code ec;
  // Errors go to ec instead of being thrown: a folder that can't be opened gives an empty list,
  // and an error midway ends the listing with the entries read so far.
  for (stdfs::directory_iterator it(m_strFolder, stdfs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    Entry entry;
    entry.name = it->path().filename().string();
    // Separate from ec, so a failed query on one entry does not stop the whole listing.
    std::error_code kind;
    entry.folder = it->is_directory(kind);
    if (!entry.folder) {
      // Leaves out sockets, devices and the like, and does so before the count of filtered files,
      // which EmptyListText relies on.
      if (!it->is_regular_file(kind)) continue;
      if (!Passes(entry.name)) {
        ++m_nFilteredOut;
        continue;
      }
      entry.size = static_cast<unsigned long long>(it->file_size(kind));
    }
    m_Entries.push_back(entry);
  }
  std::sort(m_Entries.begin(), m_Entries.end(), [](const Entry& a, const Entry& b) {
    // Folders come before files; within each group names are ordered by their bytes, so "B"
    // precedes "a".
    if (a.folder != b.folder) return a.folder;
    return a.name < b.name;
  });
  // The first entry is selected, or -1 stands for no selection in an empty folder. The name field
  // is left alone, unlike in Select.
  m_nSelected = m_Entries.empty() ? -1 : 0;
  m_nTop = 0;
  if (m_FolderEdit.m_hWnd != nullptr) {
    m_FolderEdit.SetWindowText(platform::fs::ShownPath(m_strFolder).c_str());
    m_FolderEdit.SetSel(-1, -1);
  }
  SetProblem(std::string());
  if (m_hWnd != nullptr) Invalidate(FALSE);
}

std::string CFileDialog::EmptyListText() const {
  // Nothing was filtered out, so the folder has no files or folders to list. Otherwise the text
  // says that files of the wanted kind are missing.
  if (m_nFilteredOut == 0) return GBK("(空文件夹)");
  // The filter's description without its patterns: "图片文件 (*.png;*.bmp)"
  // names "图片文件".
  std::string kind = Trimmed(m_strFilterName.substr(0, m_strFilterName.find('(')));
  // Reached when there is no description or when it starts with its patterns, as in "(*.png)".
  if (kind.empty()) kind = GBK("此类型的文件");
  return std::string(GBK("(没有")) + kind + ")";
}

void CFileDialog::SetProblem(const std::string& problem) {
  // The fields call this on each change, so an unchanged text returns before it can cause a
  // repaint.
  if (problem == m_strProblem) return;
  m_strProblem = problem;
  if (m_hWnd != nullptr) Invalidate(FALSE);
}

void CFileDialog::GoUp() {
  const stdfs::path parent = stdfs::path(m_strFolder).parent_path();
  // The parent of "/" is "/" itself, and a relative name with one part has an empty parent; in
  // both cases the dialog stays where it is.
  if (!parent.empty() && parent.string() != m_strFolder) Show(parent.string());
}

// Accepts any index and clamps it into the list, so the key handlers can pass the current
// selection plus or minus a page without checking the ends.
void CFileDialog::Select(int index) {
  if (m_Entries.empty()) return;
  m_nSelected = std::clamp(index, 0, static_cast<int>(m_Entries.size()) - 1);
  const Entry& entry = m_Entries[static_cast<size_t>(m_nSelected)];
  // Just files go into the name field. Selecting a folder leaves what was typed there, and Open
  // prefers that text over the selection.
  if (!entry.folder && m_NameEdit.m_hWnd != nullptr) {
    m_NameEdit.SetWindowText(platform::fs::ShownPath(entry.name).c_str());
    m_NameEdit.SetSel(0, -1);
  }
  // Scrolls by the least that brings the selection into view. With 10 visible rows and m_nTop 0,
  // selecting row 12 sets m_nTop to 3, which makes it the last row shown.
  if (m_nSelected < m_nTop) m_nTop = m_nSelected;
  if (m_nSelected >= m_nTop + VisibleRows()) m_nTop = m_nSelected - VisibleRows() + 1;
  Invalidate(FALSE);
}

void CFileDialog::Scroll(int rows) {
  // The highest first row that still fills the list: 30 entries with 10 visible rows give 20. A
  // list that fits gives 0 and does not scroll.
  const int last = std::max(0, static_cast<int>(m_Entries.size()) - VisibleRows());
  m_nTop = std::clamp(m_nTop + rows, 0, last);
  Invalidate(FALSE);
}

void CFileDialog::Open() {
  const std::string typed = TypedName();
  // Typed text wins over the selected entry, which is used when the name field is empty.
  if (!typed.empty()) {
    OpenTyped(typed.c_str());
    return;
  }
  if (m_nSelected >= 0 && m_nSelected < static_cast<int>(m_Entries.size())) {
    OpenPath(m_strFolder + "/" + m_Entries[static_cast<size_t>(m_nSelected)].name);
  }
}

void CFileDialog::OpenTyped(const CString& typed) {
  const std::string native = platform::fs::ToNative(typed.str());
  if (native.empty()) return;
  // A name without a leading '/' is taken relative to the folder shown, so "sub/a.txt" and ".."
  // work too.
  const std::string path = native.front() == '/' ? native : m_strFolder + "/" + native;
  // A folder entered leaves the name field for the file to come.
  std::error_code ec;
  // Asked before OpenPath because its true result covers both an entered folder and a chosen file,
  // and the name field is cleared for the folder alone.
  const bool folder = stdfs::is_directory(path, ec);
  if (OpenPath(path) && folder && m_NameEdit.m_hWnd != nullptr) m_NameEdit.SetWindowText("");
}

// Returns true if a folder is now shown or the dialog has ended with a file, and false if the path
// is neither; the complaint is then on screen and the dialog stays open.
bool CFileDialog::OpenPath(const std::string& path) {
  std::error_code ec;
  if (stdfs::is_directory(path, ec)) {
    Show(path);
    return true;
  }
  if (!stdfs::is_regular_file(path, ec)) {
    SetProblem(std::string(GBK("找不到文件: ")) + platform::fs::ShownPath(stdfs::path(path).filename().string()));
    return false;
  }
  // Normalised first, so that the remembered folder and the returned path both come from the
  // resolved form of the file's path.
  const std::string chosen = Normal(path);
  {
    std::lock_guard<std::mutex> hold(g_lastLock);
    g_lastFolder = stdfs::path(chosen).parent_path().string();
  }
  // The result must be in place before EndDialog, because the caller reads it once the dialog has
  // closed.
  m_strPath = CString(platform::fs::FromNative(chosen).c_str());
  EndDialog(IDOK);
  return true;
}

void CFileDialog::OnOK() {
  // With the focus in the folder field its text is opened instead of the name field's, so
  // confirming there goes to the typed folder. The null check keeps a missing focus from matching
  // a field not yet created.
  if (::GetFocus() == m_FolderEdit.m_hWnd && m_FolderEdit.m_hWnd != nullptr) {
    CString typed;
    m_FolderEdit.GetWindowText(typed);
    OpenTyped(typed);
    return;
  }
  Open();
}

void CFileDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CFileDialog::PreTranslateMessage(MSG* msg) {
  // The name field moves the selection of the list under it.
  if (msg->message == WM_KEYDOWN && msg->hwnd == m_NameEdit.m_hWnd && m_NameEdit.m_hWnd != nullptr) {
    switch (msg->wParam) {
      // Returning TRUE consumes the key, so the edit control does not move its caret as well.
      case VK_UP: Select(m_nSelected - 1); return TRUE;
      case VK_DOWN: Select(m_nSelected + 1); return TRUE;
      case VK_PRIOR: Select(m_nSelected - VisibleRows()); return TRUE;
      case VK_NEXT: Select(m_nSelected + VisibleRows()); return TRUE;
      case VK_BACK:
        // Backspace leaves the folder just when there is nothing to delete; otherwise it falls
        // through to normal editing.
        if (m_NameEdit.GetWindowTextLength() == 0) {
          GoUp();
          return TRUE;
        }
        break;
      default: break;
    }
  }
  return CDialog::PreTranslateMessage(msg);
}

// ---- layout -------------------------------------------------------------------

CRect CFileDialog::CloseRect() const {
  CRect client;
  GetClientRect(&client);
  return CRect(client.right - kCaptionHeight, 0, client.right, kCaptionHeight);
}

CRect CFileDialog::UpButtonRect() const {
  CRect client;
  GetClientRect(&client);
  const int top = kCaptionHeight + 8;
  return CRect(client.right - kMargin - kButtonWidth, top, client.right - kMargin, top + kButtonHeight);
}

// Fills the space between the label and the up button, and takes its height from that button.
CRect CFileDialog::FolderRect() const {
  const CRect up = UpButtonRect();
  return CRect(kMargin + kLabelWidth, up.top, up.left - 8, up.bottom);
}

CRect CFileDialog::ListRect() const {
  CRect client;
  GetClientRect(&client);
  return CRect(kMargin, kCaptionHeight + 8 + kLineHeight + 8, client.right - kMargin,
               client.bottom - kMargin - kButtonHeight - 8 - kLineHeight - 22);
}

CRect CFileDialog::NameRect() const {
  const CRect list = ListRect();
  return CRect(list.left + kLabelWidth, list.bottom + 8, list.right, list.bottom + 8 + kLineHeight);
}

// One button width and an 8 pixel gap to the left of the cancel button.
CRect CFileDialog::OpenButtonRect() const {
  CRect client;
  GetClientRect(&client);
  const int top = client.bottom - kMargin - kButtonHeight;
  return CRect(client.right - kMargin - 2 * kButtonWidth - 8, top, client.right - kMargin - kButtonWidth - 8,
               top + kButtonHeight);
}

CRect CFileDialog::CancelButtonRect() const {
  CRect client;
  GetClientRect(&client);
  const int top = client.bottom - kMargin - kButtonHeight;
  return CRect(client.right - kMargin - kButtonWidth, top, client.right - kMargin, top + kButtonHeight);
}

// Two pixels go to the list's frame, and a partly visible row is not counted. At least 1, so
// paging still moves in a very small list.
int CFileDialog::VisibleRows() const { return std::max(1, (ListRect().Height() - 2) / kRowHeight); }

CRect CFileDialog::EntryRect(int index) const {
  // Rows scrolled out of view get an empty rectangle, which contains no point.
  if (index < m_nTop || index >= static_cast<int>(m_Entries.size()) || index >= m_nTop + VisibleRows()) {
    return CRect();
  }
  const CRect list = ListRect();
  const int top = list.top + 1 + (index - m_nTop) * kRowHeight;
  // The 8 pixels kept free on the right hold the scroll mark.
  return CRect(list.left + 1, top, list.right - 8, top + kRowHeight);
}

// Tests the same rectangles OnPaint draws. Returns -1 for the empty space below the last row and
// for the strip of the scroll mark.
int CFileDialog::EntryAt(CPoint point) const {
  for (int i = m_nTop; i < m_nTop + VisibleRows() && i < static_cast<int>(m_Entries.size()); ++i) {
    if (EntryRect(i).PtInRect(point)) return i;
  }
  return -1;
}

CFileDialog::Pressed CFileDialog::ButtonAt(CPoint point) const {
  if (OpenButtonRect().PtInRect(point)) return Pressed::kOpen;
  if (CancelButtonRect().PtInRect(point)) return Pressed::kCancel;
  if (UpButtonRect().PtInRect(point)) return Pressed::kUp;
  if (CloseRect().PtInRect(point)) return Pressed::kClose;
  return Pressed::kNone;
}

// ---- drawing ------------------------------------------------------------------

void CFileDialog::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, kFace);
  dc.SetBkMode(TRANSPARENT);
  ScopedSelect use_bold_font(dc, m_BoldFont);

  CRect caption(0, 0, client.right, kCaptionHeight);
  dc.FillSolidRect(&caption, kCaptionBack);
  dc.SetTextColor(system_colours::kCaptionText);
  CString title;
  GetWindowText(title);
  CRect titleText(8, 0, client.right - kCaptionHeight, kCaptionHeight);
  dc.DrawText(title, &titleText, kOneLine);
  CRect close = CloseRect();
  dc.DrawText(CString("x"), &close, DT_CENTER | DT_VCENTER | DT_SINGLELINE);

  // The caption above is drawn in bold; all text from here on uses the normal font.
  dc.SelectObject(&m_Font);
  const CRect up = UpButtonRect();
  CRect label(kMargin, up.top, kMargin + kLabelWidth, up.bottom);
  dc.SetTextColor(system_colours::kWindowText);
  dc.DrawText(CString(GBK("查找范围:")), &label, kOneLine);
  const CRect folder = FolderRect();
  FillFrame(dc, folder, system_colours::kWindow, kFrame);
  DrawButton(dc, up, "上一级", m_pressed == Pressed::kUp, false);

  const CRect list = ListRect();
  FillFrame(dc, list, system_colours::kWindow, kFrame);
  for (int i = m_nTop; i < m_nTop + VisibleRows() && i < static_cast<int>(m_Entries.size()); ++i) {
    const Entry& entry = m_Entries[static_cast<size_t>(i)];
    const CRect row = EntryRect(i);
    if (i == m_nSelected) dc.FillSolidRect(&row, kSelectedBack);
    CRect mark(row.left + 4, row.top + 4, row.left + 16, row.top + 16);
    dc.FillSolidRect(&mark, entry.folder ? kFolderColour : kFileColour);
    // The name stops 90 pixels before the row's right edge and the size column starts at 88, so a
    // long name is shortened and doesn't run into the size.
    CRect name(mark.right + 6, row.top, row.right - 90, row.bottom);
    dc.SetTextColor(system_colours::kWindowText);
    dc.DrawText(CString(platform::fs::ShownPath(entry.name).c_str()), &name, kOneLine);
    CRect size(row.right - 88, row.top, row.right - 4, row.bottom);
    dc.SetTextColor(kDetailText);
    const std::string kind = entry.folder ? std::string(GBK("文件夹")) : SizeText(entry.size);
    dc.DrawText(CString(kind.c_str()), &size, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  if (m_Entries.empty()) {
    CRect empty = list;
    dc.SetTextColor(kDetailText);
    dc.DrawText(CString(EmptyListText().c_str()), &empty, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  // Where the rows shown lie among all of them.
  const int rows = static_cast<int>(m_Entries.size());
  // Shown just when something is out of view, which also keeps the division away from zero rows.
  // With a height of 200, 40 rows, m_nTop 10 and 10 visible, the mark runs from 50 to 100.
  if (rows > VisibleRows()) {
    const int height = list.Height() - 2;
    CRect bar(list.right - 7, list.top + 1 + height * m_nTop / rows, list.right - 2,
              list.top + 1 + height * std::min(rows, m_nTop + VisibleRows()) / rows);
    dc.FillSolidRect(&bar, kScrollMark);
  }

  const CRect name = NameRect();
  CRect nameLabel(kMargin, name.top, name.left, name.bottom);
  dc.SetTextColor(system_colours::kWindowText);
  dc.DrawText(CString(GBK("文件名:")), &nameLabel, kOneLine);
  FillFrame(dc, name, system_colours::kWindow, kFrame);
  if (!m_strProblem.empty()) {
    CRect problem(kMargin, name.bottom + 2, client.right - kMargin, name.bottom + 20);
    dc.SetTextColor(kProblemText);
    dc.DrawText(CString(m_strProblem.c_str()), &problem, kOneLine);
  }
  if (!m_strFilterName.empty()) {
    const CRect open = OpenButtonRect();
    CRect kind(kMargin, open.top, open.left - 8, open.bottom);
    dc.SetTextColor(kDetailText);
    dc.DrawText(CString((std::string(GBK("文件类型: ")) + m_strFilterName).c_str()), &kind, kOneLine);
  }
  DrawButton(dc, OpenButtonRect(), "打开", m_pressed == Pressed::kOpen, true);
  DrawButton(dc, CancelButtonRect(), "取消", m_pressed == Pressed::kCancel, false);

  // Drawn last, since the fills of the background and the caption cover the window's edge.
  CBrush border(kCaptionBack);
  dc.FrameRect(&client, &border);
}

// ---- input --------------------------------------------------------------------

LRESULT CFileDialog::OnLButtonDown(WPARAM, LPARAM lParam) {
  const CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  // The keys stay with the fields: a click on the list or a button gives
  // them to the name field.
  if (m_NameEdit.m_hWnd != nullptr) m_NameEdit.SetFocus();
  // A press just marks the button; the action waits for OnLButtonUp, so the pointer can still be
  // moved away to cancel it.
  m_pressed = ButtonAt(point);
  if (m_pressed != Pressed::kNone) {
    Invalidate(FALSE);
    return 0;
  }
  const int entry = EntryAt(point);
  if (entry >= 0) {
    Select(entry);
    return 0;
  }
  if (point.y < kCaptionHeight) {
    // A press on the caption outside the close button starts a move, which OnMouseMove carries
    // out.
    m_bDragging = true;
    ::GetCursorPos(&m_dragFrom);
  }
  return 0;
}

LRESULT CFileDialog::OnMouseMove(WPARAM, LPARAM) {
  if (!m_bDragging) return 0;
  POINT now{};
  ::GetCursorPos(&now);
  CRect place;
  GetWindowRect(&place);
  // Works with screen coordinates, because client coordinates shift along with the window. If the
  // cursor went from (100, 100) to (110, 105), the window moves by 10 and 5, and the new position
  // becomes the base for the next step.
  SetWindowPos(nullptr, place.left + now.x - m_dragFrom.x, place.top + now.y - m_dragFrom.y, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  m_dragFrom = now;
  return 0;
}

LRESULT CFileDialog::OnLButtonUp(WPARAM, LPARAM lParam) {
  const CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  m_bDragging = false;
  const Pressed was = m_pressed;
  // Cleared before the action runs, since that may end the dialog or show another folder, and the
  // button should no longer be drawn as held.
  m_pressed = Pressed::kNone;
  if (was == Pressed::kNone) return 0;
  Invalidate(FALSE);
  // Released somewhere other than on the pressed button: nothing happens.
  if (ButtonAt(point) != was) return 0;
  switch (was) {
    case Pressed::kOpen: Open(); break;
    case Pressed::kCancel:
    case Pressed::kClose: OnCancel(); break;
    case Pressed::kUp: GoUp(); break;
    case Pressed::kNone: break;
  }
  return 0;
}

LRESULT CFileDialog::OnLButtonDblClk(WPARAM, LPARAM lParam) {
  const int entry = EntryAt(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
  if (entry < 0) return 0;
  Select(entry);
  // A copy, because OpenPath on a folder calls Show, which clears m_Entries while chosen.folder is
  // still needed.
  const Entry chosen = m_Entries[static_cast<size_t>(entry)];
  if (OpenPath(m_strFolder + "/" + chosen.name) && chosen.folder && m_NameEdit.m_hWnd != nullptr) {
    m_NameEdit.SetWindowText("");
  }
  return 0;
}

LRESULT CFileDialog::OnMouseWheel(WPARAM wParam, LPARAM) {
  // A positive delta means the wheel turned away from the user, which moves the list three rows
  // towards its start. Scroll clamps at both ends.
  Scroll(GET_WHEEL_DELTA_WPARAM(wParam) > 0 ? -3 : 3);
  return 0;
}
