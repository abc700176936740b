// The address-book picker through the main window: made hidden by the
// request, filled by the answer with the group names deciphered (golden
// DES/Base64 pairs), OK without a choice keeps it open with the message, a
// choice goes to the server with the source type and the contact, Cancel and
// the close button send nothing, and an answer that comes after the picker
// has gone is dropped.
#include "client/panels/addr_book_picker/select_im_book.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/main_window/tests/main_wnd_fixture.h"
#include "outside/Yarrick/yarrick_record.h"
#include "platform/gdi/window_snapshot.h"

namespace main_wnd_test {
namespace {

class PickerWnd : public CMainWnd {
 public:
  BOOL OnInitDialog() override { return ZqBaseDlg::OnInitDialog(); }
  bool LoadCipher() { return m_TextCipher.Load(); }
};

// The group names as the server sends them, enciphered under the key
// "VantreMv", made with
//   printf '<name in GBK>' | openssl enc -des-ecb -K 56616e7472654d76 -nosalt -base64
const std::vector<std::vector<std::string>> kGroups = {
    {"1", "1C0noZ9cTZ797dV7DM5JGQ=="},  // 我的好友
    {"2", "ehMd1Pf/p88="},              // 同事
    {"3", "SVsmlmArlQ8="},              // 客户
};

class AddressBookPickerTest : public MainWndFixture {
 protected:
  void SetUp() override {
    MainWndFixture::SetUp();
    wnd_ = std::make_unique<PickerWnd>();
    ASSERT_TRUE(wnd_->Create(CMainWnd::kTemplateId, nullptr));
    ASSERT_TRUE(main_link_.Connect("127.0.0.1", server_.Port()));
    wnd_->SetMainClient(&main_link_);
    // Nobody answers 2503 here: the request gives up at once.
    platform::settings::SetTimeoutMs("main_wnd_request_short", 1);
    yarrick::TakeCalls();
  }
  void TearDown() override {
    if (SelectImBook* picker = wnd_->GetAddressBookPicker()) picker->DestroyWindow();
    main_link_.Close();
    EndWindow(*wnd_);
    wnd_.reset();
    MainWndFixture::TearDown();
  }

  // The main window asks (and times out); then the answer comes, late.
  SelectImBook* AskAndAnswer(int sourceType) {
    EXPECT_EQ(wnd_->AddToAddressBook("1005", sourceType), -1);
    SelectImBook* picker = wnd_->GetAddressBookPicker();
    EXPECT_NE(picker, nullptr);
    if (picker == nullptr) return nullptr;
    EXPECT_FALSE(picker->IsWindowVisible());
    EXPECT_EQ(picker->GetSourceType(), sourceType);
    Answer();
    return picker;
  }
  void Answer() {
    wnd_->PostMessage(WM_ADDRBOOK_LIST, reinterpret_cast<WPARAM>(new CString(Table(kGroups).c_str())), 0);
    PumpUntil([] { return false; }, 50);
  }
  static std::vector<std::string> Names(SelectImBook& picker) {
    std::vector<std::string> names;
    for (int i = 0; i < picker.GetGroupList().GetCount(); ++i) {
      CString text;
      picker.GetGroupList().GetText(i, text);
      names.push_back(startup_test::Utf8(text.str()) + "=" + std::to_string(picker.GetGroupList().GetItemData(i)));
    }
    return names;
  }
  static std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const yarrick::Call& call : yarrick::TakeCalls()) {
      if (call.operation == "ShowMessageBox") texts.push_back(startup_test::Utf8(call.argument));
    }
    return texts;
  }
  size_t Choices() {
    size_t count = 0;
    for (const ReceivedPacket& p : server_.Received()) count += p.command == 2505 ? 1 : 0;
    return count;
  }

  VrtClient main_link_;
  std::unique_ptr<PickerWnd> wnd_;
};

TEST_F(AddressBookPickerTest, NamesShowDecipheredAndTheChoiceGoesToTheServer) {
  ASSERT_TRUE(wnd_->LoadCipher());
  SelectImBook* picker = AskAndAnswer(1);
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"获取通讯录超时！"});
  EXPECT_TRUE(picker->IsWindowVisible());
  EXPECT_EQ(Names(*picker), (std::vector<std::string>{"我的好友=1", "同事=2", "客户=3"}));

  // OK without a choice: the message, and the picker stays.
  picker->SendMessage(WM_COMMAND, SelectImBook::kOkButton, 0);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"未选择通讯录分组！"});
  EXPECT_EQ(wnd_->GetAddressBookPicker(), picker);

  picker->GetGroupList().SetCurSel(1);
  const std::string folder = std::string(TARNEX_ARTEFACT_DIR) + "/panels";
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(platform::gdi::SaveWindowTreePng(picker->GetSafeHwnd(), folder + "/address_book_picker.png"));
  picker->SendMessage(WM_COMMAND, SelectImBook::kOkButton, 0);
  EXPECT_EQ(wnd_->GetAddressBookPicker(), nullptr);
  const std::vector<ReceivedPacket> choices = PacketsOf(2505);
  ASSERT_EQ(choices.size(), 1u);
  EXPECT_EQ(choices[0].body, "1" + Sep() + "2" + Sep() + "1005" + Sep());
  EXPECT_EQ(choices[0].toUserId, 1005);
}

TEST_F(AddressBookPickerTest, CancelAndCloseSendNothingAndALateAnswerIsDropped) {
  // Without the cipher library the names stay as they came.
  SelectImBook* picker = AskAndAnswer(0);
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(Names(*picker),
            (std::vector<std::string>{"1C0noZ9cTZ797dV7DM5JGQ===1", "ehMd1Pf/p88==2", "SVsmlmArlQ8==3"}));
  picker->GetGroupList().SetCurSel(0);
  picker->SendMessage(WM_COMMAND, SelectImBook::kCancelButton, 0);
  EXPECT_EQ(wnd_->GetAddressBookPicker(), nullptr);
  // The answer to a picker that has gone: nothing is made or filled.
  Answer();
  EXPECT_EQ(wnd_->GetAddressBookPicker(), nullptr);

  picker = AskAndAnswer(0);
  ASSERT_NE(picker, nullptr);
  picker->CloseWnd();  // the caption's close button
  EXPECT_EQ(wnd_->GetAddressBookPicker(), nullptr);
  EXPECT_EQ(wnd_->SendMessage(WM_ADDRBOOK_LIST, 0, 0), -1);
  // The server heard the two requests and no choice.
  EXPECT_EQ(PacketsOf(2503, 2).size(), 2u);
  EXPECT_EQ(Choices(), 0u);
}

}  // namespace
}  // namespace main_wnd_test
