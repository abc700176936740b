#include "outside/Dastrum/msg_box_manage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "outside/Dastrum/new_message_box.h"

namespace {

using define_by_wmk::ChatMsg;
using define_by_wmk::MsgItemInfo;

ChatMsg Msg(const char* kind, const char* text, void* extra = nullptr) {
  ChatMsg msg;
  msg.kind = kind;
  msg.message = text;
  msg.senderAccount = "8001#9000";
  msg.time = "2024-05-01 09:30:15";
  msg.extra = extra;
  return msg;
}

using TextList = std::vector<std::string>;

TextList Texts(const MsgItemInfo& item) {
  TextList texts;
  for (const auto& msg : item.messages) texts.push_back(msg->message.GetString());
  return texts;
}

TEST(MsgBoxManageTest, ItemsAreNamedBySymbolAndKindAndKeepTheirMessagesInOrder) {
  MsgBoxManage queue(nullptr);
  EXPECT_FALSE(queue.HasNoReadData());
  EXPECT_EQ(queue.GetAMsg(), nullptr);

  int attachment = 0;
  ChatMsg first = Msg("2", "one", &attachment);
  queue.CreateMsgBox("8001?17", first, true);
  first.message = "changed after queuing";
  queue.CreateMsgBox("8001?17", Msg("2", "two"), false);
  queue.CreateMsgBox("8001?17", Msg("61", "voice"), GBK("系统消息"), true);
  queue.CreateMsgBox("9?1", Msg("4100", "server notice"), "notice title", true);
  queue.CreateMsgBox("9?1", Msg("4100", "again"), "newer title", true);
  EXPECT_TRUE(queue.HasNoReadData());

  {
    LockedMsgItem chat = queue.GetOneMsgBySymbol("8001?17", 2);
    ASSERT_TRUE(chat);
    EXPECT_EQ(Texts(*chat), (TextList{"one", "two"}));
    EXPECT_EQ(chat->messages.front()->extra, &attachment);
    EXPECT_EQ(chat->symbol, CString("8001?17"));
    EXPECT_TRUE(chat->text1.IsEmpty());
  }
  {
    LockedMsgItem voice = queue.GetOneMsgBySymbol("8001?17", 61);
    ASSERT_TRUE(voice);
    EXPECT_EQ(Texts(*voice), (TextList{"voice"}));
    EXPECT_EQ(voice->text1, CString(GBK("系统消息")));
    // Callers change the queue's own item in place.
    voice->messages.back()->ended = true;
  }
  EXPECT_FALSE(queue.GetOneMsgBySymbol("8001?17", 3));
  EXPECT_FALSE(queue.GetOneMsgBySymbol("8001?1", 2));
  EXPECT_EQ(queue.GetOneMsgBySymbol("9?1", 4100)->text1, CString("newer title"));

  MsgBoxManage::ItemCopies items;
  queue.GetMsgBySymbol("8001?17", &items);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->kind, 2);
  EXPECT_EQ(items[1]->kind, 61);
  EXPECT_TRUE(items[1]->messages.back()->ended);
  // The copies are the caller's.
  items[0]->messages.clear();
  EXPECT_EQ(queue.GetOneMsgBySymbol("8001?17", 2)->messages.size(), 2u);
}

