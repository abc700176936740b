// The file-transfer library between two managers in one process, each with
// an owner window that plays its main window's part: the sender's offer
// reaches the receiver as the server's 2481 would, event 11 is answered with
// StartSendFile. The bytes go over real file connections on loopback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "protocol/reply_table.h"
#include "protocol/window_messages.h"
#include "outside/Grenmo/tests/grenmo_fixture.h"
#include "outside/Grenmo/trans_file.h"
#include "outside/Grenmo/trans_list_wnd.h"
#include "platform/fs/fs.h"
#include "platform/gdi/window_snapshot.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"
#include "platform/ui/ui.h"

namespace {

using namespace grenmo_test;
namespace fs = std::filesystem;

// A file offered now arrives whole once the receiver takes it; both sides
// hear the steps in order, and both lists draw it complete.
TEST_F(GrenmoTest, ALiveFileArrivesWholeOnceTaken) {
  const std::string bytes = Pattern(3 * 1024 * 1024 + 17, 1);
  const std::string source = WriteSource("report.bin", bytes);
  TransForUser* toB = a_->GetTransForUser("8002#9000?77");
  ASSERT_NE(toB, nullptr);
  ASSERT_NE(toB->OfferFile(source), nullptr);

  ASSERT_TRUE(PumpUntil([&] { return ownerB_.Count(grenmo::kEventOffered) == 1; }));
  TransFile* incoming = ownerB_.First(grenmo::kEventOffered);
  EXPECT_EQ(incoming->GetDuser(), CString("8001#9000?42"));
  EXPECT_EQ(incoming->Snapshot().name, "report.bin");
  EXPECT_EQ(incoming->Snapshot().size, bytes.size());
  SaveList(b_.get(), "8001#9000?42", "grenmo_offered");

  ASSERT_TRUE(incoming->AcceptFile());
  EXPECT_FALSE(incoming->AcceptFile());  // once
  ASSERT_TRUE(PumpUntil([&] {
    return ownerB_.Count(grenmo::kEventComplete) == 1 && ownerA_.Count(grenmo::kEventComplete) == 1;
  }));
  EXPECT_EQ(ownerA_.Count(grenmo::kEventStartSend), 1);
  EXPECT_EQ(ReadAll((dir_ / "b_in" / "report.bin").string()), bytes);
  EXPECT_EQ(incoming->ReceivedPath(), (dir_ / "b_in" / "report.bin").string());
  EXPECT_EQ(ownerB_.Count(grenmo::kEventFailed), 0);
  SaveList(b_.get(), "", "grenmo_received");
  SaveList(a_.get(), "", "grenmo_sent");

  // A second file of the same name does not replace the first.
  ASSERT_NE(toB->OfferFile(source), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return ownerB_.Count(grenmo::kEventOffered) == 2; }));
  ASSERT_TRUE(ownerB_.events.back().second->AcceptFile());
  ASSERT_TRUE(PumpUntil([&] { return ownerB_.Count(grenmo::kEventComplete) == 2; }));
  EXPECT_EQ(ReadAll((dir_ / "b_in" / "report (1).bin").string()), bytes);
  EXPECT_EQ(FilesOutside({dir_ / "a_out", dir_ / "b_in"}), std::vector<std::string>{});
}

// A live file the receiver refuses: its sender hears it at once, long
// before the offer's time is up, and its list says it was refused; neither
// side counts it as failed.
TEST_F(GrenmoTest, ARefusedLiveFileIsToldToItsSenderAtOnce) {
  const std::string source = WriteSource("draft.bin", Pattern(4096, 5));
  TransForUser* toB = a_->GetTransForUser("8002#9000?77");
  TransFile* sent = toB->OfferFile(source);
  ASSERT_NE(sent, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return ownerB_.Count(grenmo::kEventOffered) == 1; }));
  TransFile* incoming = ownerB_.First(grenmo::kEventOffered);

  incoming->CancelFile();
  ASSERT_TRUE(PumpUntil([&] { return ownerA_.Count(grenmo::kEventRefused) == 1; }));
  const TransFile::View view = sent->Snapshot();
  EXPECT_EQ(view.state, TransFile::State::kFailed);
  EXPECT_TRUE(view.refused);
  EXPECT_EQ(incoming->Snapshot().state, TransFile::State::kEnded);
  EXPECT_FALSE(incoming->Snapshot().refused);
  EXPECT_EQ(ownerA_.Count(grenmo::kEventFailed), 0);
  EXPECT_EQ(ownerB_.Count(grenmo::kEventFailed), 0);
  EXPECT_FALSE(incoming->AcceptFile());
  SaveList(a_.get(), "", "grenmo_refused");
  EXPECT_EQ(FilesOutside({dir_ / "a_out"}), std::vector<std::string>{});
}

