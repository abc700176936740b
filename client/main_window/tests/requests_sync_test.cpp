// The main window's waiting requests against the test messaging server over
// real UDP: what each sends, on which link and to whom, which answer ends
// its wait and what the answer leaves in the caller's result; and the
// waits that end without their answer (late, silent, another code,
// nothing sent).
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

#include "client/main_window/tests/requests_fixture.h"

namespace requests_test {
namespace {

enum class Link { kMain, kSecond };
enum class Kind { kTexts, kRows, kNone };

struct WaitingCase {
  const char* name;
  UINT message;
  WORD code;          // what goes out
  WORD answer;        // what the server answers
  Link link;
  LONG receiverId;    // the header's receiver id
  Kind result;        // what lParam points to
  std::vector<std::string> expected;  // the caller's texts afterwards
  bool disables = true;               // the application is disabled during the wait
};

// Test names and failure messages show the case by its name.
void PrintTo(const WaitingCase& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kRow = {"a", "b"};

std::vector<WaitingCase> WaitingCases() {
  const std::vector<std::string> none;
  const std::vector<std::string> first = {"a"};
  const std::vector<std::string> rowText = {"a" + Sep() + "b" + Sep()};  // a search's row: one text
  return {
      {"PartnerRemark", WM_PARTNER_REMARK, 2419, 2420, Link::kMain, -1, Kind::kTexts, kRow},
      {"PartnerPrimaryContact", WM_PARTNER_PRIMARY_CONTACT, 2417, 2418, Link::kMain, -1, Kind::kTexts, kRow},
      {"PartnerMove", WM_PARTNER_MOVE, 2415, 2416, Link::kMain, -1, Kind::kTexts, kRow},
      {"FriendRemark", WM_FRIEND_REMARK, 2380, 2380, Link::kMain, 0, Kind::kTexts, kRow},
      {"FriendRenameGroup", WM_FRIEND_RENAME_GROUP, 2378, 2378, Link::kMain, 0, Kind::kTexts, kRow},
      {"FriendMove", WM_FRIEND_MOVE, 2379, 2379, Link::kMain, 0, Kind::kTexts, kRow},
      {"FriendDelGroup", WM_FRIEND_DEL_GROUP, 2381, 2381, Link::kMain, 0, Kind::kTexts, kRow},
      {"FriendAddGroup", WM_FRIEND_ADD_GROUP, 2383, 2383, Link::kMain, 0, Kind::kTexts, kRow},
      {"SyncReq15", WM_SYNC_REQ_15, 15, 15, Link::kMain, 0, Kind::kTexts, kRow},
      {"SyncReq2129", WM_SYNC_REQ_2129, 2129, 2129, Link::kMain, 0, Kind::kTexts, kRow},
      {"SyncReq2130", WM_SYNC_REQ_2130, 2130, 2130, Link::kMain, 0, Kind::kTexts, kRow},
      {"SyncReq2131", WM_SYNC_REQ_2131, 2131, 2131, Link::kMain, 0, Kind::kTexts, kRow},
      {"SyncReq2132", WM_SYNC_REQ_2132, 2132, 2132, Link::kMain, 0, Kind::kTexts, kRow},
      {"SyncReq2133", WM_SYNC_REQ_2133, 2133, 2133, Link::kMain, 0, Kind::kTexts, kRow},
      {"SyncReq2134", WM_SYNC_REQ_2134, 2134, 2134, Link::kMain, 0, Kind::kTexts, kRow},
      {"SyncReq2135", WM_SYNC_REQ_2135, 2135, 2135, Link::kMain, 0, Kind::kTexts, kRow},
      {"SyncReq2323", WM_SYNC_REQ_2323, 2323, 2323, Link::kMain, 0, Kind::kTexts, kRow},
      {"SyncReq2324", WM_SYNC_REQ_2324, 2324, 2324, Link::kMain, 0, Kind::kTexts, kRow},
      {"SyncReq2325", WM_SYNC_REQ_2325, 2325, 2325, Link::kMain, 0, Kind::kTexts, kRow},
      {"ContactReq2410", WM_CONTACT_REQ_2410, 2410, 2411, Link::kMain, -1, Kind::kTexts, none},
      {"ContactReq2408", WM_CONTACT_REQ_2408, 2408, 2409, Link::kMain, -1, Kind::kTexts, none},
      {"ContactReq2401", WM_CONTACT_REQ_2401, 2401, 2402, Link::kMain, -1, Kind::kTexts, none},
      {"PartnerRenameGroup", WM_PARTNER_RENAME_GROUP, 2395, 2396, Link::kMain, -1, Kind::kTexts, first},
      {"PartnerDelGroup", WM_PARTNER_DEL_GROUP, 2392, 2394, Link::kMain, -1, Kind::kTexts, first},
      {"PartnerAddGroup", WM_PARTNER_ADD_GROUP, 2391, 2393, Link::kMain, -1, Kind::kTexts, first},
      {"PersonSearch", WM_PERSON_SEARCH, 48, 51, Link::kSecond, -1, Kind::kTexts, rowText},
      {"GroupSearch", WM_GROUP_SEARCH, 48, 51, Link::kSecond, -1, Kind::kTexts, none},
      {"SecQuery2122", WM_SEC_QUERY_2122, 2122, 2123, Link::kSecond, -1, Kind::kRows, kRow},
      {"TopicStart", WM_TOPIC_START, 2451, 2451, Link::kMain, -1, Kind::kTexts, kRow},
  };
}

class WaitingRequestTest : public RequestsFixture,
                           public ::testing::WithParamInterface<WaitingCase> {};

// Each request goes out with its code, the caller's text, the signed-in
// user as sender and its receiver, on its link; its own answer ends the
// wait with 0 and leaves what the answer carried in the caller's result;
// the application is disabled for the wait and enabled again after it.
TEST_P(WaitingRequestTest, SendsItsRequestAndTakesItsAnswer) {
  const WaitingCase& c = GetParam();
  Reply answer(c.answer, c.answer == 51 ? SearchAnswer(Table(kRow)) : Table(kRow));
  if (c.answer == 2451) {  // the own request's answer comes from the own account
    answer.fromAccount = kAccount;
    answer.fromUserId = user_id::ToHeader(kUserId);
  }
  server_.Script().Answer(c.code, {answer});

  CString text = G("请求文本");
  ResultTexts texts;
  ResultRows rows;
  LPARAM result = c.result == Kind::kRows ? reinterpret_cast<LPARAM>(&rows)
                                          : reinterpret_cast<LPARAM>(&texts);
  EXPECT_EQ(Send(c.message, reinterpret_cast<WPARAM>(&text), result), 0);

  ReceivedPacket sent;
  ASSERT_TRUE(server_.WaitForPacket(c.code, kWait, &sent));
  EXPECT_EQ(sent.link, c.link == Link::kMain ? main_number_ : second_number_);
  EXPECT_EQ(sent.body, std::string(text.GetString()));
  EXPECT_EQ(sent.fromAccount, kAccount);
  EXPECT_EQ(sent.fromUserId, 77);
  EXPECT_EQ(sent.param, -1);
  EXPECT_EQ(sent.toAccount, "");
  EXPECT_EQ(sent.toUserId, c.receiverId);

  std::vector<std::string> got;
  if (c.result == Kind::kRows) {
    ASSERT_EQ(rows.size(), 1u);
    for (const CString& field : rows[0]) got.push_back(field.GetString());
  } else {
    for (const CString& field : texts) got.push_back(field.GetString());
  }
  EXPECT_EQ(got, c.expected);
  EXPECT_EQ(TakeAsked().enable, (std::vector<std::string>{"0", "1"}));
}

INSTANTIATE_TEST_SUITE_P(Requests, WaitingRequestTest, ::testing::ValuesIn(WaitingCases()),
                         [](const ::testing::TestParamInfo<WaitingCase>& info) {
                           return std::string(info.param.name);
                         });

using SyncRequestTest = RequestsFixture;

// An answer that comes after the time-out: -1, the caller's list stays
// empty, and the late answer, when it is handed over, fills nothing.
TEST_F(SyncRequestTest, ALateAnswerFillsNothing) {
  SetWaits(200);
  server_.Script().Answer(2380, {Reply(2380, Table({"late"}), 1500)});
  CString text = "1";
  ResultTexts result;
  EXPECT_EQ(Send(WM_FRIEND_REMARK, reinterpret_cast<WPARAM>(&text), reinterpret_cast<LPARAM>(&result)), -1);
  EXPECT_TRUE(result.empty());
  EXPECT_EQ(TakeAsked().enable, (std::vector<std::string>{"0", "1"}));

  Handed late;
  ASSERT_TRUE(answers_->WaitForCode(2380, &late));
  EXPECT_FALSE(late.accepted);
  EXPECT_TRUE(result.empty());

  // It left nothing behind that could end the next request of its kind.
  server_.Script().Silence(2380);
  EXPECT_EQ(Send(WM_FRIEND_REMARK, reinterpret_cast<WPARAM>(&text), reinterpret_cast<LPARAM>(&result)), -1);
  EXPECT_TRUE(result.empty());
}

// No answer at all: -1 after the wait, the application enabled again; the
// requests that tell the user of a time-out show their message then.
TEST_F(SyncRequestTest, ASilentServerEndsTheWaitByItsTimeOut) {
  SetWaits(200);
  struct Case {
    UINT message;
    WORD code;
    const char* box;  // null: none
  };
  const Case cases[] = {
      {WM_PARTNER_PRIMARY_CONTACT, 2417, nullptr},
      {WM_PARTNER_ADD_GROUP, 2391, "添加分组失败"},
      {WM_PARTNER_DEL_GROUP, 2392, "删除分组失败"},
      {WM_PARTNER_RENAME_GROUP, 2395, "修改备注名称失败"},
      {WM_PERSON_SEARCH, 48, "搜索失败"},
  };
  for (const Case& c : cases) {
    CString text = "x";
    ResultTexts result;
    EXPECT_EQ(Send(c.message, reinterpret_cast<WPARAM>(&text), reinterpret_cast<LPARAM>(&result)), -1) << c.code;
    EXPECT_TRUE(result.empty());
    const Asked asked = TakeAsked();
    EXPECT_EQ(asked.enable, (std::vector<std::string>{"0", "1"})) << c.code;
    EXPECT_EQ(asked.boxes, c.box != nullptr ? std::vector<std::string>{c.box} : std::vector<std::string>{}) << c.code;
  }
  EXPECT_TRUE(server_.WaitForPacket(2417, kWait));
}

// A link that hands the answer over before the sender has begun to wait.
class AnswerFirstLink : public IServerLink {
 public:
  AnswerFirstLink(IServerLink& link, AnswerThread& answers, WORD answer)
      : link_(link), answers_(answers), answer_(answer) {}
  void SetNotifyThread(CWinThread* thread) override { link_.SetNotifyThread(thread); }
  bool Connect(const char* host, WORD port) override { return link_.Connect(host, port); }
  int Send(const char* data, int len) override {
    int sent = link_.Send(data, len);
    answered_ = answers_.WaitForCode(answer_);
    return sent;
  }
  void Close() override { link_.Close(); }
  bool answered_ = false;

 private:
  IServerLink& link_;
  AnswerThread& answers_;
  WORD answer_;
};

TEST_F(SyncRequestTest, AnAnswerBeforeTheWaitStillEndsIt) {
  server_.Script().Answer(2419, {Reply(2420, Table({"early"}))});
  AnswerFirstLink link(main_link_, *answers_, 2420);
  wnd_->SetMainClient(&link);
  CString text = "x";
  ResultTexts result;
  EXPECT_EQ(Send(WM_PARTNER_REMARK, reinterpret_cast<WPARAM>(&text), reinterpret_cast<LPARAM>(&result)), 0);
  EXPECT_TRUE(link.answered_);
  EXPECT_EQ(result, (ResultTexts{"early"}));
}

// While a request waits, another request's late answer and a push arrive;
// the receiving thread sends the main window a message on the push (as the
// dispatcher does for chat messages). Neither ends the wait; the message is
// handled during the wait; the request's own answer ends it.
TEST_F(SyncRequestTest, OnlyItsOwnAnswerEndsTheWait) {
  server_.Script().Answer(2380, {Reply(2381, Table({"other"})), Reply(87, "push"),
                                 Reply(2380, Table({"own"}), 400)});
  const UINT kPing = WM_USER + 990;
  std::atomic<DWORD> handled_on{0};
  wnd_->OnMessage(kPing, [&](WPARAM, LPARAM) -> LRESULT {
    handled_on = ::GetCurrentThreadId();
    return 0;
  });
  const HWND hwnd = wnd_->m_hWnd;
  answers_->OnCode(87, [hwnd, kPing] { ::SendMessage(hwnd, kPing, 0, 0); });

  CString text = "1";
  ResultTexts result;
  EXPECT_EQ(Send(WM_FRIEND_REMARK, reinterpret_cast<WPARAM>(&text), reinterpret_cast<LPARAM>(&result)), 0);
  EXPECT_EQ(result, (ResultTexts{"own"}));
  EXPECT_EQ(handled_on.load(), ::GetCurrentThreadId());
  Handed other;
  ASSERT_TRUE(answers_->WaitForCode(2381, &other));
  EXPECT_FALSE(other.accepted);
}

// The friend request (2397) is also answered by 2399; its own echo from
// another account is someone else's request and does not count.
TEST_F(SyncRequestTest, TheFriendRequestTakesTheAcknowledgement) {
  Reply foreign(2397, "from someone");
  foreign.fromAccount = "90000001#1000";
  foreign.fromUserId = 5;
  server_.Script().Answer(2397, {foreign, Reply(2399, "", 200)});
  CString text = "req";
  ResultTexts result = {"stale"};
  EXPECT_EQ(wnd_->SendSyncRequest(2397, &text, -1, "", &result), 0);
  EXPECT_EQ(result, (ResultTexts{"1"}));
}

// Requests that cannot go out end at once with -1, send nothing and leave
// the application alone; the boxes of the null-text rows are shown.
TEST_F(SyncRequestTest, WhatCannotBeSentIsRefused) {
  CString text = "t";
  ResultTexts texts;
  ResultRows rows;
  const WPARAM w = reinterpret_cast<WPARAM>(&text);
  const LPARAM l = reinterpret_cast<LPARAM>(&texts);

  // Null inputs.
  EXPECT_EQ(Send(WM_FRIEND_REMARK, w, 0), -1);
  EXPECT_EQ(Send(WM_SYNC_REQ_2133, w, 0), -1);
  EXPECT_EQ(Send(WM_FRIEND_REMARK, 0, l), -1);
  EXPECT_EQ(Send(WM_PARTNER_MOVE, 0, l), -1);
  EXPECT_EQ(Send(WM_CONTACT_REQ_2410, 0, l), -1);
  EXPECT_EQ(Send(WM_TOPIC_START, 0, l), -1);
  EXPECT_EQ(Send(WM_GROUP_SEARCH, w, 0), -1);
  EXPECT_EQ(Send(WM_SEC_QUERY_2122, w, 0), -1);
  EXPECT_EQ(wnd_->SendSyncRequest(2380, nullptr, 0, "", &texts), -1);
  EXPECT_EQ(Send(WM_PARTNER_ADD_GROUP, 0, l), -1);
  EXPECT_EQ(Send(WM_PARTNER_DEL_GROUP, 0, l), -1);
  EXPECT_EQ(Send(WM_PARTNER_RENAME_GROUP, 0, l), -1);
  EXPECT_EQ(Send(WM_PERSON_SEARCH, 0, l), -1);
  EXPECT_EQ(TakeAsked().boxes, std::vector<std::string>{});

  // Without a main link.
  wnd_->SetMainClient(nullptr);
  EXPECT_EQ(Send(WM_FRIEND_REMARK, w, l), -1);
  EXPECT_EQ(Send(WM_SYNC_REQ_2133, w, l), -1);
  EXPECT_EQ(Send(WM_PARTNER_REMARK, w, l), -1);
  EXPECT_EQ(Send(WM_CONTACT_REQ_2401, w, l), -1);
  EXPECT_EQ(Send(WM_TOPIC_START, w, l), -1);
  EXPECT_EQ(Send(WM_LOAD_ORG_MANAGE_DATA, 0, 0), -1);
  EXPECT_EQ(Send(WM_MEETING_USERS, 1, 0), -1);
  EXPECT_EQ(wnd_->AddToAddressBook("1", 0), -1);
  EXPECT_FALSE(wnd_->LoadDealInfo());

  // A link that is not connected takes nothing.
  VrtClient closed;
  wnd_->SetMainClient(&closed);
  EXPECT_EQ(Send(WM_FRIEND_REMARK, w, l), -1);
  EXPECT_EQ(Send(WM_PARTNER_ADD_GROUP, w, l), -1);

  Asked asked = TakeAsked();
  EXPECT_TRUE(asked.enable.empty());
  EXPECT_TRUE(asked.boxes.empty());
  EXPECT_TRUE(texts.empty());

  // Nothing reached the server: the next packet on the main link is the
  // first it gets there.
  wnd_->SetMainClient(&main_link_);
  CString marker = "marker";
  EXPECT_EQ(Send(WM_SEND_2487, reinterpret_cast<WPARAM>(&marker), 0), 0);
  ASSERT_TRUE(server_.WaitForPacket(2487, kWait));
  EXPECT_EQ(server_.Received(main_number_).size(), 1u);
}

// The meeting-members request: body the type, no disabled application; a
// time-out tells the requester of that type, not the other one.
TEST_F(SyncRequestTest, MeetingMembersTellTheRequesterOfTheirType) {
  CWnd one;
  CWnd two;
  ASSERT_TRUE(one.CreateEx(0, "STATIC", "", 0, 0, 0, 10, 10, nullptr, 0));
  ASSERT_TRUE(two.CreateEx(0, "STATIC", "", 0, 0, 0, 10, 10, nullptr, 0));
  server_.Script().Answer(2509, [](const ReceivedPacket& p) {
    return p.body == "1" ? std::vector<Reply>{Reply(2509, "members")} : std::vector<Reply>{};
  });

  EXPECT_EQ(Send(WM_MEETING_USERS, 1, reinterpret_cast<LPARAM>(one.m_hWnd)), 0);
  SetWaits(200);
  EXPECT_EQ(Send(WM_MEETING_USERS, 2, reinterpret_cast<LPARAM>(two.m_hWnd)), -1);
  EXPECT_TRUE(TakeAsked().enable.empty());

  MSG msg;
  EXPECT_FALSE(::PeekMessage(&msg, one.m_hWnd, WM_MEETING_USERS, WM_MEETING_USERS, PM_REMOVE));
  ASSERT_TRUE(::PeekMessage(&msg, two.m_hWnd, WM_MEETING_USERS, WM_MEETING_USERS, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 0u);
  EXPECT_EQ(msg.lParam, 0);
  const std::vector<ReceivedPacket> sent = server_.Received(main_number_);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].body, "1");
  EXPECT_EQ(sent[1].body, "2");
  one.DestroyWindow();
  two.DestroyWindow();
}

// The address book (2503 -> 2504) and the deal rows (2475 -> 2476).
TEST_F(SyncRequestTest, AddressBookAndDealRows) {
  server_.Script().Answer(2503, {Reply(2504, "groups")});
  EXPECT_EQ(wnd_->AddToAddressBook("123", 1), 0);
  ReceivedPacket sent;
  ASSERT_TRUE(server_.WaitForPacket(2503, kWait, &sent));
  EXPECT_EQ(sent.body, "1");

  server_.Script().Answer(2475, {Reply(2476, "rows")});
  EXPECT_TRUE(wnd_->LoadDealInfo());
  EXPECT_EQ(TakeAsked().enable, (std::vector<std::string>{"0", "1", "0", "1"}));

  // Silent: the boxes, and -1 / false.
  SetWaits(200);
  server_.Script().Silence(2503);
  server_.Script().Silence(2475);
  EXPECT_EQ(wnd_->AddToAddressBook("123", 1), -1);
  EXPECT_FALSE(wnd_->LoadDealInfo());
  EXPECT_EQ(TakeAsked().boxes, (std::vector<std::string>{"获取通讯录超时！", "获取信息失败!"}));

  // Rows already there: nothing is sent.
  auto* row = new CString[3]{"a", "b", "c"};
  g_DealInfoRows.push_back(row);
  EXPECT_TRUE(wnd_->LoadDealInfo());
  g_DealInfoRows.clear();
  delete[] row;
  std::vector<ReceivedPacket> all = server_.Received(main_number_);
  int deals = 0;
  for (const ReceivedPacket& p : all) deals += p.command == 2475 ? 1 : 0;
  EXPECT_EQ(deals, 2);
}

// The organisation-management data: 2167 with "1"; the wait ends when the
// form's four events are set; without a form -1 after sending.
TEST_F(SyncRequestTest, OrganisationDataWaitsForTheFormsFourAnswers) {
  EXPECT_EQ(Send(WM_LOAD_ORG_MANAGE_DATA, 0, 0), -1);
  ReceivedPacket sent;
  ASSERT_TRUE(server_.WaitForPacket(2167, kWait, &sent));
  EXPECT_EQ(sent.body, "1");

  ManageMainForm form;
  answers_->SetForm(&form);
  wnd_->SetOrgManageForm(&form);
  server_.Script().Answer(2167, {Reply(2168, "d"), Reply(2169, "m"), Reply(2170, "p"),
                                 Reply(2434, "s", 100)});
  EXPECT_EQ(Send(WM_LOAD_ORG_MANAGE_DATA, 0, 0), 0);
  EXPECT_TRUE(TakeAsked().enable.empty());
  wnd_->SetOrgManageForm(nullptr);
  answers_->SetForm(nullptr);
}

}  // namespace
}  // namespace requests_test