// A person whose id needs 32 bits or more: a header carries only the low
// 32 bits (signed), so a notice queued from a received packet has a
// shorter id in its symbol than the key a list builds from his stored id.
// Both name the same item, whichever of them comes first; another person,
// and texts that are no person's key, stay apart.
TEST(MsgBoxManageTest, AKeyWithAWholeIdAndOneWithItsLow32BitsNameTheSameItem) {
  struct Case {
    const char* queued;  // the symbol the notice was queued under
    const char* asked;   // the key it is asked for by
    int kind;
    bool same;
  };
  const Case cases[] = {
      {"80003#1000?1705032706", "80003#1000?6000000002", 2, true},        // 6000000002 as a header has it
      {"80003#1000?6000000002", "80003#1000?1705032706", 2, true},        // and the other way round
      {"80003#1000?-1294967296", "80003#1000?3000000000", 2, true},       // above 2^31: negative in a header
      {"80003#1000?1705032706?61", "80003#1000?6000000002?61", 61, true},  // a call's symbol
      {"80003#1000?1705032707", "80003#1000?6000000002", 2, false},       // another person
      {"80003#1000?6000000002", "80004#1000?6000000002", 2, false},       // another company
      {"600001?1?80001#1000?1001", "600001?1?80001#1000?1001", 54, true},
      {"80003#1000?6000000002x", "80003#1000?1705032706x", 2, false},     // no number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.queued) + " asked as " + c.asked);
    MsgBoxManage queue(nullptr);
    queue.CreateMsgBox(c.queued, Msg(std::to_string(c.kind).c_str(), "waiting"), true);

    MsgBoxManage::ItemCopies items;
    queue.GetMsgBySymbol(c.asked, &items);
    ASSERT_EQ(items.size(), c.same ? 1u : 0u);
    EXPECT_EQ(static_cast<bool>(queue.GetOneMsgBySymbol(c.asked, c.kind)), c.same);
    // A later message under the other form joins the item.
    queue.CreateMsgBox(c.asked, Msg(std::to_string(c.kind).c_str(), "later"), true);
    EXPECT_EQ(Texts(*queue.GetOneMsgBySymbol(c.queued, c.kind)),
              c.same ? (TextList{"waiting", "later"}) : (TextList{"waiting"}));
    if (!c.same) continue;
    EXPECT_EQ(queue.GetOneMsgBySymbol(c.asked, c.kind)->symbol, CString(c.queued));
    items.clear();
    queue.GetMsgBySymbol(c.asked, &items);  // both messages handed out
    queue.DelFromMsgQueue(c.asked, c.kind);
    EXPECT_FALSE(queue.HasNoReadData());
  }
}

TEST(MsgBoxManageTest, GetAMsgGivesTheOldestItemAndDeletingTakesItOut) {
  MsgBoxManage queue(nullptr);
  queue.CreateMsgBox("a", Msg("2", "a1"), true);
  queue.CreateMsgBox("b", Msg("52", "b1"), "group", true);
  queue.CreateMsgBox("a", Msg("2", "a2"), true);  // joins the oldest item

  std::vector<std::pair<std::string, TextList>> opened;
  while (auto item = queue.GetAMsg()) {
    opened.emplace_back(item->symbol.GetString(), Texts(*item));
    queue.DelFromMsgQueue(item->symbol, item->kind);
  }
  EXPECT_EQ(opened, (std::vector<std::pair<std::string, TextList>>{{"a", {"a1", "a2"}},
                                                                 {"b", {"b1"}}}));
  EXPECT_FALSE(queue.HasNoReadData());
  queue.DelFromMsgQueue("a", 2);  // nothing left: no effect
}

TEST(MsgBoxManageTest, DeletingOneMessageByIndex) {
  MsgBoxManage queue(nullptr);
  for (const char* text : {"f0", "f1", "f2"}) queue.CreateMsgBox("p?1?67", Msg("67", text), true);

  queue.DelFromMsgQueue("p?1?67", 67, 1);
  queue.DelFromMsgQueue("p?1?67", 67, 5);   // out of range
  queue.DelFromMsgQueue("p?1?67", 67, -1);  // out of range
  queue.DelFromMsgQueue("p?1?67", 2, 0);    // other kind
  EXPECT_EQ(Texts(*queue.GetOneMsgBySymbol("p?1?67", 67)), (TextList{"f0", "f2"}));

  queue.DelFromMsgQueue("p?1?67", 67, 0);
  queue.DelFromMsgQueue("p?1?67", 67, 0);
  EXPECT_FALSE(queue.GetOneMsgBySymbol("p?1?67", 67));
  EXPECT_FALSE(queue.HasNoReadData());  // an emptied item goes with its last message
}

TEST(MsgBoxManageTest, AMessageQueuedAfterTheCopyWasTakenSurvivesTheDelete) {
  MsgBoxManage queue(nullptr);
  queue.CreateMsgBox("a", Msg("2", "seen1"), true);
  queue.CreateMsgBox("a", Msg("2", "seen2"), true);
  auto item = queue.GetAMsg();
  queue.CreateMsgBox("a", Msg("2", "late"), true);  // a receive thread, meanwhile
  queue.DelFromMsgQueue("a", 2, 0);                 // the creator drops one it showed
  queue.DelFromMsgQueue(item->symbol, item->kind);

  auto rest = queue.GetAMsg();
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(Texts(*rest), (TextList{"late"}));
  queue.DelFromMsgQueue(rest->symbol, rest->kind);
  EXPECT_FALSE(queue.HasNoReadData());
}

