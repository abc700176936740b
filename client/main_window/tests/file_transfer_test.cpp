// File transfer in the main window: the server's answers registered with
// the file-transfer library, offers reaching the open chat window or
// becoming notices, opened notices handing the offer to the window, offers
// that end taking their notice along, and offline files fetched from the
// server's store. The other user is a second file-transfer library in this
// process whose requests reach this window as the server would pass them
// on; the bytes go over real file connections on loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "client/main_window/chat_broker.h"
#include "client/main_window/tests/main_wnd_fixture.h"
#include "client/main_window/tests/signed_in_fixture.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "outside/Estrivel/base_estrivel.h"
#include "outside/Grenmo/trans_file.h"
#include "outside/Grenmo/trans_list_wnd.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"
#include "platform/ui/afxdlgs.h"
#include "platform/ui/input.h"
#include "platform/ui/person.h"
#include "platform/ui/ui.h"
#include "testing/messaging_server/offline_files.h"
#include "testing/messaging_server/tests/packet_collector.h"

namespace {

using namespace main_wnd_test;
namespace fs = std::filesystem;

class BareWnd : public CMainWnd {
 public:
  BOOL OnInitDialog() override { return ZqBaseDlg::OnInitDialog(); }
};

std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::mt19937 random(seed);
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t at = text.find(kFieldSeparator); at != std::string::npos; at = text.find(kFieldSeparator, start)) {
    fields.push_back(text.substr(start, at - start));
    start = at + kFieldSeparatorLength;
  }
  return fields;
}

// The other user's main window as far as his library needs one: what it
// asks of the server reaches `wnd` as the server passes it on, and the
// offline store is the server's own.
class PeerWnd : public CWnd {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_LIVE_TRANS_QUERY) {
      const std::vector<std::string> f = Fields(reinterpret_cast<const char*>(wParam));
      CString body = (Table({{f[2], f[3], f[4], f[5]}}) + kRowSeparator + kPeer + "?" +
                      user_id::UserIdText(kPeerId).str() + Sep())
                         .c_str();
      CString account = kPeer;
      __int64 id = kPeerId;
      wnd->OnLiveTransFiles(body, account, id);
      return 0;
    }
    if (message == WM_SEND_2319) {
      const auto& key = *reinterpret_cast<const CString*>(wParam);
      const msgserver::OfflineFileStore::Offer offer = store->OpenUpload(kPeerId, kSelfId, static_cast<int>(lParam));
      TransForUser* list = library.InsertTransForUser(offer.host.c_str(), offer.port, offer.token, offer.count, key);
      if (list != nullptr) list->InitAllTransFile(offer.stem.c_str(), offer.count);
      return 0;
    }
    if (message == WM_SEND_2436) {
      CString text = reinterpret_cast<const std::string*>(lParam)->c_str();
      CString account = kPeer;
      __int64 id = kPeerId;
      wnd->OnOfflineFileNotice(text, account, id);
      for (const auto& offer : store->TakeFinished(kPeerId, kSelfId)) {
        CString body = (Table({{offer.host, std::to_string(offer.port), std::to_string(offer.count),
                                std::to_string(offer.token)}}) +
                        kRowSeparator + std::to_string(offer.count) + Sep() + offer.stem + Sep())
                           .c_str();
        int marker = kOfflineFilesReceived;
        wnd->OnOfflineTransFiles(body, account, id, &marker);
      }
      return 0;
    }
    if (message == WM_TRANS_FILE) {
      auto* file = reinterpret_cast<TransFile*>(lParam);
      if (std::atoi(reinterpret_cast<const std::string*>(wParam)->substr(0, 2).c_str()) == 11) file->StartSendFile();
      return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }

  CMainWnd* wnd = nullptr;
  ManageTransFile library;
  msgserver::OfflineFileStore* store = nullptr;
};

