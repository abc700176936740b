// The common file dialog: CFileDialog, the window in which a person picks a
// file to open.
//
// Look (a window of its own, drawn here, kWidth x kHeight, centred on its
// owner): a caption band with the title ("打开" unless m_ofn names one) and a
// close mark; the folder shown ("查找范围", an edit field) with "上一级"; the
// folder's entries, sub-folders first, then the files the filter lets
// through with their sizes, each sorted by name; the name field ("文件名",
// an edit field); the filter's description ("文件类型"); "打开" and "取消";
// and a line that says why a name could not be opened.
//
// The filter is the desktop's: pairs of a description and its patterns
// ("图片文件 (*.png;*.bmp)|*.png;*.bmp|所有文件 (*.*)|*.*||"); the first pair
// applies. Patterns take '*' and '?' and ignore the case of letters. No
// filter lets every file through.
//
// Mouse: a click on an entry selects it (a file's name goes into the name
// field); a double click opens it (a folder is entered, a file chosen); the
// wheel scrolls; "上一级" goes to the parent folder; "打开" opens what the
// name field names, else the selected entry; "取消" and the close mark end
// the dialog; the caption band drags the window.
// Keys: both fields are edit fields with every key of the desktop's edits
// (caret keys, Shift to select, Ctrl+A, the clipboard, ...); Tab goes from
// one to the other. In the name field Up, Down, Page Up and Page Down move
// the selection, and Backspace in an empty field goes to the parent folder.
// Enter opens what the field with the focus names: a file or folder of the
// folder shown, or a path ('/' or '\' separators; an absolute one stands for
// itself, a relative one starts in the folder shown); a folder is entered,
// a file chosen. Esc cancels.
//
// DoModal answers IDOK once a file is chosen (GetPathName), IDCANCEL
// otherwise. The dialog opens in m_ofn.lpstrInitialDir, else in the folder
// the last dialog of the process chose from, else in the user's home folder
// ($HOME), else in the current folder.
// What the person reads and types is the system's text (GBK), paths with the
// file system's '/'; paths are handed back in the system's '\' form.
#pragma once

#include <string>
#include <vector>

#include "platform/afx.h"
#include "platform/ui/afxdlgext.h"

constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;

struct OPENFILENAME {
  LPCSTR lpstrInitialDir = nullptr;  // '\' or native path; null: see above
  LPCSTR lpstrTitle = nullptr;       // null: "打开"
  DWORD Flags = 0;
};

class CFileDialog : public CDialog {
 public:
  static constexpr int kWidth = 520;
  static constexpr int kHeight = 400;
  static constexpr int kRowHeight = 20;
  static constexpr UINT kFolderId = 1101;
  static constexpr UINT kNameId = 1102;

  // One entry of the folder shown.
  struct Entry {
    std::string name;  // native (UTF-8), as the file system holds it
    bool folder = false;
    unsigned long long size = 0;
  };

  // Only open dialogs are offered (openFileDialog TRUE); the extension is
  // kept as given.
  explicit CFileDialog(BOOL openFileDialog, LPCSTR defaultExt = nullptr, LPCSTR fileName = nullptr,
                       DWORD flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, LPCSTR filter = nullptr,
                       CWnd* parent = nullptr);

  // The chosen file ('\' form) and its name; empty before IDOK.
  CString GetPathName() const { return m_strPath; }
  CString GetFileName() const;

  // What the dialog shows (for a person looking, and for tests).
  const std::string& Folder() const { return m_strFolder; }  // native
  const std::vector<Entry>& Entries() const { return m_Entries; }
  int Selected() const { return m_nSelected; }
  std::string TypedName() const;  // the name field (GBK)
  const std::string& Problem() const { return m_strProblem; }  // GBK
  // The filter's description (GBK; empty without a filter).
  const std::string& FilterName() const { return m_strFilterName; }
  // What the list says when it shows no entry (GBK): "(空文件夹)" for a
  // folder that holds nothing, else that it holds none of the filter's
  // files ("(没有图片文件)" for "图片文件 (*.png;*.bmp)").
  std::string EmptyListText() const;
  // The two edit fields.
  CEdit& GetFolderEdit() { return m_FolderEdit; }
  CEdit& GetNameEdit() { return m_NameEdit; }
  // Client rectangles of an entry's row (empty when scrolled away) and of
  // the buttons.
  CRect EntryRect(int index) const;
  CRect OpenButtonRect() const;
  CRect CancelButtonRect() const;
  CRect UpButtonRect() const;

  OPENFILENAME m_ofn;

  BOOL OnInitDialog() override;
  void OnOK() override;      // Enter: opens what the focused field names
  void OnCancel() override;  // Esc: cancels
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  int OnCreate(LPCREATESTRUCT cs) override;
  void OnPaint() override;

 private:
  enum class Pressed { kNone, kOpen, kCancel, kUp, kClose };

  void Show(const std::string& folder);  // lists a folder
  void GoUp();
  void Open();                             // the name field, else the selection
  void OpenTyped(const CString& typed);    // a typed path (GBK)
  bool OpenPath(const std::string& path);  // a folder is entered, a file chosen
  bool Passes(const std::string& name) const;  // the filter lets a file through
  void Select(int index);
  void Scroll(int rows);
  void SetProblem(const std::string& problem);
  int VisibleRows() const;
  CRect FolderRect() const;
  CRect ListRect() const;
  CRect NameRect() const;
  CRect CloseRect() const;
  Pressed ButtonAt(CPoint point) const;
  int EntryAt(CPoint point) const;

  LRESULT OnLButtonDown(WPARAM, LPARAM lParam);
  LRESULT OnLButtonUp(WPARAM, LPARAM lParam);
  LRESULT OnLButtonDblClk(WPARAM, LPARAM lParam);
  LRESULT OnMouseMove(WPARAM, LPARAM lParam);
  LRESULT OnMouseWheel(WPARAM wParam, LPARAM);

  std::string m_strFolder;  // native, no trailing '/' (but "/" itself)
  std::vector<Entry> m_Entries;
  int m_nFilteredOut = 0;  // files of the folder shown the filter kept out
  int m_nSelected = -1;
  int m_nTop = 0;
  std::string m_strInitialName;  // the name field as the dialog opens (GBK)
  std::string m_strProblem;      // why the last open failed (GBK)
  std::string m_strFilterName;   // the first filter's description (GBK)
  std::vector<std::string> m_Patterns;  // its patterns (native); none: every file
  CString m_strPath;
  Pressed m_pressed = Pressed::kNone;
  bool m_bDragging = false;
  POINT m_dragFrom{};
  CFont m_Font;
  CFont m_BoldFont;
  CEdit m_FolderEdit;  // 查找范围
  CEdit m_NameEdit;    // 文件名
};