void PumpMessages() {
  MSG msg;
  while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessage(&msg);
}

// Two receive threads queue notices and touch them in place while the
// user-interface thread opens them, with the pop-up refreshing meanwhile.
// An item keeps a bounded part of a flood: past its count or its bytes the
// oldest messages go and the newest stay in order. A copy handed out before
// the flood went on keeps what it holds, and removing it takes only those
// of its messages still queued: the newer ones stay unread.
TEST(MsgBoxManageTest, AnItemKeepsItsNewestMessagesWithinBounds) {
  MsgBoxManage queue(nullptr);
  const size_t limit = MsgBoxManage::kMaxItemMessages;
  auto text = [](size_t i) { return "#" + std::to_string(i); };
  for (size_t i = 0; i < limit; ++i) queue.CreateMsgBox("8001?17", Msg("2", text(i).c_str()), true);
  const std::unique_ptr<MsgItemInfo> copy = queue.GetAMsg();
  ASSERT_EQ(copy->messages.size(), limit);
  for (size_t i = limit; i < limit + 100; ++i) queue.CreateMsgBox("8001?17", Msg("2", text(i).c_str()), true);
  {
    LockedMsgItem item = queue.GetOneMsgBySymbol("8001?17", 2);
    ASSERT_EQ(item->messages.size(), limit);
    EXPECT_EQ(Texts(*item).front(), text(100));
    EXPECT_EQ(Texts(*item).back(), text(limit + 99));
  }
  queue.DelFromMsgQueue(copy->symbol, copy->kind);
  const std::unique_ptr<MsgItemInfo> left = queue.GetAMsg();
  ASSERT_NE(left, nullptr);
  ASSERT_EQ(left->messages.size(), 100u);
  EXPECT_EQ(Texts(*left).front(), text(limit));
  queue.DelFromMsgQueue(left->symbol, left->kind);

  // Messages of a megabyte: the item holds about kMaxItemBytes of them.
  const std::string mega(1u << 20, 'x');
  for (int i = 0; i < 20; ++i) queue.CreateMsgBox("8002?18", Msg("2", (text(i) + mega).c_str()), true);
  const std::unique_ptr<MsgItemInfo> big = queue.GetAMsg();
  ASSERT_NE(big, nullptr);
  size_t bytes = 0;
  for (const auto& msg : big->messages) bytes += static_cast<size_t>(msg->message.GetLength());
  EXPECT_LE(bytes, MsgBoxManage::kMaxItemBytes);
  EXPECT_GE(big->messages.size(), 2u);
  EXPECT_EQ(big->messages.back()->message.str().substr(0, 3), text(19));
  // One message larger than the bound stays.
  queue.CreateMsgBox("8003?19", Msg("2", std::string(MsgBoxManage::kMaxItemBytes + 1, 'y').c_str()), true);
  EXPECT_EQ(queue.GetOneMsgBySymbol("8003?19", 2)->messages.size(), 1u);
}

// The queue keeps a bounded part of a flood of new items: past kMaxItems
// items, or about kMaxBytes of them, the oldest items go, never one a
// LockedMsgItem holds (its holder may queue on its thread). What it counts
// follows every change: emptied, it holds nothing.
TEST(MsgBoxManageTest, TheQueueKeepsItsNewestItemsWithinBounds) {
  MsgBoxManage queue(nullptr);
  auto symbol = [](size_t i) { return "8001#9000?" + std::to_string(1000 + i); };
  const size_t items = MsgBoxManage::kMaxItems + 50;
  queue.CreateMsgBox("held?1", Msg("64", "held"), true);
  {
    LockedMsgItem held = queue.GetOneMsgBySymbol("held?1", 64);
    for (size_t i = 0; i < items; ++i) queue.CreateMsgBox(symbol(i).c_str(), Msg("64", "x"), true);
    held->messages.front()->message = std::string(1000, 'h').c_str();
  }
  EXPECT_EQ(queue.ItemCount(), MsgBoxManage::kMaxItems);
  EXPECT_TRUE(queue.GetOneMsgBySymbol("held?1", 64));
  EXPECT_FALSE(queue.GetOneMsgBySymbol(symbol(50).c_str(), 64));
  EXPECT_TRUE(queue.GetOneMsgBySymbol(symbol(51).c_str(), 64));
  EXPECT_TRUE(queue.GetOneMsgBySymbol(symbol(items - 1).c_str(), 64));

  // Items of a megabyte each, of as many senders: the queue holds about
  // kMaxBytes of them, the newest; whoever keeps the most bytes gives way,
  // so the small items of others stay.
  const std::string mega(1u << 20, 'x');
  // (Symbols of one length: the items are as large.)
  for (size_t i = 10; i < 50; ++i) {
    queue.CreateMsgBox(("big?" + std::to_string(i)).c_str(), Msg("2", mega.c_str()), true);
  }
  EXPECT_LE(queue.HeldBytes(), MsgBoxManage::kMaxBytes);
  EXPECT_GE(queue.HeldBytes(), MsgBoxManage::kMaxBytes - (2u << 20));
  EXPECT_FALSE(queue.GetOneMsgBySymbol("big?10", 2));
  EXPECT_TRUE(queue.GetOneMsgBySymbol("big?49", 2));
  EXPECT_TRUE(queue.GetOneMsgBySymbol(symbol(items - 1).c_str(), 64));

  while (std::unique_ptr<MsgItemInfo> item = queue.GetAMsg()) queue.DelFromMsgQueue(item->symbol, item->kind);
  EXPECT_EQ(queue.ItemCount(), 0u);
  EXPECT_EQ(queue.HeldBytes(), 0u);
}

