// The transfer list as a person uses it (the synthetic pointer and keyboard)
// and what a stopped or broken transfer leaves behind: two managers in this
// process, the bytes over real file connections on loopback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "outside/Grenmo/tests/grenmo_fixture.h"
#include "outside/Grenmo/trans_file.h"
#include "outside/Grenmo/trans_list_wnd.h"
#include "platform/text/gbk.h"
#include "platform/ui/person.h"
#include "platform/ui/winuser_ext.h"

namespace {

using namespace grenmo_test;
namespace fs = std::filesystem;
namespace person = platform::ui::person;

constexpr char kPeerOfB[] = "8001#9000?42";

class TransListTest : public GrenmoTest {
 protected:
  void TearDown() override {
    if (list_ != nullptr) list_->DestroyWindow();
    list_.reset();
    GrenmoTest::TearDown();
  }

  // The list of `manager` for `key`, on the screen and painted.
  CTransListWnd* Show(ManageTransFile* manager, const CString& key, int height = 170) {
    if (list_ != nullptr) list_->DestroyWindow();
    list_ = std::make_unique<CTransListWnd>(manager, key);
    EXPECT_TRUE(list_->CreateEx(0, nullptr, "transfers", WS_POPUP | WS_VISIBLE, 40, 40, 360, height, nullptr, 0));
    Repaint();
    return list_.get();
  }
  void Repaint() {
    list_->Invalidate();
    list_->UpdateWindow();
  }

  // A sparse file: a transfer of it is on its way long enough to be stopped.
  std::string BigSource(const std::string& name) {
    const std::string path = (dir_ / "a_out" / name).string();
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, 1ull << 30);
    return path;
  }

  // A's file offered to B, taken, and moving on both sides.
  std::pair<TransFile*, TransFile*> MovingFile() {
    TransFile* sent = a_->GetTransForUser("8002#9000?77")->OfferFile(BigSource("big.bin"));
    EXPECT_NE(sent, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return ownerB_.Count(grenmo::kEventOffered) == 1; }));
    TransFile* taken = ownerB_.First(grenmo::kEventOffered);
    EXPECT_TRUE(taken->AcceptFile());
    EXPECT_TRUE(PumpUntil([&] {
      return ownerA_.Count(grenmo::kEventBegin) == 1 && ownerB_.Count(grenmo::kEventBegin) == 1 &&
             taken->Snapshot().done > 0;
    }));
    return {sent, taken};
  }

  // The save folders left in B's staging folder.
  std::vector<std::string> Staged() {
    std::vector<std::string> left;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir_ / "b_in" / ".grenmo-incoming", ec)) {
      left.push_back(entry.path().filename().string());
    }
    return left;
  }

  std::unique_ptr<CTransListWnd> list_;
};

// A file on its way is stopped with a click on its row's "停止", from the
// sender's list or the receiver's: the other side hears it (not as a
// failure), both rows say who stopped it, and the receiver's partial copy
// goes with its save folder.
TEST_F(TransListTest, AClickOnStopStopsTheFileOnBothSides) {
  for (const bool fromSender : {true, false}) {
    SCOPED_TRACE(fromSender ? "the sender stops" : "the receiver stops");
    ownerA_.events.clear();
    ownerB_.events.clear();
    const auto [sent, taken] = MovingFile();
    ManageTransFile* stopper = fromSender ? a_.get() : b_.get();
    CTransListWnd* list = Show(stopper, fromSender ? "8002#9000?77" : kPeerOfB);
    const int row = static_cast<int>(list->ShownNames().size()) - 1;
    const CRect stop = list->StopRect(row);
    ASSERT_FALSE(stop.IsRectEmpty());
    person::Click(list->m_hWnd, stop.CenterPoint().x, stop.CenterPoint().y);

    ASSERT_TRUE(PumpUntil([&] {
      return ownerA_.Count(grenmo::kEventStopped) == 1 && ownerB_.Count(grenmo::kEventStopped) == 1;
    }));
    const TransFile::View here = (fromSender ? sent : taken)->Snapshot();
    const TransFile::View there = (fromSender ? taken : sent)->Snapshot();
    EXPECT_EQ(here.state, TransFile::State::kEnded);
    EXPECT_TRUE(here.stopped);
    EXPECT_FALSE(here.stoppedByPeer);
    EXPECT_EQ(there.state, TransFile::State::kEnded);
    EXPECT_TRUE(there.stoppedByPeer);
    EXPECT_EQ(ownerA_.Count(grenmo::kEventFailed) + ownerB_.Count(grenmo::kEventFailed), 0);
    EXPECT_EQ(ownerA_.Count(grenmo::kEventRefused), 0);
    Repaint();
    EXPECT_TRUE(list->StopRect(row).IsRectEmpty());  // nothing left to stop
    ASSERT_TRUE(PumpUntil([&] { return Staged().empty(); })) << Staged().front();
    EXPECT_FALSE(fs::exists(dir_ / "b_in" / "big.bin"));
    SaveList(stopper, "", fromSender ? "grenmo_stopped_by_sender" : "grenmo_stopped_by_receiver");
  }
}

