// The file dialog, headless: a person picks a file with the keyboard or the
// mouse, goes into folders and back, types paths into both of its fields,
// and the dialog says what it could not open. Every run happens inside the
// dialog's modal loop, as a person's, with the synthetic hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/text/gbk.h"
#include "platform/ui/afxdlgs.h"
#include "platform/ui/input.h"
#include "platform/ui/person.h"
#include "platform/ui/winuser_ext.h"

namespace {

namespace fs = std::filesystem;

class FileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(::testing::TempDir()) / ("file_dialog_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "docs");
    fs::create_directories(folder_ / "photos");
    std::ofstream(folder_ / "b.txt") << "0123456789";
    std::ofstream(folder_ / "a.bin") << std::string(2000, 'x');
    std::ofstream(folder_ / "docs" / "report.txt") << "report";
  }
  void TearDown() override {
    platform::ui::SetModalHook(nullptr);
    fs::remove_all(folder_);
  }

  // Runs a dialog opened in `start`; `person` acts in it while it shows.
  int Run(CFileDialog& dialog, const std::string& start, const std::function<void(CFileDialog&)>& person) {
    const std::string initial = start;
    if (!initial.empty()) dialog.m_ofn.lpstrInitialDir = initial.c_str();
    platform::ui::SetModalHook([&](HWND hwnd) {
      if (CWnd::FromHandlePermanent(hwnd) == &dialog) person(dialog);
    });
    const int result = static_cast<int>(dialog.DoModal());
    platform::ui::SetModalHook(nullptr);
    return result;
  }

  static void Key(UINT key, UINT modifiers = 0) { platform::ui::person::Press(key, modifiers); }
  static void Type(const std::string& utf8) { platform::ui::person::Type(utf8); }
  static void ClickInto(CEdit& field) {
    CRect r;
    field.GetClientRect(&r);
    platform::ui::person::Click(field.m_hWnd, r.Width() / 2, r.Height() / 2);
  }
  static std::string Text(CEdit& field) {
    CString text;
    field.GetWindowText(text);
    return text.str();
  }
  static void ClickAt(CFileDialog& dialog, const CRect& rect) {
    const CPoint at = rect.CenterPoint();
    platform::ui::InjectClick(dialog.m_hWnd, at.x, at.y);
  }
  static int IndexOf(const CFileDialog& dialog, const std::string& name) {
    for (size_t i = 0; i < dialog.Entries().size(); ++i)
      if (dialog.Entries()[i].name == name) return static_cast<int>(i);
    return -1;
  }
  CString Chosen(const fs::path& path) const { return CString(platform::fs::FromNative(path.string()).c_str()); }

  fs::path folder_;
};

TEST_F(FileDialogTest, APersonPicksAFileWithTheKeyboard) {
  CFileDialog dialog(TRUE);
  std::vector<std::string> listed;
  const int result = Run(dialog, folder_.string(), [&](CFileDialog& d) {
    for (const CFileDialog::Entry& entry : d.Entries()) listed.push_back(entry.name);
    EXPECT_EQ(d.Selected(), 0);
    // Down to "photos", Enter goes in; Backspace on an empty name comes out.
    Key(VK_DOWN);
    Key(VK_RETURN);
    EXPECT_EQ(d.Folder(), (folder_ / "photos").string());
    EXPECT_TRUE(d.Entries().empty());
    Key(VK_BACK);
    EXPECT_EQ(d.Folder(), folder_.string());
    // A name that is not there is said so; Backspace takes characters off.
    Type("nothing.txt");
    Key(VK_RETURN);
    EXPECT_NE(d.Problem().find("nothing.txt"), std::string::npos);
    for (int i = 0; i < 11; ++i) Key(VK_BACK);
    EXPECT_TRUE(d.TypedName().empty());
    Type("docs/report.txt");
    Key(VK_RETURN);
    if (d.GetPathName().IsEmpty()) Key(VK_ESCAPE);  // not chosen: the dialog ends anyway
  });
  EXPECT_EQ(listed, (std::vector<std::string>{"docs", "photos", "a.bin", "b.txt"}));
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dialog.GetPathName(), Chosen(folder_ / "docs" / "report.txt"));
  EXPECT_EQ(dialog.GetFileName(), CString("report.txt"));

  // The next dialog without a folder of its own opens where that one chose.
  CFileDialog next(TRUE);
  std::string opened;
  EXPECT_EQ(Run(next, "", [&](CFileDialog& d) {
              opened = d.Folder();
              Key(VK_ESCAPE);
            }),
            IDCANCEL);
  EXPECT_EQ(opened, (folder_ / "docs").string());
  EXPECT_TRUE(next.GetPathName().IsEmpty());
}

TEST_F(FileDialogTest, APersonPicksAFileWithTheMouse) {
  CFileDialog dialog(TRUE);
  const int result = Run(dialog, folder_.string(), [&](CFileDialog& d) {
    // A double click goes into a folder, "上一级" comes back out.
    const CPoint docs = d.EntryRect(IndexOf(d, "docs")).CenterPoint();
    d.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(docs.x, docs.y));
    EXPECT_EQ(d.Folder(), (folder_ / "docs").string());
    ClickAt(d, d.UpButtonRect());
    EXPECT_EQ(d.Folder(), folder_.string());
    // A click on a file puts its name in the field; "打开" takes it.
    ClickAt(d, d.EntryRect(IndexOf(d, "a.bin")));
    EXPECT_EQ(d.TypedName(), "a.bin");
    d.UpdateWindow();
    std::filesystem::create_directories(TARNEX_ARTEFACT_DIR);
    EXPECT_TRUE(platform::gdi::SaveWindowTreePng(d.m_hWnd, std::string(TARNEX_ARTEFACT_DIR) + "/file_dialog.png"));
    ClickAt(d, d.OpenButtonRect());
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dialog.GetPathName(), Chosen(folder_ / "a.bin"));

  CFileDialog cancelled(TRUE);
  EXPECT_EQ(Run(cancelled, folder_.string(), [&](CFileDialog& d) { ClickAt(d, d.CancelButtonRect()); }), IDCANCEL);
  EXPECT_TRUE(cancelled.GetPathName().IsEmpty());
}