// Names a peer gives are reduced to a safe base name in the receive folder;
// those that cannot be made safe are never offered to the user. The receive
// folder is in a program folder named 運動會: no folder is made beside it,
// and each transfer's staging folder goes once its file is delivered.
TEST_F(GrenmoTest, HostileNamesStayInsideTheReceiveFolder) {
  const fs::path receive = dir_ / "運動會" / "RecvFile";
  b_->SetReceiveDir(platform::fs::FromNative(receive.string()));
  const std::string bytes = Pattern(5000, 2);
  const std::string source = WriteSource("plain.txt", bytes);
  struct Case {
    std::string text;     // the server's offer, GBK
    const char* landsAs;  // native (UTF-8) name; nullptr: refused
  };
  // The second byte of 運, 乗 and 誠 is 0x5C, the byte of '\'.
  const Case cases[] = {
      {std::string("127.0.0.1?") + GBK("運動會.txt"), "運動會.txt"},
      {std::string("127.0.0.1?") + GBK("a乗b.txt"), "a乗b.txt"},
      {std::string("127.0.0.1?") + GBK("誠"), "誠"},
      {std::string("127.0.0.1?") + GBK("..\\誠.txt"), "誠.txt"},
      {"127.0.0.1?../../escape.txt", "escape.txt"},
      {"127.0.0.1?/etc/passwd", "passwd"},
      {"127.0.0.1?..\\..\\win.ini", "win.ini"},
      {"127.0.0.1?C:evil.txt", nullptr},
      {"127.0.0.1?..", nullptr},
      {"127.0.0.1?sub/", nullptr},
      {"127.0.0.1?bad\x01name", nullptr},
  };
  TransForUser* toB = a_->GetTransForUser("8002#9000?77");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const int offered = ownerB_.Count(grenmo::kEventOffered);
    const int completed = ownerB_.Count(grenmo::kEventComplete);
    ownerA_.offerText = c.text;
    ASSERT_NE(toB->OfferFile(source), nullptr);
    if (c.landsAs == nullptr) {
      // Nothing reaches the user; the list holds no such file.
      PumpUntil([] { return false; }, 100);
      EXPECT_EQ(ownerB_.Count(grenmo::kEventOffered), offered);
      continue;
    }
    ASSERT_TRUE(PumpUntil([&] { return ownerB_.Count(grenmo::kEventOffered) == offered + 1; }));
    ASSERT_TRUE(ownerB_.events.back().second->AcceptFile());
    ASSERT_TRUE(PumpUntil([&] { return ownerB_.Count(grenmo::kEventComplete) == completed + 1; }));
    EXPECT_EQ(ReadAll((receive / c.landsAs).string()), bytes);
    EXPECT_EQ(Folders(), (std::vector<std::string>{"a_in", "a_out", "b_in", "運動會", "運動會/RecvFile",
                                                   "運動會/RecvFile/.grenmo-incoming"}));
  }
  EXPECT_EQ(FilesOutside({dir_ / "a_out", receive}), std::vector<std::string>{});
  // A list key that is no peer key is refused.
  EXPECT_EQ(b_->InsertTransForUser("127.0.0.1?x", 1000, 1, 1, "nokey"), nullptr);
  EXPECT_EQ(b_->InsertTransForUser("127.0.0.1?x", 0, 1, 1, "a?1"), nullptr);
}

// Offers that never turn into a file end by themselves: one nobody takes
// (21), one taken from a sender that never starts, and one whose sender is
// gone (15). Nothing stays connecting, and no partial file is left.
TEST_F(GrenmoTest, OffersThatNeverComeEndByThemselves) {
  platform::settings::SetTimeoutMs("grenmo_offer", 400);
  platform::settings::SetTimeoutMs("grenmo_connect", 1000);
  const std::string source = WriteSource("late.bin", Pattern(1000, 3));
  ownerA_.startOnRequest = false;  // the sender never answers 11
  TransForUser* toB = a_->GetTransForUser("8002#9000?77");

  // Nobody takes it.
  ASSERT_NE(toB->OfferFile(source), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return ownerB_.Count(grenmo::kEventOfferEnded) == 1; }));
  EXPECT_EQ(ownerB_.First(grenmo::kEventOfferEnded)->Snapshot().state, TransFile::State::kEnded);
  EXPECT_FALSE(ownerB_.First(grenmo::kEventOfferEnded)->AcceptFile());

  // Taken, but the sender never starts: both sides give up.
  ASSERT_NE(toB->OfferFile(source), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return ownerB_.Count(grenmo::kEventOffered) == 2; }));
  ASSERT_TRUE(ownerB_.events.back().second->AcceptFile());
  ASSERT_TRUE(PumpUntil([&] { return ownerB_.Count(grenmo::kEventFailed) == 1; }));
  ASSERT_TRUE(PumpUntil([&] { return ownerA_.Count(grenmo::kEventFailed) >= 1; }));

  // An offer from a port where nobody waits.
  TransForUser* fromGone = b_->InsertTransForUser("127.0.0.1?gone.bin", 9, 5, 10, "8003#9000?5");
  ASSERT_NE(fromGone, nullptr);
  TransFile* gone = fromGone->Files().back();
  ASSERT_TRUE(gone->AcceptFile());
  ASSERT_TRUE(PumpUntil([&] { return gone->Snapshot().state == TransFile::State::kFailed; }));

  for (TransForUser* list : b_->Lists())
    for (TransFile* file : list->Files()) {
      const TransFile::State state = file->Snapshot().state;
      EXPECT_TRUE(state == TransFile::State::kFailed || state == TransFile::State::kEnded);
    }
  EXPECT_EQ(FilesOutside({dir_ / "a_out"}), std::vector<std::string>{});
  SaveList(b_.get(), "", "grenmo_ended");
}