class FileTransferTest : public MainWndFixture {
 protected:
  void SetUp() override {
    MainWndFixture::SetUp();
    wnd_ = std::make_unique<BareWnd>();
    ASSERT_TRUE(wnd_->Create(CMainWnd::kTemplateId, nullptr));
    StorePerson(std::to_string(kPeerId), "李四", kPeer);
    ASSERT_TRUE(peer_.CreateEx(0, nullptr, "peer", WS_POPUP, 0, 0, 10, 10, nullptr, 0));
    peer_.wnd = wnd_.get();
    peer_.store = &store_;
    peer_.library.SetOwner(&peer_);
    peer_.library.SetReceiveDir((folder_ / "peer_in").string());
    received_ = platform::fs::ToNative((PerUserFolder() + "RecvFile").str());
  }
  void TearDown() override {
    for (const auto& [key, window] : g_ChatWindowMap.Windows()) ::DestroyWindow(window);
    EndWindow(*wnd_);
    wnd_.reset();
    peer_.DestroyWindow();
    platform::settings::ClearOverrides();
    MainWndFixture::TearDown();
  }

  static CString PeerKey() { return CString(kPeer) + "?" + user_id::UserIdText(kPeerId); }
  static CString SelfKey() { return CString(kSelf) + "?" + user_id::UserIdText(kSelfId); }

  std::string Source(const std::string& name, const std::string& bytes) {
    const fs::path path = folder_ / "peer_out" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  // This side's newest transfer from the peer.
  static TransFile* Newest(const CString& key) {
    TransForUser* list = ManageTransFile::Instance()->FindTransForUser(key);
    if (list == nullptr || list->Files().empty()) return nullptr;
    return list->Files().back();
  }

  BaseEstrivel* OpenPeerWindow() {
    return static_cast<BaseEstrivel*>(OpenChatByKey(kPeer, user_id::UserIdText(kPeerId), wnd_.get(), 1));
  }

  static std::string Describe(const CString& key) {
    std::string text;
    for (TransForUser* list : ManageTransFile::Instance()->Lists()) {
      text += list->Key().str() + ":";
      for (TransFile* file : list->Files()) text += " " + std::to_string(static_cast<int>(file->Snapshot().state));
      text += "\n";
    }
    return text + " wanted " + key.str();
  }

  static bool Has(const std::vector<int>& events, int code) {
    return std::find(events.begin(), events.end(), code) != events.end();
  }

  std::unique_ptr<BareWnd> wnd_;
  PeerWnd peer_;
  msgserver::OfflineFileStore store_;
  fs::path received_;
};

// With the peer's chat window open (minimised), the offer goes to it and
// the window comes back; the file the user takes arrives whole.
TEST_F(FileTransferTest, AnOfferReachesTheOpenChatWindowAndTheFileArrives) {
  BaseEstrivel* window = OpenPeerWindow();
  ASSERT_NE(window, nullptr);
  window->ShowWindow(SW_MINIMIZE);
  const std::string bytes = Pattern(1500000, 1);
  ASSERT_NE(peer_.library.GetTransForUser(SelfKey())->OfferFile(Source("plan.pdf", bytes)), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return Has(window->GetFileEvents(), 14); }));
  EXPECT_FALSE(window->IsIconic());
  EXPECT_TRUE(ManageTransFile::Instance()->FindTransForUser(PeerKey())->LiveShown());
  EXPECT_FALSE(wnd_->GetMsgBoxManage()->HasNoReadData());  // no notice

  // The window offers it with "接收" and "拒绝" under its transfer list;
  // the user takes it.
  ASSERT_EQ(window->GetFileOffers().size(), 1u);
  ASSERT_NE(window->GetTransList(), nullptr);
  EXPECT_TRUE(window->GetTransList()->IsWindowVisible());
  CButton& take = window->GetToolButton(BaseEstrivel::kAcceptFileId);
  ASSERT_TRUE(take.IsWindowVisible());
  CRect button;
  take.GetClientRect(&button);
  platform::ui::InjectClick(take.m_hWnd, button.Width() / 2, button.Height() / 2);
  EXPECT_TRUE(window->GetFileOffers().empty());
  EXPECT_FALSE(take.IsWindowVisible());
  ASSERT_TRUE(PumpUntil([&] { return Has(window->GetFileEvents(), 13); }));
  EXPECT_EQ(ReadAll(received_ / "plan.pdf"), bytes);
  const std::string done = window->GetShownItems().back().text.str();
  EXPECT_EQ(done.rfind(std::string(GBK("文件接收完成: ")) + "plan.pdf", 0), 0u) << done;
  // Where it lies, as the system writes the path.
  EXPECT_NE(done.find(platform::fs::ShownPath((received_ / "plan.pdf").string())), std::string::npos) << done;
  EXPECT_EQ(window->GetTaskKinds(), 0);
}