// Typed paths in 文件名, as the system writes them: a relative one starts
// in the folder shown, a folder opens, a file is chosen. A Chinese name is
// shown as it is called (誠 ends in the byte of '\'), and the whole field
// is taken with Ctrl+A.
TEST_F(FileDialogTest, TypedPathsOpenFoldersAndChooseFilesUnderTheirOwnNames) {
  fs::create_directories(folder_ / "中文");
  const fs::path file = folder_ / "中文" / "测试誠文件.bin";
  std::ofstream(file) << "x";
  CFileDialog dialog(TRUE);
  const int result = Run(dialog, (folder_ / "docs").string(), [&](CFileDialog& d) {
    Type("../中文");
    Key(VK_RETURN);
    EXPECT_EQ(d.Folder(), (folder_ / "中文").string());
    EXPECT_TRUE(d.TypedName().empty());
    ClickAt(d, d.EntryRect(IndexOf(d, "测试誠文件.bin")));
    EXPECT_EQ(d.TypedName(), platform::text::Utf8ToGbk("测试誠文件.bin"));
    Key('A', MOD_CONTROL);
    Type(file.string());
    Key(VK_RETURN);
    if (d.GetPathName().IsEmpty()) Key(VK_ESCAPE);  // not chosen: the dialog ends anyway
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dialog.GetPathName(), Chosen(file));
  EXPECT_EQ(dialog.GetFileName(), CString(platform::text::Utf8ToGbk("测试誠文件.bin").c_str()));
}

// 查找范围 is a field of its own: a folder typed there and Enter go there,
// a folder that is not there is said so, and a click into it leaves the
// name field alone.
TEST_F(FileDialogTest, TheFolderFieldTakesATypedFolder) {
  CFileDialog dialog(TRUE);
  const int result = Run(dialog, folder_.string(), [&](CFileDialog& d) {
    EXPECT_EQ(Text(d.GetFolderEdit()), folder_.string());
    ClickInto(d.GetFolderEdit());
    Key('A', MOD_CONTROL);
    Type((folder_ / "docs").string());
    Key(VK_RETURN);
    EXPECT_EQ(d.Folder(), (folder_ / "docs").string());
    EXPECT_EQ(Text(d.GetFolderEdit()), (folder_ / "docs").string());
    EXPECT_TRUE(d.TypedName().empty());
    Key('A', MOD_CONTROL);
    Type("missing");
    Key(VK_RETURN);
    EXPECT_NE(d.Problem().find("missing"), std::string::npos);
    EXPECT_EQ(d.Folder(), (folder_ / "docs").string());
    Key(VK_ESCAPE);
  });
  EXPECT_EQ(result, IDCANCEL);
}

// A filter lists the folders and the files it lets through, whatever the
// case of their names, and says which files it shows.
TEST_F(FileDialogTest, AFilterListsFoldersAndTheFilesItLetsThrough) {
  std::ofstream(folder_ / "photo.PNG") << "p";
  std::ofstream(folder_ / "shot.bmp") << "b";
  CFileDialog dialog(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY,
                     platform::text::Utf8ToGbk("图片文件 (*.png;*.bmp)|*.png;*.bmp|所有文件 (*.*)|*.*||").c_str());
  std::vector<std::string> listed;
  Run(dialog, folder_.string(), [&](CFileDialog& d) {
    for (const CFileDialog::Entry& entry : d.Entries()) listed.push_back(entry.name);
    Key(VK_ESCAPE);
  });
  EXPECT_EQ(listed, (std::vector<std::string>{"docs", "photos", "photo.PNG", "shot.bmp"}));
  EXPECT_EQ(dialog.FilterName(), platform::text::Utf8ToGbk("图片文件 (*.png;*.bmp)"));
}

// The list says what is true of the folder shown: one that holds files but
// none the filter lets through is not empty, it has none of the filter's
// kind; one that holds nothing is empty.
TEST_F(FileDialogTest, TheEmptyListSaysWhetherTheFolderIsEmptyOrHasNoneOfTheKind) {
  CFileDialog dialog(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY,
                     platform::text::Utf8ToGbk("图片文件 (*.png;*.bmp)|*.png;*.bmp||").c_str());
  std::string inDocs;
  std::string inPhotos;
  Run(dialog, folder_.string(), [&](CFileDialog& d) {
    const CRect docs = d.EntryRect(IndexOf(d, "docs"));
    platform::ui::person::DoubleClick(d.m_hWnd, docs.CenterPoint().x, docs.CenterPoint().y);
    EXPECT_EQ(d.Folder(), (folder_ / "docs").string());
    EXPECT_TRUE(d.Entries().empty());
    inDocs = d.EmptyListText();
    Type("../photos");
    Key(VK_RETURN);
    EXPECT_EQ(d.Folder(), (folder_ / "photos").string());
    inPhotos = d.EmptyListText();
    Key(VK_ESCAPE);
  });
  EXPECT_EQ(inDocs, platform::text::Utf8ToGbk("(没有图片文件)"));
  EXPECT_EQ(inPhotos, platform::text::Utf8ToGbk("(空文件夹)"));
}

}  // namespace