// A sender that goes away midway (its program ends) leaves no partial copy
// at the receiver; one the receiver's own program left behind when it was
// ended goes when the receive folder is set again (the next sign-in). Only
// folders directly inside the staging folder go: a link there is not
// followed, and a running transfer's folder stays.
TEST_F(TransListTest, PartialCopiesDoNotOutliveTheirTransfer) {
  const auto [sent, taken] = MovingFile();
  a_.reset();  // the sender's program ends
  ASSERT_TRUE(PumpUntil([&] { return taken->Snapshot().state == TransFile::State::kFailed; }));
  ASSERT_TRUE(PumpUntil([&] { return Staged().empty(); })) << Staged().front();

  // Left by a receiver ended midway.
  const fs::path staging = dir_ / "b_in" / ".grenmo-incoming";
  fs::create_directories(staging / "1234-7" / ".0");
  std::ofstream(staging / "1234-7" / "x.bin.TVRT") << "partial";
  const fs::path outside = dir_ / "kept";
  fs::create_directories(outside);
  std::ofstream(outside / "mine.txt") << "mine";
  fs::create_directory_symlink(outside, staging / "55-1");
  std::ofstream(staging / "note.txt") << "a file, not a folder";
  // And one of a transfer under way in B.
  a_ = std::make_unique<ManageTransFile>();
  a_->SetOwner(&ownerA_);
  ownerA_.events.clear();
  ownerB_.events.clear();
  const auto [sent2, taken2] = MovingFile();
  ASSERT_EQ(Staged().size(), 4u);

  b_->SetReceiveDir((dir_ / "b_in").string());
  const std::vector<std::string> left = Staged();
  EXPECT_EQ(left.size(), 3u);
  for (const char* stays : {"55-1", "note.txt"}) EXPECT_NE(std::find(left.begin(), left.end(), stays), left.end());
  EXPECT_EQ(std::find(left.begin(), left.end(), "1234-7"), left.end());
  EXPECT_EQ(ReadAll((outside / "mine.txt").string()), "mine");
  EXPECT_EQ(taken2->Snapshot().state, TransFile::State::kMoving);
}

// More rows than the list shows: the newest is on view as it comes, and the
// others are reached with the wheel, the keys and the scroll bar.
TEST_F(TransListTest, TheListScrollsToEveryRow) {
  for (int i = 0; i < 5; ++i) {
    b_->InsertTransForUser(("127.0.0.1?file" + std::to_string(i) + ".bin").c_str(), 9, 5 + i, 1000, kPeerOfB);
  }
  CTransListWnd* list = Show(b_.get(), kPeerOfB, CTransListWnd::kTitleHeight + 3 * CTransListWnd::kRowHeight);
  auto visible = [&] {
    std::vector<std::string> names;
    for (const CString& name : list->VisibleNames()) names.push_back(name.str());
    return names;
  };
  using Names = std::vector<std::string>;
  const Names newest = {"file2.bin", "file3.bin", "file4.bin"};
  const Names oldest = {"file0.bin", "file1.bin", "file2.bin"};
  EXPECT_EQ(visible(), newest);
  ASSERT_FALSE(list->ThumbRect().IsRectEmpty());

  person::Wheel(list->m_hWnd, 100, 100, 1);
  EXPECT_EQ(visible(), (Names{"file1.bin", "file2.bin", "file3.bin"}));
  person::Wheel(list->m_hWnd, 100, 100, 5);
  EXPECT_EQ(visible(), oldest);
  person::Wheel(list->m_hWnd, 100, 100, -1);
  EXPECT_EQ(list->GetTopRow(), 1);

  // The keys, once a click has given the list the keyboard.
  person::Click(list->m_hWnd, 100, 10);
  struct Key {
    UINT vk;
    int top;
  };
  for (const Key& key : {Key{VK_HOME, 0}, Key{VK_DOWN, 1}, Key{VK_END, 2}, Key{VK_UP, 1}, Key{VK_PRIOR, 0},
                         Key{VK_NEXT, 2}}) {
    person::Press(key.vk);
    EXPECT_EQ(list->GetTopRow(), key.top) << key.vk;
  }

  // The scroll bar: the track above the thumb pages up, the thumb dragged
  // to the bottom shows the newest.
  CRect track = list->TrackRect();
  CRect thumb = list->ThumbRect();
  ASSERT_GT(thumb.top, track.top);
  person::Click(list->m_hWnd, track.CenterPoint().x, track.top + 1);
  EXPECT_EQ(visible(), oldest);
  thumb = list->ThumbRect();
  person::Drag(list->m_hWnd, thumb.CenterPoint().x, thumb.CenterPoint().y, thumb.CenterPoint().x, track.bottom - 1);
  EXPECT_EQ(visible(), newest);
  person::Drag(list->m_hWnd, thumb.CenterPoint().x, list->ThumbRect().CenterPoint().y, thumb.CenterPoint().x,
               track.top);
  EXPECT_EQ(visible(), oldest);

  // A new row comes into view.
  b_->InsertTransForUser("127.0.0.1?file5.bin", 9, 11, 1000, kPeerOfB);
  Repaint();
  EXPECT_EQ(visible(), (Names{"file3.bin", "file4.bin", "file5.bin"}));
  SaveList(b_.get(), kPeerOfB, "grenmo_scrolled");
}

}  // namespace
