// A colleague's flood of meeting invitations against a client in no
// meeting: 张伟 (employee 1) signs in and the real main window runs in this
// process; 李娜 (employee 3), on a link of her own, invites him through the
// test messaging server to more new meetings than his notices keep, the
// first of them of 60 KB each. Each one becomes a notice with its
// invitation attached; what the notices keep stays within their bounds of
// items and of bytes, the oldest going first, and the newest invitation
// still opens whole.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/main_window/main_wnd.h"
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
// Invitations of 60 KB: more than the attachments keep in bytes.
constexpr int kLarge = 300;
// In all, more than the notice queue keeps in items.
constexpr int kAll = static_cast<int>(MsgBoxManage::kMaxItems) + 60;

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
  for (int i = 0; i < kAll; ++i) {
    ASSERT_TRUE(SendPacket(li_, protocol::MSG_USER_MEETINGINVITE, Invitation(i, i < kLarge ? 60 * 1024 : 8),
                           kAccount, kLi));
    // What the server has passed on keeps the link's queue short.
    if (i % 50 == 49) ASSERT_TRUE(PumpUntil([&] { return Queued(i); }, signed_in_test::kPeerSignInWait)) << i;
  }
  // The client handles its packets in order: once the last is a notice,
  // every one before it has been handled.
  ASSERT_TRUE(PumpUntil([&] { return Queued(kAll - 1); }, signed_in_test::kPeerSignInWait));

  MsgBoxManage& queue = *wnd_->GetMsgBoxManage();
  EXPECT_LE(queue.ItemCount(), MsgBoxManage::kMaxItems);
  EXPECT_LE(queue.HeldBytes(), MsgBoxManage::kMaxBytes);
  EXPECT_LE(wnd_->Attachments().Bytes(), NoticeAttachments::kMaxBytes);
  EXPECT_FALSE(Queued(0));
  // The newest large invitation is still attached whole.
  LockedMsgItem item = queue.GetOneMsgBySymbol(MeetingKey(kLarge - 1).c_str(), kMeetingKind);
  ASSERT_TRUE(item);
  ASSERT_FALSE(item->messages.empty());
  const std::shared_ptr<CString> invitation = wnd_->Attachments().Take<CString>(item->messages.back()->extra);
  ASSERT_NE(invitation, nullptr);
  EXPECT_TRUE(invitation->str() == Invitation(kLarge - 1, 60 * 1024));
}

}  // namespace notice_flood_test