// A file under a Chinese name: its offer, the transfer list and the note of
// its arrival name it as it is called, and it lies under that name.
TEST_F(FileTransferTest, AChineseFileNameIsShownAsItIsCalled) {
  BaseEstrivel* window = OpenPeerWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_NE(peer_.library.GetTransForUser(SelfKey())->OfferFile(Source("测试文件.bin", "bytes")), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return Has(window->GetFileEvents(), 14); }));
  const std::string name = platform::text::Utf8ToGbk("测试文件.bin");
  EXPECT_EQ(window->GetShownItems().back().text.str(), GBK("对方向您发送文件: ") + name + " (5 B)");
  ASSERT_NE(window->GetTransList(), nullptr);
  ASSERT_FALSE(window->GetTransList()->ShownNames().empty());
  EXPECT_EQ(window->GetTransList()->ShownNames().back(), CString(name.c_str()));
  ASSERT_TRUE(Newest(PeerKey())->AcceptFile());
  ASSERT_TRUE(PumpUntil([&] { return Has(window->GetFileEvents(), 13); }));
  EXPECT_EQ(ReadAll(received_ / "测试文件.bin"), "bytes");
  EXPECT_EQ(window->GetShownItems().back().text.str(),
            GBK("文件接收完成: ") + name + GBK("，保存在 ") + platform::text::Utf8ToGbk((received_ / "测试文件.bin").string()));
  EXPECT_EQ(window->GetTransList()->ShownNames().back(), CString(name.c_str()));
}

// A file of 3 GiB (sparse) offered to the open chat window: its size is
// told whole in the offer and the list. Taken, it is on its way until it is
// stopped, by a click on "停止" in the window's list, by the peer, or by
// closing the window (its question answered yes): each time both sides
// hear who stopped it, and no partial copy is left here.
TEST_F(FileTransferTest, AFileOnItsWayStopsFromEitherSideAndWithTheWindow) {
  const fs::path big = folder_ / "peer_out" / "big.bin";
  fs::create_directories(big.parent_path());
  std::ofstream(big, std::ios::binary).close();
  fs::resize_file(big, 3ull << 30);
  ShowEstrivel().SetTipWay(1);  // the window asks before it closes while busy
  std::vector<platform::ui::MessageBoxRequest> asked;
  platform::ui::SetMessageBoxAnswerer([&](const platform::ui::MessageBoxRequest& request) {
    asked.push_back(request);
    return IDOK;
  });
  enum class How { kClickStop, kPeerStops, kCloseWindow };
  for (const How how : {How::kClickStop, How::kPeerStops, How::kCloseWindow}) {
    SCOPED_TRACE(static_cast<int>(how));
    BaseEstrivel* window = OpenPeerWindow();
    ASSERT_NE(window, nullptr);
    TransFile* sent = peer_.library.GetTransForUser(SelfKey())->OfferFile(big.string());
    ASSERT_NE(sent, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return window->GetFileOffers().size() == 1; }));
    EXPECT_EQ(window->GetShownItems().back().text.str(), GBK("对方向您发送文件: ") + std::string("big.bin (3072.0 MB)"));
    TransFile* taken = window->GetFileOffers().front();
    EXPECT_EQ(taken->Snapshot().size, 3ull << 30);
    CButton& take = window->GetToolButton(BaseEstrivel::kAcceptFileId);
    CRect button;
    take.GetClientRect(&button);
    platform::ui::InjectClick(take.m_hWnd, button.Width() / 2, button.Height() / 2);
    ASSERT_TRUE(PumpUntil([&] { return Has(window->GetFileEvents(), 12) && taken->Snapshot().done > 0; }));
    EXPECT_NE(window->GetTaskKinds() & ShowEstrivel::kTaskFileTransfer, 0);

    const TransFile* stopper = how == How::kPeerStops ? sent : taken;
    switch (how) {
      case How::kClickStop: {
        CTransListWnd* list = window->GetTransList();
        ASSERT_NE(list, nullptr);
        list->UpdateWindow();
        const int row = static_cast<int>(list->ShownNames().size()) - 1;
        const CRect stop = list->StopRect(row);
        ASSERT_FALSE(stop.IsRectEmpty());
        platform::ui::InjectClick(list->m_hWnd, stop.CenterPoint().x, stop.CenterPoint().y);
        break;
      }
      case How::kPeerStops:
        sent->CancelFile();
        break;
      case How::kCloseWindow:
        platform::ui::InjectClick(window->GetCloseButton().m_hWnd, 5, 5);
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back().text, GBK("正在传输文件, 是否关闭窗口?"));
        EXPECT_EQ(g_ChatWindowMap.Find(PeerKey()), nullptr);
        break;
    }
    const TransFile* other = stopper == sent ? taken : sent;
    ASSERT_TRUE(PumpUntil([&] { return other->Snapshot().stoppedByPeer; }));
    EXPECT_TRUE(stopper->Snapshot().stopped);
    EXPECT_FALSE(stopper->Snapshot().stoppedByPeer);
    EXPECT_EQ(taken->Snapshot().state, TransFile::State::kEnded);
    EXPECT_EQ(sent->Snapshot().state, TransFile::State::kEnded);
    if (how != How::kCloseWindow) {
      ASSERT_TRUE(PumpUntil([&] { return Has(window->GetFileEvents(), 17); }));
      EXPECT_EQ(window->GetShownItems().back().text.str(),
                (how == How::kClickStop ? GBK("您停止了文件传送: ") : GBK("对方停止了文件传送: ")) + std::string("big.bin"));
      EXPECT_FALSE(Has(window->GetFileEvents(), 15));
      EXPECT_EQ(window->GetTaskKinds() & ShowEstrivel::kTaskFileTransfer, 0);
      ::DestroyWindow(window->GetSafeHwnd());
    }
    ASSERT_TRUE(PumpUntil([&] { return fs::is_empty(received_ / ".grenmo-incoming"); }));
    EXPECT_FALSE(fs::exists(received_ / "big.bin"));
  }
  platform::ui::SetMessageBoxAnswerer(nullptr);
}