// An offer lost on its way (sent as the link to the server went) is made
// again: the receiver takes it once, however often it comes while open, and
// the file arrives. Offers that are taken or refused are not made again.
TEST_F(GrenmoTest, AnOfferMadeAgainIsTakenOnce) {
  const std::string bytes = Pattern(200000, 9);
  const std::string source = WriteSource("again.bin", bytes);
  TransForUser* toB = a_->GetTransForUser("8002#9000?77");
  ownerA_.peer = nullptr;  // the first offer never reaches b
  TransFile* sent = toB->OfferFile(source);
  ASSERT_NE(sent, nullptr);
  ownerA_.peer = b_.get();
  const std::vector<std::string> again = a_->WaitingOffers();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(Fields(again[0]), ownerA_.offers[0]);
  // The offer made again, twice: both copies reach b, as when the first
  // copy had come after all.
  for (int copy = 0; copy < 2; ++copy) {
    const std::vector<std::string> f = Fields(again[0]);
    b_->InsertTransForUser(f[2].c_str(), std::atoi(f[3].c_str()), std::atoi(f[5].c_str()), std::atoi(f[4].c_str()),
                           ownerA_.selfKey);
  }
  ASSERT_TRUE(PumpUntil([&] { return ownerB_.Count(grenmo::kEventOffered) >= 1; }));
  EXPECT_EQ(ownerB_.Count(grenmo::kEventOffered), 1);
  EXPECT_EQ(b_->FindTransForUser(ownerA_.selfKey)->Files().size(), 1u);

  ASSERT_TRUE(ownerB_.First(grenmo::kEventOffered)->AcceptFile());
  ASSERT_TRUE(PumpUntil([&] {
    return ownerB_.Count(grenmo::kEventComplete) == 1 && ownerA_.Count(grenmo::kEventComplete) == 1;
  }));
  EXPECT_EQ(ReadAll((dir_ / "b_in" / "again.bin").string()), bytes);
  EXPECT_TRUE(a_->WaitingOffers().empty());

  // Refused: its sender hears it, and it is not made again.
  ASSERT_NE(toB->OfferFile(source), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return ownerB_.Count(grenmo::kEventOffered) == 2; }));
  ownerB_.events.back().second->CancelFile();
  ASSERT_TRUE(PumpUntil([&] { return ownerA_.Count(grenmo::kEventRefused) == 1; }));
  EXPECT_TRUE(a_->WaitingOffers().empty());
}

// Ending everything (the main window going) stops a file on its way and an
// offer nobody took yet: each is ended or done, none is left moving, and the
// managers go afterwards without anything of the transfer still running.
TEST_F(GrenmoTest, EndAllStopsWhatIsOnItsWay) {
  const std::string source = WriteSource("big.bin", Pattern(32 * 1024 * 1024, 4));
  TransForUser* toB = a_->GetTransForUser("8002#9000?77");
  ASSERT_NE(toB->OfferFile(source), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return ownerB_.Count(grenmo::kEventOffered) == 1; }));
  ASSERT_TRUE(ownerB_.First(grenmo::kEventOffered)->AcceptFile());
  ASSERT_NE(toB->OfferFile(source), nullptr);  // the second stays offered
  ASSERT_TRUE(PumpUntil([&] { return ownerB_.Count(grenmo::kEventBegin) == 1 && ownerB_.Count(grenmo::kEventOffered) == 2; }));

  TransFile* untaken = nullptr;
  for (const auto& [code, file] : ownerB_.events)
    if (code == grenmo::kEventOffered) untaken = file;

  b_->EndAll();
  a_->EndAll();
  for (ManageTransFile* manager : {a_.get(), b_.get()}) {
    for (TransForUser* list : manager->Lists())
      for (TransFile* file : list->Files()) {
        const TransFile::State state = file->Snapshot().state;
        EXPECT_TRUE(state == TransFile::State::kEnded || state == TransFile::State::kDone ||
                    state == TransFile::State::kFailed)
            << static_cast<int>(state);
      }
  }
  EXPECT_EQ(untaken->Snapshot().state, TransFile::State::kEnded);
  EXPECT_FALSE(untaken->AcceptFile());
}

