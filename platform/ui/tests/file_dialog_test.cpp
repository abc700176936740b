// The file dialog, headless: a person picks a file with the keyboard or the
// mouse, goes into folders and back, and the dialog says what it could not
// open. Every run happens inside the dialog's modal loop, as a person's.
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

  static void Key(CFileDialog& dialog, UINT key) { dialog.SendMessage(WM_KEYDOWN, key, 0); }
  static void Type(CFileDialog& dialog, const std::string& text) {
    for (char c : text) dialog.SendMessage(WM_CHAR, static_cast<unsigned char>(c), 0);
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
    Key(d, VK_DOWN);
    Key(d, VK_RETURN);
    EXPECT_EQ(d.Folder(), (folder_ / "photos").string());
    EXPECT_TRUE(d.Entries().empty());
    Key(d, VK_BACK);
    EXPECT_EQ(d.Folder(), folder_.string());
    // A name that is not there is said so; Backspace takes characters off.
    Type(d, "nothing.txt");
    Key(d, VK_RETURN);
    EXPECT_NE(d.Problem().find("nothing.txt"), std::string::npos);
    for (int i = 0; i < 11; ++i) Key(d, VK_BACK);
    EXPECT_TRUE(d.TypedName().empty());
    Type(d, "docs/report.txt");
    Key(d, VK_RETURN);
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
              Key(d, VK_ESCAPE);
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

}  // namespace