// A file or picture whose name holds a field separator, record end or row
// separator would reshape its offer or packet: chosen in the file dialog of
// "文件" or "图片", it is refused with a message naming the file name, and
// nothing of it is offered or sent.
TEST_F(FileTransferTest, AFileOrPictureWhoseNameHoldsAMarkIsRefusedAndNothingIsOffered) {
  BaseEstrivel* window = OpenPeerWindow();
  ASSERT_NE(window, nullptr);
  TransForUser* list = ManageTransFile::Instance()->GetTransForUser(PeerKey());
  ASSERT_NE(list, nullptr);
  const size_t transfers = list->Files().size();
  const size_t shown = window->GetShownItems().size();
  std::vector<std::string> boxes;
  platform::ui::SetMessageBoxAnswerer([&boxes](const platform::ui::MessageBoxRequest& r) {
    boxes.push_back(platform::text::GbkToUtf8(r.text));
    return IDOK;
  });
  const std::string refusal = "文件名不能含有以下字符组合: \"μ￡\"、\"μ?\"、\"μ¤\"。请修改后再试。";
  for (const char* mark : {"μ?", "μ￡", "μ¤"}) {
    for (UINT tool : {BaseEstrivel::kFileId, BaseEstrivel::kPictureId}) {
      SCOPED_TRACE(std::string(mark) + (tool == BaseEstrivel::kFileId ? " file" : " picture"));
      const std::string path = Source(std::string("a") + mark + "b.png", Pattern(100, 5));
      boxes.clear();
      platform::ui::SetModalHook([&path](HWND hwnd) {
        auto* dialog = dynamic_cast<CFileDialog*>(CWnd::FromHandlePermanent(hwnd));
        if (dialog == nullptr) return;
        platform::ui::person::Click(dialog->GetNameEdit().m_hWnd, 5, 5);
        platform::ui::person::Type(path);
        platform::ui::person::Press(VK_RETURN);
      });
      CButton& button = window->GetToolButton(tool);
      platform::ui::person::Click(button.m_hWnd, 5, 5);
      platform::ui::SetModalHook(nullptr);
      EXPECT_EQ(boxes, std::vector<std::string>{refusal});
    }
  }
  platform::ui::SetMessageBoxAnswerer(nullptr);
  EXPECT_EQ(list->Files().size(), transfers);
  EXPECT_EQ(window->GetShownItems().size(), shown);
}