// One sender's flood pushes out only his own notices: past his share his
// oldest go, each one logged, and another person's request stays. His
// newer request of the same ask takes the place of his older one, and a
// whole id names the same sender as its low 32 bits. Past the bounds of
// all, the oldest of whoever keeps the most goes, in items and in bytes.
TEST(MsgBoxManageTest, OneSendersFloodPushesOutOnlyHisOwnNotices) {
  MsgBoxManage queue(nullptr);
  const CString title = "system";
  queue.CreateMsgBox("wang's request", Msg("7", "wang"), title, true, NoticeFrom{"80001#1000?1002", "friend"});
  const NoticeFrom li{"80001#1000?1003", CString()};
  const size_t flood = MsgBoxManage::kMaxItems + 10;
  auto invitation = [](size_t i) { return CString(("invitation " + std::to_string(i)).c_str()); };
  testing::internal::CaptureStderr();
  for (size_t i = 0; i < flood; ++i) queue.CreateMsgBox(invitation(i), Msg("46", "li"), title, true, li);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(queue.ItemCount(), 1 + MsgBoxManage::kMaxItemsPerSender);
  EXPECT_TRUE(queue.GetOneMsgBySymbol("wang's request", 7));
  EXPECT_FALSE(queue.GetOneMsgBySymbol(invitation(flood - MsgBoxManage::kMaxItemsPerSender - 1), 46));
  EXPECT_TRUE(queue.GetOneMsgBySymbol(invitation(flood - MsgBoxManage::kMaxItemsPerSender), 46));
  EXPECT_NE(log.find("notices: the unread notice of kind 46 from 80001#1000?1003, 1 messages, went: its sender had "
                     "more notices waiting than his share"),
            std::string::npos)
      << log.substr(0, 2000);

  // Her friend requests, each another text: only her newest is kept, under
  // either form of her id.
  const NoticeFrom asks[] = {{"80001#1000?1003", "friend"}, {"80001#1000?4294968299", "friend"}};
  auto request = [](int i) { return CString(("li's request " + std::to_string(i)).c_str()); };
  for (int i = 0; i < 1000; ++i) queue.CreateMsgBox(request(i), Msg("7", "li"), title, true, asks[i % 2]);
  EXPECT_TRUE(queue.GetOneMsgBySymbol(request(999), 7));
  EXPECT_FALSE(queue.GetOneMsgBySymbol(request(998), 7));
  EXPECT_TRUE(queue.GetOneMsgBySymbol("wang's request", 7));
  EXPECT_EQ(queue.ItemCount(), 1 + MsgBoxManage::kMaxItemsPerSender);

  // Four more, each within his share: past kMaxItems, the oldest of whoever
  // keeps the most go (hers), never 王芳's.
  for (int sender = 0; sender < 4; ++sender) {
    const NoticeFrom from{CString(("80001#1000?" + std::to_string(2000 + sender)).c_str()), CString()};
    for (size_t i = 0; i < MsgBoxManage::kMaxItemsPerSender; ++i) {
      queue.CreateMsgBox(CString(("of " + std::to_string(sender) + " " + std::to_string(i)).c_str()), Msg("46", "x"),
                         title, true, from);
    }
  }
  EXPECT_EQ(queue.ItemCount(), MsgBoxManage::kMaxItems);
  EXPECT_TRUE(queue.GetOneMsgBySymbol("wang's request", 7));
  EXPECT_TRUE(queue.GetOneMsgBySymbol(request(999), 7));  // her newest
  while (std::unique_ptr<MsgItemInfo> item = queue.GetAMsg()) queue.DelFromMsgQueue(item->symbol, item->kind);

  // Of a megabyte each: one sender keeps about kMaxBytesPerSender.
  queue.CreateMsgBox("wang's request", Msg("7", "wang"), title, true, NoticeFrom{"80001#1000?1002", "friend"});
  const std::string mega(1u << 20, 'x');
  testing::internal::CaptureStderr();
  for (size_t i = 0; i < 20; ++i) queue.CreateMsgBox(invitation(i), Msg("46", mega.c_str()), title, true, li);
  log = testing::internal::GetCapturedStderr();
  EXPECT_LE(queue.HeldBytes(), MsgBoxManage::kMaxBytesPerSender + 4096);
  EXPECT_GE(queue.HeldBytes(), MsgBoxManage::kMaxBytesPerSender - (2u << 20));
  EXPECT_TRUE(queue.GetOneMsgBySymbol("wang's request", 7));
  EXPECT_TRUE(queue.GetOneMsgBySymbol(invitation(19), 46));
}

