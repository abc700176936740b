// A colleague's flood of meeting invitations against a client in no
// meeting: 张伟 (employee 1) signs in and the real main window runs in this
// process; 李娜 (employee 3), on a link of her own, invites him through the
// test messaging server to more new meetings than his notices keep, the
// last of them of 60 KB each. Each one becomes a notice with its
// invitation attached, and goes again with the meeting once the book of
// standing forgets it to make room for her newer ones: what the notices
// keep of her flood is a few of her newest meetings, within the queue's
// and the attachments' bounds, and the newest invitation still opens
// whole. A colleague's flood of friend requests leaves another person's
// request to be opened and answered, and others' meetings someone is in
// leave an unanswered invitation in place.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/main_window/main_wnd.h"
#include "client/main_window/media_signals.h"
#include "client/main_window/tests/signed_in_fixture.h"
#include "client/session/vrt_client.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "outside/Yarrick/chat_text.h"
#include "platform/ui/ui.h"
#include "platform/ui/winuser_ext.h"
#include "protocol/command_codes.h"
#include "protocol/reply_table.h"
#include "testing/messaging_server/tests/packet_collector.h"

namespace notice_flood_test {

constexpr char kAccount[] = "80001#1000";
constexpr LONG kZhang = 1001;
constexpr LONG kWang = 1002;
constexpr LONG kLi = 1003;
constexpr int kMeetingKind = 64;
// In all, more than the notice queue keeps in items; the last kLarge of
// 60 KB, more than the attachments keep in bytes.
constexpr int kAll = static_cast<int>(MsgBoxManage::kMaxItems) + 60;
constexpr int kLarge = 300;
constexpr size_t kLargeBytes = 60 * 1024;

std::string Key(LONG id) { return std::string(kAccount) + "?" + std::to_string(id); }
std::string Fields(std::initializer_list<std::string> fields) {
  std::string text;
  for (const std::string& field : fields) text += field + kFieldSeparator;
  return text;
}
std::string MeetingKey(int i) { return std::to_string(700000 + i); }
// An invitation to a new video meeting (voice flag 0) as 李娜's media
// component words it, its eighth field (the component's own) padded to
// `padding` bytes.
std::string Invitation(int i, size_t padding) {
  return Fields({MeetingKey(i), "9000", "1", "0", "", "127.0.0.1", "9001", std::string(padding, 'p'), "0",
                 Key(kLi) + "?host", Key(kZhang) + "?member?1?-1"});
}

class NoticeFloodTest : public signed_in_test::SignedInTest<CMainWnd> {
 protected:
  void SetUp() override {
    SignedInTest::SetUp();
    ASSERT_TRUE(SignIn());
    li_.SetNotifyThread(&liGot_);
    ASSERT_TRUE(li_.Connect("127.0.0.1", server_.Port()));
    SendPacket(li_, protocol::MSG_USER_LOGIN, Fields({kAccount, "3", "demo", "1"}), kAccount);
    ASSERT_TRUE(liGot_.WaitForCode(protocol::MSG_USER_RECENTCONTACTLIST, 0, nullptr));
  }
  void TearDown() override {
    li_.Close();
    SignedInTest::TearDown();
  }
  // Employee `number` of the demo company may sign in (password "demo").
  void AllowSignIn(int number) {
    state_->ChangeData([number](companydata::CompanyData& data) {
      const std::string employee = std::to_string(number);
      for (companydata::Account& account : data.accounts) {
        if (account.employeeNo != employee) continue;
        account.answer = "ok";
        return;
      }
      companydata::Account account;
      account.boss = "80001";
      account.suffix = "#1000";
      account.employeeNo = employee;
      account.password = "demo";
      account.answer = "ok";
      data.accounts.push_back(account);
    });
  }
  // A link of employee `number`, signed in.
  void SignInLink(int number, VrtClient& link, PacketCollector& got) {
    AllowSignIn(number);
    link.SetNotifyThread(&got);
    ASSERT_TRUE(link.Connect("127.0.0.1", server_.Port()));
    SendPacket(link, protocol::MSG_USER_LOGIN, Fields({kAccount, std::to_string(number), "demo", "1"}), kAccount);
    ASSERT_TRUE(got.WaitForCode(protocol::MSG_USER_RECENTCONTACTLIST, 0, nullptr));
  }
  // Once the link has the server's answer to a request sent after what it
  // sent before, the server has passed that on.
  static void RoundTrip(VrtClient& link, PacketCollector& got) {
    const size_t from = got.Count();
    SendPacket(link, protocol::MSG_USER_SERVERLOOKUP, kAccount, "", -1);
    ASSERT_TRUE(got.WaitForCode(protocol::MSG_USER_SERVERLOOKUP, from, nullptr));
  }
  bool Queued(int i) {
    return static_cast<bool>(wnd_->GetMsgBoxManage()->GetOneMsgBySymbol(MeetingKey(i).c_str(), kMeetingKind));
  }