// With the window closed the offer is a notice; opening it opens the
// window with the offer, and the file arrives.
TEST_F(FileTransferTest, AnOfferWhileTheWindowIsClosedWaitsAsANotice) {
  const std::string bytes = Pattern(70000, 2);
  ASSERT_NE(peer_.library.GetTransForUser(SelfKey())->OfferFile(Source("photo.jpg", bytes)), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return wnd_->GetMsgBoxManage()->HasNoReadData(); }));
  MsgBoxManage::ItemCopies items;
  wnd_->GetMsgBoxManage()->GetMsgBySymbol(PeerKey(), &items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->kind, 67);
  ASSERT_EQ(items[0]->messages.size(), 1u);
  EXPECT_EQ(items[0]->messages.front()->message, GBK("向您传送文件"));
  EXPECT_EQ(g_ChatWindowMap.Find(PeerKey()), nullptr);

  wnd_->SendMessage(WM_OPEN_MSG_BY_KEY, reinterpret_cast<WPARAM>(new CString(PeerKey())), 0);
  auto* window = static_cast<BaseEstrivel*>(g_ChatWindowMap.FindWnd(PeerKey()));
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return Has(window->GetFileEvents(), 14); }));
  EXPECT_FALSE(wnd_->GetMsgBoxManage()->HasNoReadData());
  EXPECT_EQ(wnd_->Attachments().Size(), 0u);

  ASSERT_TRUE(Newest(PeerKey())->AcceptFile());
  ASSERT_TRUE(PumpUntil([&] { return Has(window->GetFileEvents(), 13); }));
  EXPECT_EQ(ReadAll(received_ / "photo.jpg"), bytes);
}

// An offer nobody takes ends by itself (its time-out shortened); its notice
// goes with it and nothing of it is left.
TEST_F(FileTransferTest, AnOfferThatEndsTakesItsNoticeAlong) {
  platform::settings::SetTimeoutMs("grenmo_offer", 300);
  ASSERT_NE(peer_.library.GetTransForUser(SelfKey())->OfferFile(Source("late.txt", "never")), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return wnd_->GetMsgBoxManage()->HasNoReadData(); }));
  TransFile* file = Newest(PeerKey());
  ASSERT_TRUE(PumpUntil([&] { return file->Snapshot().state == TransFile::State::kEnded; }));
  ASSERT_TRUE(PumpUntil([&] { return !wnd_->GetMsgBoxManage()->HasNoReadData(); }));
  EXPECT_EQ(wnd_->Attachments().Size(), 0u);
  EXPECT_FALSE(file->AcceptFile());
  EXPECT_FALSE(fs::exists(received_ / "late.txt"));

  // Event texts the window cannot read.
  EXPECT_EQ(wnd_->SendMessage(WM_TRANS_FILE, 0, reinterpret_cast<LPARAM>(file)), -1);
  std::string early = "09x";
  EXPECT_EQ(wnd_->SendMessage(WM_TRANS_FILE, reinterpret_cast<WPARAM>(&early), reinterpret_cast<LPARAM>(file)), 0);
}