// Every file below a folder (links not followed) with its bytes; a link as
// "-> " and where it points.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    if (entry.is_symlink()) tree[name] = "-> " + fs::read_symlink(entry.path()).string();
    else if (entry.is_regular_file()) tree[name] = ReadAll(entry.path().string());
  }
  return tree;
}

// Links planted in the staging folder, by someone who can write the user's
// folder, are never followed. A save folder's name taken by a link: the
// file comes in through a folder of its own, and the file where the link
// points stays. The staging folder itself a link: signing in again leaves
// the folder it names as it was, and nothing is received through it.
TEST_F(GrenmoTest, LinksInTheStagingFolderAreNeverFollowed) {
  const fs::path staging = dir_ / "b_in" / ".grenmo-incoming";
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directories(elsewhere / "photos" / "2025");
  fs::create_directories(elsewhere / "123-1");
  std::ofstream(elsewhere / "photos" / "2025" / "a.jpg") << "photo";
  std::ofstream(elsewhere / "123-1" / "work.doc") << "work";
  std::ofstream(elsewhere / "top.txt") << "top";
  std::ofstream(elsewhere / "x.bin") << "mine";
  const std::map<std::string, std::string> before = Tree(elsewhere);
  const std::string bytes = Pattern(70000, 8);
  const std::string source = WriteSource("x.bin", bytes);
  TransForUser* toB = a_->GetTransForUser("8002#9000?77");

  // The first save folder this receiver would make is a link.
  fs::create_directories(staging);
  ASSERT_NE(toB->OfferFile(source), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return ownerB_.Count(grenmo::kEventOffered) == 1; }));
  fs::create_directory_symlink(elsewhere, staging / (ownerA_.offers.back().at(5) + "-1"));
  ASSERT_TRUE(ownerB_.First(grenmo::kEventOffered)->AcceptFile());
  ASSERT_TRUE(PumpUntil([&] { return ownerB_.Count(grenmo::kEventComplete) == 1; }));
  EXPECT_EQ(ReadAll((dir_ / "b_in" / "x.bin").string()), bytes);
  EXPECT_EQ(Tree(elsewhere), before);
  EXPECT_TRUE(fs::is_symlink(staging / (ownerA_.offers.back().at(5) + "-1")));

  // The staging folder a link: the next sign-in and the next file.
  fs::remove_all(staging);
  fs::create_directory_symlink(elsewhere, staging);
  b_->SetReceiveDir((dir_ / "b_in").string());
  EXPECT_EQ(Tree(elsewhere), before);
  ASSERT_NE(toB->OfferFile(source), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return ownerB_.Count(grenmo::kEventOffered) == 2; }));
  ASSERT_TRUE(ownerB_.events.back().second->AcceptFile());
  ASSERT_TRUE(PumpUntil([&] { return ownerB_.Count(grenmo::kEventFailed) == 1; }));
  EXPECT_EQ(ownerB_.Count(grenmo::kEventComplete), 1);
  EXPECT_EQ(Tree(elsewhere), before);
  EXPECT_TRUE(fs::is_symlink(staging));
  b_.reset();  // the program ends
  EXPECT_EQ(Tree(elsewhere), before);
  EXPECT_TRUE(fs::is_symlink(staging));
}

TEST(GrenmoNames, SafeNamesAndStems) {
  const std::pair<std::string, std::string> names[] = {
      {"a/b/c.txt", "c.txt"},
      {"..\\x", "x"},
      {"dir/..", ""},
      {std::string(201, 'a'), ""},
      {GBK("運動會.txt"), GBK("運動會.txt")},
      {GBK("a乗b.txt"), GBK("a乗b.txt")},
      {GBK("誠"), GBK("誠")},
      {GBK("C:\\下載\\誠.txt"), GBK("誠.txt")},
      {"\xA2\\x.txt", "x.txt"},  // A2 5C is no GBK character: '\' separates
  };
  for (const auto& [name, safe] : names) EXPECT_EQ(grenmo::SafeName(name), safe) << name;
  EXPECT_TRUE(grenmo::SafeStem("f12_a-b"));
  for (const char* bad : {"", "../x", "a/b", "a.b", "a b"}) EXPECT_FALSE(grenmo::SafeStem(bad)) << bad;
}

}  // namespace