  VrtClient li_;
  PacketCollector liGot_;
};

TEST_F(NoticeFloodTest, WhatTheNoticesKeepOfAFloodIsBoundedInItemsAndBytes) {
  MsgBoxManage& queue = *wnd_->GetMsgBoxManage();
  const size_t itemsBefore = queue.ItemCount();
  const size_t bytesBefore = wnd_->Attachments().Bytes();
  const auto padding = [](int i) { return i >= kAll - kLarge ? kLargeBytes : 8; };
  for (int i = 0; i < kAll; ++i) {
    ASSERT_TRUE(SendPacket(li_, protocol::MSG_USER_MEETINGINVITE, Invitation(i, padding(i)), kAccount, kLi));
    // What the server has passed on keeps the link's queue short.
    if (i % 50 == 49) {
      ASSERT_TRUE(PumpUntil([&] { return Queued(i); }, signed_in_test::kPeerSignInWait)) << i;
    }
  }
  // The client handles its packets in order: once the last is a notice,
  // every one before it has been handled.
  ASSERT_TRUE(PumpUntil([&] { return Queued(kAll - 1); }, signed_in_test::kPeerSignInWait));

  const size_t kept = MediaSignals::kPerSender;
  EXPECT_LE(queue.ItemCount(), itemsBefore + kept);
  EXPECT_LE(queue.ItemCount(), MsgBoxManage::kMaxItems);
  EXPECT_LE(queue.HeldBytes(), MsgBoxManage::kMaxBytes);
  EXPECT_LE(wnd_->Attachments().Bytes(), bytesBefore + kept * (sizeof(CString) + kLargeBytes + 256));
  EXPECT_FALSE(Queued(0));
  EXPECT_FALSE(Queued(kAll - 1 - static_cast<int>(kept)));
  EXPECT_TRUE(Queued(kAll - static_cast<int>(kept)));
  // The newest invitation is attached whole.
  LockedMsgItem item = queue.GetOneMsgBySymbol(MeetingKey(kAll - 1).c_str(), kMeetingKind);
  ASSERT_TRUE(item);
  ASSERT_FALSE(item->messages.empty());
  const std::shared_ptr<CString> invitation = wnd_->Attachments().Take<CString>(item->messages.back()->extra);
  ASSERT_NE(invitation, nullptr);
  EXPECT_TRUE(invitation->str() == Invitation(kAll - 1, kLargeBytes));
}

// 王芳 asks 张伟 as a friend; then 杨磊 sends him 1,000 friend requests
// through the test messaging server, each with a category of its own (so
// each is a request text of its own), and a chat text after them. His
// newer request takes the place of his older one, and his push out
// nobody's: 张伟 finds 王芳's request and one of 杨磊's, opens 王芳's with
// the tray's hot key and refuses it, and the refusal reaches 王芳; refusing
// 杨磊's sends him one refusal. (Neither is 张伟's friend yet.)
TEST_F(NoticeFloodTest, OneColleaguesFloodOfFriendRequestsLeavesAnothersToBeAnswered) {
  constexpr int kRequests = 1000;
  MsgBoxManage& queue = *wnd_->GetMsgBoxManage();
  // What waited from the sign-in is out of the way.
  while (std::unique_ptr<define_by_wmk::MsgItemInfo> item = queue.GetAMsg()) {
    queue.DelFromMsgQueue(item->symbol, item->kind);
  }
  PacketCollector wangGot;
  VrtClient wang;
  SignInLink(2, wang, wangGot);
  constexpr LONG kYang = 1006;
  PacketCollector yangGot;
  VrtClient yang;
  SignInLink(6, yang, yangGot);
  // Without a verification message: flag, category, same edition, the
  // asked user's name, then the asker's facts (the server's directory
  // gives its own).
  const auto request = [](int category, const char* name) {
    return Fields({"0", std::to_string(category), "1", "zhang", name, "1", "demo", "demo", "2", "1", ""});
  };
  ASSERT_TRUE(SendPacket(wang, protocol::MSG_USER_FRIENDREQUEST, request(1, "wang"), kAccount, kWang, kAccount,
                         kZhang));
  ASSERT_TRUE(PumpUntil([&] { return queue.ItemCount() == 1; }, signed_in_test::kPeerSignInWait));

  testing::internal::CaptureStderr();
  for (int i = 0; i < kRequests; ++i) {
    ASSERT_TRUE(SendPacket(yang, protocol::MSG_USER_FRIENDREQUEST, request(5000 + i, "yang"), kAccount, kYang,
                           kAccount, kZhang));
    // What the server has answered keeps the link's queue short.
    if (i % 100 == 99) RoundTrip(yang, yangGot);
  }
  // The client takes its packets in order: once his chat text is a
  // notice, every request before it has been taken.
  define_by_wmk::ChatMsg chat;
  chat.time = "2026-01-06 09:30:00";
  chat.message = "0hello";
  ASSERT_TRUE(SendPacket(yang, protocol::MSG_USER_CHATMSG, yarrick::BuildChatMsgText(chat).str(), kAccount, kYang,
                         kAccount, kZhang));
  const bool chatQueued = PumpUntil([&] { return static_cast<bool>(queue.GetOneMsgBySymbol(Key(kYang).c_str(), 2)); },
                                    signed_in_test::kPeerSignInWait);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(chatQueued) << log.substr(0, 4000);
  EXPECT_EQ(queue.ItemCount(), 3u);  // 王芳's request, 杨磊's newest, his chat text
  EXPECT_EQ(log.find("notices: the unread notice of kind 7"), std::string::npos) << log.substr(0, 4000);

  // The oldest unread notice opens first: 王芳's. Then 杨磊's.
  platform::ui::SetMessageBoxAnswerer([](const platform::ui::MessageBoxRequest&) { return 2; });
  std::pair<UINT, UINT> fetch;
  ASSERT_TRUE(platform::ui::GetRegisteredHotKey(wnd_->GetSafeHwnd(), 0, &fetch));
  // Refusals each link got, counted while the window works.
  const auto refusals = [](PacketCollector& got) {
    size_t count = 0;
    for (const CollectedPacket& packet : got.Got()) count += packet.code == protocol::MSG_USER_FRIENDREFUSE;
    return count;
  };
  ASSERT_TRUE(platform::ui::PressHotKey(fetch.first, fetch.second));
  EXPECT_TRUE(PumpUntil([&] { return refusals(wangGot) == 1; }));
  EXPECT_EQ(queue.ItemCount(), 2u);
  ASSERT_TRUE(platform::ui::PressHotKey(fetch.first, fetch.second));
  EXPECT_TRUE(PumpUntil([&] { return refusals(yangGot) == 1; }));
  EXPECT_EQ(queue.ItemCount(), 1u);
  platform::ui::SetMessageBoxAnswerer(nullptr);
  EXPECT_EQ(refusals(wangGot), 1u);
  EXPECT_EQ(refusals(yangGot), 1u);
  wang.Close();
  yang.Close();
}

// 李娜 invites 张伟 to meeting 8001, and he does not answer yet. Eight
// colleagues then invite him to eight meetings each, and a ninth, invited
// to each of them, is in its room (2312) at once, which the server passes
// on to the members. The meetings of others someone is in are not held by
// 张伟's book: her meeting, the one invitation he has still to answer, is
// not forgotten to make room for them, its notice stays, and her end of it
// is taken: its notice says the meeting is over.
TEST_F(NoticeFloodTest, OthersMeetingsSomeoneIsInDoNotCrowdOutAnUnansweredInvitation) {
  // 王芳, 刘强, 陈静, 杨磊, 黄涛, 周洋, 吴丽, 徐军 (赵敏 has left), and 孙艳.
  constexpr int kColleagues[] = {2, 4, 5, 6, 8, 9, 10, 11};
  constexpr int kMeetingsEach = 8;
  constexpr int kNinth = 12;
  // A video meeting's invitation (voice flag 0) as a media component
  // words it: its host, then its members.
  const auto meeting = [](const std::string& key, LONG host, const std::vector<LONG>& members) {
    std::string text = Fields({key, "9000", "1", "0", "", "127.0.0.1", "9001", "", "0", Key(host) + "?host"});
    for (LONG member : members) text += Key(member) + "?member?1?-1" + kFieldSeparator;
    return text;
  };
  ASSERT_TRUE(SendPacket(li_, protocol::MSG_USER_MEETINGINVITE, meeting("8001", kLi, {kZhang}), kAccount, kLi));
  ASSERT_TRUE(PumpUntil([&] { return static_cast<bool>(wnd_->GetMsgBoxManage()->GetOneMsgBySymbol("8001", 64)); },
                        signed_in_test::kPeerSignInWait));

  VrtClient ninth;
  PacketCollector ninthGot;
  SignInLink(kNinth, ninth, ninthGot);
  const LONG ninthId = 1000 + kNinth;
  testing::internal::CaptureStderr();
  for (int c = 0; c < 8; ++c) {
    const int number = kColleagues[c];
    const LONG id = 1000 + number;
    VrtClient colleague;
    PacketCollector got;
    SignInLink(number, colleague, got);
    for (int i = 0; i < kMeetingsEach; ++i) {
      const std::string key = std::to_string(9000 + c * 10 + i);
      ASSERT_TRUE(SendPacket(colleague, protocol::MSG_USER_MEETINGINVITE, meeting(key, id, {kZhang, ninthId}),
                             kAccount, id));
      RoundTrip(colleague, got);
      ASSERT_TRUE(SendPacket(ninth, protocol::MSG_USER_MEETINGREADY, Fields({key, "9000", "1", "", "", "", "", ""}),
                             kAccount, ninthId));
      RoundTrip(ninth, ninthGot);
    }
    colleague.Close();
  }
  ASSERT_TRUE(SendPacket(li_, protocol::MSG_USER_MEETINGCLOSE, Fields({"8001", "9000", "", "", "1", ""}), kAccount,
                         kLi));
  const bool ended = PumpUntil(
      [&] {
        LockedMsgItem item = wnd_->GetMsgBoxManage()->GetOneMsgBySymbol("8001", 64);
        return !item || (!item->messages.empty() && item->messages.back()->ended);
      },
      signed_in_test::kPeerSignInWait);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ended) << log;
  LockedMsgItem item = wnd_->GetMsgBoxManage()->GetOneMsgBySymbol("8001", 64);
  ASSERT_TRUE(item) << log;
  EXPECT_TRUE(item->messages.back()->ended);
  EXPECT_EQ(log.find("meeting 8001 forgotten"), std::string::npos) << log;
  ninth.Close();
}

}  // namespace notice_flood_test