// Offline files: the offer becomes a notice, the files come from the store
// into the receive folder.
TEST_F(FileTransferTest, OfflineFilesComeFromTheStore) {
  std::vector<TransFile*> before;
  CString listKey;
  listKey.Format("%s?%d", kPeer, static_cast<int>(kPeerId));
  if (TransForUser* list = ManageTransFile::Instance()->FindTransForUser(listKey)) before = list->Files();
  const std::string first = Pattern(200000, 3);
  const std::string second = Pattern(10, 4);
  ASSERT_TRUE(peer_.library.GetTransForUser(SelfKey())
                  ->OfferOfflineFiles({Source("a/notes.txt", first), Source("b/notes.txt", second)}));
  CString key;
  key.Format("%s?%d", kPeer, static_cast<int>(kPeerId));
  std::vector<TransFile*> fetched;
  ASSERT_TRUE(PumpUntil([&] {
    TransForUser* list = ManageTransFile::Instance()->FindTransForUser(key);
    if (list == nullptr) return false;
    fetched.clear();
    for (TransFile* file : list->Files())
      if (std::find(before.begin(), before.end(), file) == before.end()) fetched.push_back(file);
    if (fetched.size() != 2) return false;
    for (TransFile* file : fetched)
      if (file->Snapshot().state != TransFile::State::kDone) return false;
    return true;
  })) << Describe(key);
  EXPECT_EQ(ReadAll(fetched[0]->ReceivedPath()), first);
  EXPECT_EQ(ReadAll(fetched[1]->ReceivedPath()), second);
  EXPECT_EQ(fs::path(fetched[0]->ReceivedPath()).parent_path(), received_);
  EXPECT_EQ(fs::path(fetched[1]->ReceivedPath()).filename().string().substr(0, 7), "notes (");
  MsgBoxManage::ItemCopies items;
  wnd_->GetMsgBoxManage()->GetMsgBySymbol(PeerKey() + "?65", &items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->messages.front()->message, CString(GBK("2个文件")) + "~notes.txt;notes.txt");
}

// An offline file on its way up to the store shows how far it went, and is
// stopped as a live one is; its sender's row says so.
TEST_F(FileTransferTest, AnOfflineFileOnItsWayUpStopsToo) {
  const fs::path big = folder_ / "peer_out" / "later.bin";
  fs::create_directories(big.parent_path());
  std::ofstream(big, std::ios::binary).close();
  fs::resize_file(big, 1ull << 30);
  TransForUser* toSelf = peer_.library.GetTransForUser(SelfKey());
  ASSERT_TRUE(toSelf->OfferOfflineFiles({big.string()}));
  TransFile* sent = toSelf->Files().back();
  // Its row shows how far it went.
  ASSERT_TRUE(PumpUntil([&] { return sent->Snapshot().state == TransFile::State::kMoving && sent->Snapshot().done > 0; }));
  sent->CancelFile();
  EXPECT_TRUE(sent->Snapshot().stopped);
  EXPECT_FALSE(sent->Snapshot().stoppedByPeer);
  EXPECT_EQ(sent->Snapshot().state, TransFile::State::kEnded);
}

// An offline file under a Chinese name: its offer names it as it is
// called, and it comes from the store under that name.
TEST_F(FileTransferTest, AnOfflineFileKeepsItsChineseName) {
  CString key;
  key.Format("%s?%d", kPeer, static_cast<int>(kPeerId));
  std::vector<TransFile*> before;
  if (TransForUser* list = ManageTransFile::Instance()->FindTransForUser(key)) before = list->Files();
  ASSERT_TRUE(peer_.library.GetTransForUser(SelfKey())->OfferOfflineFiles({Source("会议纪要.txt", "minutes")}));
  TransFile* fetched = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    TransForUser* list = ManageTransFile::Instance()->FindTransForUser(key);
    if (list == nullptr) return false;
    for (TransFile* file : list->Files()) {
      if (std::find(before.begin(), before.end(), file) == before.end()) fetched = file;
    }
    return fetched != nullptr && fetched->Snapshot().state == TransFile::State::kDone;
  })) << Describe(key);
  EXPECT_EQ(fs::path(fetched->ReceivedPath()), received_ / "会议纪要.txt");
  EXPECT_EQ(ReadAll(fetched->ReceivedPath()), "minutes");
  MsgBoxManage::ItemCopies items;
  wnd_->GetMsgBoxManage()->GetMsgBySymbol(PeerKey() + "?65", &items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->messages.back()->message.str(), GBK("1个文件") + std::string("~") + GBK("会议纪要.txt"));
}

