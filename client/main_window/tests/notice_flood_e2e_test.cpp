// A colleague's flood of meeting invitations against a client in no
// meeting: 张伟 (employee 1) signs in and the real main window runs in this
// process; 李娜 (employee 3), on a link of her own, invites him through the
// test messaging server to more new meetings than his notices keep, the
// last of them of 60 KB each. Each one becomes a notice with its
// invitation attached, and goes again with the meeting once the book of
// standing forgets it to make room for her newer ones: what the notices
// keep of her flood is a few of her newest meetings, within the queue's
// and the attachments' bounds, and the newest invitation still opens
// whole.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/main_window/main_wnd.h"
#include "client/main_window/media_signals.h"
#include "client/main_window/tests/signed_in_fixture.h"
#include "client/session/vrt_client.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "protocol/command_codes.h"
#include "protocol/reply_table.h"
#include "testing/messaging_server/tests/packet_collector.h"

namespace notice_flood_test {

constexpr char kAccount[] = "80001#1000";
constexpr LONG kZhang = 1001;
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
    if (i % 50 == 49) ASSERT_TRUE(PumpUntil([&] { return Queued(i); }, signed_in_test::kPeerSignInWait)) << i;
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

}  // namespace notice_flood_test