TEST(MsgBoxManageTest, HammeredFromThreeThreadsNothingIsLostOrDoubled) {
  constexpr int kPerThread = 3000;
  const char* const kSymbols[] = {"s?1", "s?2", "s?3"};
  const char* const kKinds[] = {"2", "52"};

  MsgBoxManage queue(nullptr);
  ASSERT_NE(queue.MsgCreateDastrum(), nullptr);
  queue.DisplayMsgBox(true);

  std::atomic<int> running{2};
  auto produce = [&](int thread) {
    for (int seq = 0; seq < kPerThread; ++seq) {
      ChatMsg msg = Msg(kKinds[seq % 2], "");
      msg.senderId.Format("%d", thread);
      msg.message.Format("%d", seq);
      const char* symbol = kSymbols[seq % 3];
      queue.CreateMsgBox(symbol, msg, seq % 5 != 0);
      if (LockedMsgItem item = queue.GetOneMsgBySymbol(symbol, msg.kind == "2" ? 2 : 52)) {
        item->messages.back()->autoReply = true;
      }
    }
    running.fetch_sub(1);
  };
  std::thread first(produce, 1);
  std::thread second(produce, 2);

  // Per thread, per item: the sequence numbers in the order opened.
  std::map<std::pair<std::string, std::string>, std::vector<int>> seen;
  auto open = [&](const MsgItemInfo& item) {
    for (const auto& msg : item.messages) {
      seen[{msg->senderId.GetString(), std::string(item.symbol) + "/" + std::to_string(item.kind)}]
          .push_back(std::stoi(msg->message.GetString()));
    }
    std::this_thread::yield();  // the receive threads go on meanwhile
    queue.DelFromMsgQueue(item.symbol, item.kind);
  };
  for (int round = 0; running.load() > 0 || queue.HasNoReadData(); ++round) {
    if (round % 2 == 0) {
      if (auto item = queue.GetAMsg()) open(*item);
    } else {
      MsgBoxManage::ItemCopies items;
      queue.GetMsgBySymbol(kSymbols[round % 3], &items);
      for (const auto& item : items) open(*item);
    }
    PumpMessages();
  }
  first.join();
  second.join();

  int total = 0;
  for (const auto& [key, seqs] : seen) {
    EXPECT_TRUE(std::is_sorted(seqs.begin(), seqs.end())) << key.first << " " << key.second;
    EXPECT_EQ(std::set<int>(seqs.begin(), seqs.end()).size(), seqs.size()) << key.second;
    total += static_cast<int>(seqs.size());
  }
  EXPECT_EQ(total, 2 * kPerThread);
  EXPECT_EQ(seen.size(), 2u * 6u);

  PumpMessages();
  EXPECT_TRUE(queue.MsgCreateDastrum()->GetRows().empty());
  CRect rect;
  EXPECT_FALSE(queue.GetMsgRect(&rect));  // the emptied pop-up hid itself
}

}  // namespace