// An offline offer's shown text: the table's first field in front of the
// names when there is a record, the names alone otherwise, whatever the
// names hold; to the open
// window, restored, or else as a notice.
TEST_F(FileTransferTest, AnOfflineOfferShowsItsNamesInTheWindowOrAsANotice) {
  BaseEstrivel* window = OpenPeerWindow();
  ASSERT_NE(window, nullptr);
  window->ShowWindow(SW_MINIMIZE);
  CString account = kPeer;
  __int64 id = kPeerId;
  CString bare = (std::string("a.txt") + kRowSeparator).c_str();
  wnd_->OnOfflineFileNotice(bare, account, id);
  CString counted = ("b.txt" + std::string(kRowSeparator) + Table({{"1", "x"}})).c_str();
  wnd_->OnOfflineFileNotice(counted, account, id);
  // A sender's file name may hold the row separator: the table is the
  // server's and follows the last one.
  const std::string markedName = std::string("c") + kRowSeparator + "d.txt";
  CString marked = (markedName + kRowSeparator + Table({{"2", "x"}})).c_str();
  wnd_->OnOfflineFileNotice(marked, account, id);
  EXPECT_FALSE(window->IsIconic());
  const CString prefix = GBK("对方给您发送了离线文件: ");
  std::vector<CString> notes;
  for (const ChatItem& item : window->GetShownItems()) notes.push_back(item.text);
  EXPECT_EQ(notes, (std::vector<CString>{prefix + "a.txt", prefix + "1~b.txt", prefix + "2~" + markedName.c_str()}));
  EXPECT_FALSE(wnd_->GetMsgBoxManage()->HasNoReadData());

  ::DestroyWindow(window->GetSafeHwnd());
  g_ChatWindowMap.Clear();
  wnd_->OnOfflineFileNotice(bare, account, id);
  MsgBoxManage::ItemCopies items;
  wnd_->GetMsgBoxManage()->GetMsgBySymbol(PeerKey() + "?65", &items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->kind, 65);
  EXPECT_EQ(items[0]->text1, GBK("离线文件"));
  EXPECT_EQ(items[0]->messages.front()->message, CString("a.txt"));
  EXPECT_EQ(items[0]->messages.front()->senderId, user_id::UserIdText(kPeerId));
}

// What a 2320 may name: a stem that is no plain name creates nothing, the
// count is capped, a count of 0 registers the peer only.
TEST_F(FileTransferTest, OfflineAnswersNameOnlySafeFilesAndNotTooMany) {
  platform::settings::SetTimeoutMs("grenmo_connect", 1000);
  struct Case {
    const char* stem;
    const char* count;
    size_t transfers;
  };
  const Case cases[] = {{"..%2f", "1", 0}, {"../up", "1", 0}, {"a/b", "1", 0},  {"a\\b", "1", 0},
                        {"", "1", 0},      {"ok_1", "0", 0},  {"ok_2", "1000", 64}, {"ok_3", "2", 2}};
  static LONG peer = 500;  // new peers on every run of the case
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stem);
    CString account = "8009#9000";
    __int64 id = ++peer;
    CString body = (Table({{"127.0.0.1", "9", c.count, "5"}}) + kRowSeparator + c.count + Sep() + c.stem + Sep()).c_str();
    int marker = kOfflineFilesReceived;
    wnd_->OnOfflineTransFiles(body, account, id, &marker);
    CString key;
    key.Format("8009#9000?%d", static_cast<int>(id));
    TransForUser* list = ManageTransFile::Instance()->FindTransForUser(key);
    ASSERT_NE(list, nullptr);  // the peer is registered all the same
    EXPECT_EQ(list->Files().size(), c.transfers);
  }
  // No record: nothing at all.
  CString account = "8009#9000";
  __int64 id = 999;
  CString empty = (std::string("nCount=0|") + kRowSeparator + "1" + Sep() + "x" + Sep()).c_str();
  int marker = kOfflineFilesReceived;
  wnd_->OnOfflineTransFiles(empty, account, id, &marker);
  EXPECT_EQ(ManageTransFile::Instance()->FindTransForUser("8009#9000?999"), nullptr);
}

// ---- the signed-in client: whose a live offer is -----------------------------------

// 张伟 signed in through the real login dialog, with the real receive
// dispatcher and main window; 刘强 is a link of his own.
class LiveOfferEndToEndTest : public signed_in_test::SignedInTest<CMainWnd> {
 protected:
  static constexpr char kAccount[] = "80001#1000";

  void SetUp() override {
    SignedInTest::SetUp();
    ASSERT_TRUE(SignIn());
    liu_.SetNotifyThread(&liuGot_);
    ASSERT_TRUE(liu_.Connect("127.0.0.1", server_.Port()));
    ASSERT_TRUE(SendPacket(liu_, protocol::MSG_USER_LOGIN, Fields({kAccount, "4", "demo", "1"}), kAccount));
    ASSERT_TRUE(liuGot_.WaitForCode(protocol::MSG_USER_RECENTCONTACTLIST, 0, nullptr));
  }
  void TearDown() override {
    liu_.Close();
    SignedInTest::TearDown();
  }

  static std::string Fields(const std::vector<std::string>& fields) {
    std::string text;
    for (const std::string& field : fields) text += field + kFieldSeparator;
    return text;
  }
  static CString KeyOf(const char* id) { return CString(kAccount) + "?" + id; }
  // The names of the files offered to 张伟 by the person of key.
  static std::vector<std::string> OfferedBy(const CString& key) {
    std::vector<std::string> names;
    if (TransForUser* list = ManageTransFile::Instance()->FindTransForUser(key))
      for (TransFile* file : list->Files()) names.push_back(file->Snapshot().name);
    return names;
  }
  // The kind-67 notices queued under symbol.
  size_t OfferNotices(const CString& symbol) {
    MsgBoxManage::ItemCopies items;
    wnd_->GetMsgBoxManage()->GetMsgBySymbol(symbol, &items);
    size_t n = 0;
    for (const auto& item : items) n += item != nullptr && item->kind == 67 ? item->messages.size() : 0;
    return n;
  }

  VrtClient liu_;
  PacketCollector liuGot_;
};

// 刘强 offers 张伟 a file whose token carries a record end, a row separator
// and 李娜's key, which would make the answer name her. Through the test
// server it goes nowhere; handed over as it came (a server that copies the
// fields), 张伟's client takes it from nobody: nothing is offered in her
// name, no notice names her. 刘强's own offers after it are his.
TEST_F(LiveOfferEndToEndTest, AnOfferIsItsSendersWhateverItsFieldsName) {
  const CString li = KeyOf("1003");
  const CString liu = KeyOf("1004");
  const std::string other = kRecordEnd + std::string(kRowSeparator) + kAccount + "?1003";
  const auto request = [](const std::string& name, const std::string& token) {
    return Fields({kAccount, "1001", "127.0.0.1?" + name, "40000", "5", token});
  };
  ASSERT_TRUE(SendPacket(liu_, protocol::MSG_USER_LIVETRANSFILES, request("forged.txt", "77" + other), kAccount, 1004));
  ASSERT_TRUE(SendPacket(liu_, protocol::MSG_USER_LIVETRANSFILES, request("plan.pdf", "78"), kAccount, 1004));
  ASSERT_TRUE(PumpUntil([&] { return OfferedBy(liu) == std::vector<std::string>{"plan.pdf"}; })) << OfferedBy(liu).size();
  EXPECT_TRUE(OfferedBy(li).empty());

  // What that server would hand 张伟: the fields in the record as they came.
  const auto answer = [](const std::string& name, const std::string& token) {
    return "nCount=1|Ret1=" + Fields({"127.0.0.1?" + name, "40000", "5", token}) + kRecordEnd + kRowSeparator +
           kAccount + "?1004" + kFieldSeparator;
  };
  const auto push = [this](const std::string& body) {
    msgserver::Reply packet(protocol::MSG_USER_LIVETRANSFILES, body);
    packet.fromAccount = kAccount;
    packet.fromUserId = 1004;
    ASSERT_TRUE(server_.Push(state_->MainLinkOf(1001), packet));
  };
  push(answer("forged.txt", "77" + other));
  push(answer("notes.txt", "79"));
  ASSERT_TRUE(PumpUntil([&] { return OfferedBy(liu).size() == 2; }));
  EXPECT_EQ(OfferedBy(liu), (std::vector<std::string>{"plan.pdf", "notes.txt"}));
  EXPECT_TRUE(OfferedBy(li).empty());
  ASSERT_TRUE(PumpUntil([&] { return OfferNotices(liu) == 2; }));
  EXPECT_EQ(OfferNotices(li), 0u);
}

}  // namespace
