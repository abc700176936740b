// The demo company's business partners end to end: 张伟 signs in to the
// test messaging server serving the demo company, opens the 商务伙伴 page
// with its tab and each of the panel's tabs with a click, as a person does,
// and finds every kind of partner the demo holds: the company friend
// 东方物流 under 单位好友 with its contact persons, the supplier 新源材料
// and the customer 东方物流. A double click on a company opens its chat
// window, which names the company, its kind and, for a company friend, its
// primary contact, to whom its texts go. A trade text is taken only
// from a partner: under a company friend's number from a person bound to
// it, under any other number from a person of a company the store knows.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "client/main_window/tests/signed_in_fixture.h"
#include "client/panels/partners/business_friend_wnd.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "outside/Estrivel/base_estrivel.h"
#include "outside/Yarrick/chat_text.h"
#include "platform/ui/person.h"
#include "platform/ui/display_backend.h"
#include "testing/messaging_server/tests/packet_collector.h"

namespace partners_e2e {

using namespace protocol;
using startup_test::G;
using startup_test::Utf8;

class PartnersEndToEndTest : public signed_in_test::SignedInTest<> {
 protected:
  // The rows of a tab's list as the person reads them: "# " before a group.
  std::vector<std::string> Rows(int tab) {
    std::vector<std::string> rows;
    CBusFriendList& list = Panel().GetList(tab);
    for (int i = 0; i < list.GetCount(); ++i) {
      const define_by_wmk::ItemInfo* row = list.GetRow(i);
      rows.push_back((row->parent == nullptr ? "# " : "") + Utf8(row->caption.str()));
    }
    return rows;
  }
  CBusinessFriendWnd& Panel() { return *wnd_->Panels().PartnerPanel(); }
  // The pointer goes to the tab, and once the page tab's tooltip has gone
  // from over it, clicks.
  void ClickTab(int tab) {
    const CPoint at = Panel().GetTabRect(tab).CenterPoint();
    platform::ui::person::MoveTo(Panel().GetSafeHwnd(), at.x, at.y);
    const POINT screen = platform::ui::person::ScreenPoint(Panel().GetSafeHwnd(), at.x, at.y);
    EXPECT_TRUE(PumpUntil([&] { return platform::ui::detail::TopLevelAt(screen) == wnd_->GetSafeHwnd(); }));
    platform::ui::person::Click(Panel().GetSafeHwnd(), at.x, at.y);
  }
  // The person double-clicks the company's row of the tab; the chat window
  // that opens under the enterprise number and the tab's number: its
  // header's name and its card (label: value), or nothing.
  std::vector<std::string> OpenChat(int tab, const char* company, const char* key) {
    CBusFriendList& list = Panel().GetList(tab);
    int index = -1;
    for (int i = 0; i < list.GetCount() && index < 0; ++i)
      if (list.GetCompanyRow(i) != nullptr && Utf8(list.GetRow(i)->caption.str()) == company) index = i;
    if (index < 0) return {};
    CRect row;
    list.GetItemRect(index, &row);
    platform::ui::person::DoubleClick(list.GetSafeHwnd(), row.CenterPoint().x, row.top + 3);
    BaseEstrivel* chat = nullptr;
    PumpUntil([&] { return (chat = dynamic_cast<BaseEstrivel*>(g_ChatWindowMap.FindWnd(key))) != nullptr; });
    if (chat == nullptr) return {};
    std::vector<std::string> shown = {Utf8(chat->GetShownName().str())};
    for (const auto& [label, value] : chat->GetCardRows()) shown.push_back(Utf8((label + ": " + value).str()));
    return shown;
  }
  // A person or trade text's body as a client sends it (the default font).
  static std::string ChatText(const char* time, const char* text) {
    define_by_wmk::ChatMsg msg;
    msg.time = time;
    msg.message = G(text);
    return yarrick::BuildChatMsgText(msg).str();
  }
  void Picture(const std::string& name) {
    std::filesystem::create_directories(TARNEX_ARTEFACT_DIR);
    EXPECT_TRUE(startup_test::SaveSnapshot(wnd_->GetSafeHwnd(), std::string(TARNEX_ARTEFACT_DIR) + "/" + name));
  }
};

TEST_F(PartnersEndToEndTest, TheDemosPartnersShowInTheirTabs) {
  ASSERT_TRUE(SignIn("1"));
  CloseSystemMessages();
  ASSERT_NE(wnd_->Panels().PartnerPanel(), nullptr);
  ASSERT_TRUE(ShowPage(wnd_->Pages().partners));
  ASSERT_TRUE(PumpUntil([&] { return Panel().IsPartnerDataShown(); }));

  // 常用单位联系人: the company friend under its group, its two contact
  // persons bound to it (马超 is on line).
  EXPECT_EQ(Rows(CBusinessFriendWnd::kCompanyTab),
            (std::vector<std::string>{"# 单位好友", "东方物流", "# 物流伙伴"}));
  const std::vector<define_by_wmk::GroupListItem>& contacts = Panel().GetList(0).GetBindPersons("2");
  std::vector<std::string> names;
  for (const define_by_wmk::GroupListItem& contact : contacts) names.push_back(Utf8(contact.name.str()));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"朱红", "马超"}));
  EXPECT_EQ(Panel().GetOnlineCount("80002"), 1);
  Picture("partners_company_friends.png");
  EXPECT_EQ(OpenChat(CBusinessFriendWnd::kCompanyTab, "东方物流", "80002?0"),
            (std::vector<std::string>{"东方物流有限公司", "单位: 东方物流有限公司", "编号: 80002", "类别: 单位好友",
                                      "对象: 马超"}));

  ClickTab(CBusinessFriendWnd::kSupplierTab);
  ASSERT_EQ(Panel().GetCurrentTab(), CBusinessFriendWnd::kSupplierTab);
  EXPECT_EQ(Rows(CBusinessFriendWnd::kSupplierTab), (std::vector<std::string>{"# 原料供应商", "新源材料"}));
  Picture("partners_suppliers.png");
  EXPECT_EQ(OpenChat(CBusinessFriendWnd::kSupplierTab, "新源材料", "80003?1"),
            (std::vector<std::string>{"新源材料股份有限公司", "单位: 新源材料股份有限公司", "编号: 80003",
                                      "类别: 商务伙伴", "对象: "}));

  ClickTab(CBusinessFriendWnd::kCustomerTab);
  ASSERT_EQ(Panel().GetCurrentTab(), CBusinessFriendWnd::kCustomerTab);
  EXPECT_EQ(Rows(CBusinessFriendWnd::kCustomerTab), (std::vector<std::string>{"# 重点客户", "东方物流"}));
  Picture("partners_customers.png");
}

// Trade texts reach 张伟 through the test messaging server while he is away,
// kept for him, and while he is signed in, under each trade number. Someone
// of a company the store does not know (80009) is refused by every route:
// nothing comes as a notice nor is filed, and each refusal is logged. Under
// a company friend's number ("0") only a person bound to the company friend
// is taken: 马超 of 东方物流, not 胡斌 of the supplier 新源材料 nor the
// colleague 刘强. Under any other number a person of any company the store
// knows is taken, its stored contact persons or not: 胡斌, someone of
// 新源材料 who is none of its contact persons, and 刘强 of the user's own
// company.
TEST_F(PartnersEndToEndTest, ATradeTextIsTakenOnlyFromAPersonOfACompanyTheStoreKnows) {
  constexpr char kAccount[] = "80001#1000";
  constexpr LONG kZhang = 1001, kLiu = 1004, kMaChao = 2001;
  constexpr char kDongfang[] = "80002";  // 东方物流's enterprise number: its persons' account
  constexpr char kXinyuan[] = "80003";   // 新源材料's
  constexpr LONG kHuBin = 3001, kNoContact = 3999;  // 新源材料's contact person; one of its people who is none
  constexpr char kUnknown[] = "80009";               // a company the store does not know
  constexpr LONG kStranger = 9001;
  const std::string sep = kFieldSeparator;
  auto tradeText = [](const char* time, const char* text) {
    define_by_wmk::ChatMsg msg;
    msg.time = time;
    msg.message = G(text);
    return yarrick::BuildChatMsgText(msg).str();
  };
  // 刘强 on a link of his own; a round trip on it: the server has handled
  // what he sent before.
  PacketCollector liuGot;
  VrtClient liu;
  liu.SetNotifyThread(&liuGot);
  ASSERT_TRUE(liu.Connect("127.0.0.1", server_.Port()));
  ASSERT_TRUE(SendPacket(liu, MSG_USER_LOGIN, kAccount + sep + "4" + sep + "demo" + sep + "1" + sep, kAccount));
  ASSERT_TRUE(liuGot.WaitForCode(MSG_USER_RECENTCONTACTLIST, 0, nullptr));
  auto roundTrip = [&] {
    const size_t from = liuGot.Count();
    ASSERT_TRUE(SendPacket(liu, MSG_USER_SERVERLOOKUP, kAccount));
    ASSERT_TRUE(liuGot.WaitForCode(MSG_USER_SERVERLOOKUP, from, nullptr));
  };
  auto rows = [](const char* sql) {
    std::vector<std::string> found;
    int rc = 0;
    std::unique_ptr<RecordSet> set(g_UserDb.GetSqliteDb().ExeSelSqlMultithread(sql, rc));
    if (set == nullptr) return found;
    for (const RecordRow& row : *set) {
      std::string line;
      for (const CString& field : row) line += Utf8(field.str()) + "|";
      found.push_back(line);
    }
    return found;
  };
  constexpr char kTradeRows[] = "SELECT FSDWID, FSRID, XXLR FROM XXGLB WHERE XXLX = '68' ORDER BY XXWYBZ";

  // While 张伟 is away: 刘强's text is kept for him by the server, and so are
  // 马超's, that of someone of 新源材料 who is none of its contact persons,
  // and that of someone of 80009.
  ASSERT_TRUE(SendPacket(liu, MSG_USER_TRADECHATMSG, tradeText("2026-01-06 09:30:00", "0报价请回"), kAccount, kLiu,
                         kAccount, kZhang));
  roundTrip();
  companydata::OfflineMessage kept;
  kept.senderAccount = kDongfang;
  kept.field2 = kAccount;
  kept.kind = 68;
  kept.senderId = kMaChao;
  kept.field5 = std::to_string(kZhang);
  kept.time = "2026-01-06 09:31:00";
  kept.keyFirst = kept.field2;
  kept.keySecond = kept.field5;
  kept.text = "运单已发出";
  state_->QueueOfflineMessage(kZhang, kept);
  companydata::OfflineMessage noContact = kept;
  noContact.senderAccount = kXinyuan;
  noContact.senderId = kNoContact;
  noContact.text = "请先付款";
  state_->QueueOfflineMessage(kZhang, noContact);
  companydata::OfflineMessage stranger = kept;
  stranger.senderAccount = kUnknown;
  stranger.senderId = kStranger;
  stranger.text = "货到付款";
  state_->QueueOfflineMessage(kZhang, stranger);

  testing::internal::CaptureStderr();
  const bool signedIn = SignIn("1");
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(signedIn);
  MsgBoxManage& notices = *wnd_->GetMsgBoxManage();
  EXPECT_TRUE(notices.GetOneMsgBySymbol(kDongfang, 68));
  EXPECT_TRUE(notices.GetOneMsgBySymbol(kAccount, 68));
  EXPECT_TRUE(notices.GetOneMsgBySymbol(kXinyuan, 68));
  EXPECT_FALSE(notices.GetOneMsgBySymbol(kUnknown, 68));
  EXPECT_EQ(rows(kTradeRows), (std::vector<std::string>{"80001#1000|1004|报价请回|", "80002|2001|运单已发出|",
                                                        "80003|3999|请先付款|"}));
  EXPECT_NE(log.find("trade text: code 2414 (MSG_USER_TRADECHATMSG) from \"80009\" id 9001, trade number none, "
                     "refused"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("from \"80003\" id 3999, trade number none, refused"), std::string::npos) << log;

  // Signed in, once the partner data is stored: the texts of the table in
  // its order. 刘强's go from his own link, the others' the server carries
  // as it would carry theirs. A trade number names the partner tab: 0
  // company friend, 1 supplier, 2 customer. 胡斌 is the supplier
  // 新源材料's contact person and no company friend's; 马超 is the customer
  // 东方物流's and bound to it as a company friend. The table ends with a
  // text that is taken: its arrival shows that those before it came.
  ASSERT_TRUE(PumpUntil([] { return g_PartnerDataLoaded.load(); }));
  struct Case {
    const char* account;
    LONG id;
    const char* text;  // the trade number, then the text
    bool taken;
  };
  const Case cases[] = {
      {kAccount, kLiu, "0再问一次", false},       {kAccount, kLiu, "1供货单", true},
      {kAccount, kLiu, "2订货单", true},          {kXinyuan, kHuBin, "0样品单", false},
      {kXinyuan, kHuBin, "7报价单", true},        {kXinyuan, kNoContact, "1发票已开", true},
      {kUnknown, kStranger, "1请报价", false},    {kUnknown, kStranger, "2请发货", false},
      {kXinyuan, kHuBin, "1样品已寄出", true},    {kDongfang, kMaChao, "2收到订单", true},
      {kDongfang, kMaChao, "0已到货", true},
  };
  std::vector<std::string> expected = rows(kTradeRows);
  testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    const std::string text = tradeText("2026-01-06 10:00:00", c.text);
    if (c.id == kLiu) {
      ASSERT_TRUE(SendPacket(liu, MSG_USER_TRADECHATMSG, text, kAccount, kLiu, kAccount, kZhang));
      roundTrip();
    } else {
      msgserver::Reply carried(MSG_USER_TRADECHATMSG, text);
      carried.fromAccount = c.account;
      carried.fromUserId = c.id;
      carried.toAccount = kAccount;
      carried.toUserId = kZhang;
      ASSERT_TRUE(server_.Push(state_->MainLinkOf(kZhang), carried));
    }
    if (c.taken) expected.push_back(std::string(c.account) + "|" + std::to_string(c.id) + "|" + (c.text + 1) + "|");
  }
  const bool carriedIn = PumpUntil([&] { return rows(kTradeRows).size() >= expected.size(); });
  log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(carriedIn) << log;
  EXPECT_EQ(rows(kTradeRows), expected);
  for (const Case& c : cases) {
    const CString key = CString(c.account) + "?" + CString(std::string(1, c.text[0]).c_str());
    EXPECT_EQ(static_cast<bool>(notices.GetOneMsgBySymbol(key, 68)), c.taken) << c.account << " " << c.text;
    const std::string refusal = "from \"" + std::string(c.account) + "\" id " + std::to_string(c.id) +
                                ", trade number \"" + c.text[0] + "\", refused";
    EXPECT_EQ(log.find(refusal) != std::string::npos, !c.taken) << refusal << "\n" << log;
  }
  liu.Close();
}

// Trade texts that come with the sign-in, before the main window takes
// messages (the login dialog keeps them and hands them over): 刘强's under a
// company friend's number is refused and not filed, and so are those of
// someone of a company the store does not know; 刘强's under a supplier's
// and a customer's number, and 马超's, are filed.
TEST_F(PartnersEndToEndTest, ATradeTextThatComesWithTheSignInIsRefusedAsWell) {
  constexpr char kAccount[] = "80001#1000";
  auto tradeText = [](const char* time, const char* text) {
    define_by_wmk::ChatMsg msg;
    msg.time = time;
    msg.message = G(text);
    return yarrick::BuildChatMsgText(msg).str();
  };
  // The server passes the texts to 张伟 right behind his login answer and
  // its data, as it would carry what they sent just then.
  const msgserver::Responder login = server_.Script().Rule(MSG_USER_LOGIN);
  auto first = std::make_shared<std::atomic<bool>>(true);
  server_.Script().Answer(MSG_USER_LOGIN, [=](const msgserver::ReceivedPacket& request) {
    std::vector<msgserver::Reply> replies = login(request);
    if (!first->exchange(false)) return replies;
    for (const auto& [account, id, text] : {std::tuple<const char*, LONG, const char*>{kAccount, 1004, "0报价请回"},
                                            {kAccount, 1004, "1供货单"},
                                            {kAccount, 1004, "2订货单"},
                                            {"80009", 9001, "1请报价"},
                                            {"80002", 2001, "0运单已发出"}}) {
      msgserver::Reply carried(MSG_USER_TRADECHATMSG, tradeText("2026-01-06 09:30:00", text));
      carried.fromAccount = account;
      carried.fromUserId = id;
      carried.toAccount = kAccount;
      carried.toUserId = 1001;
      replies.push_back(carried);
    }
    return replies;
  });
  ASSERT_TRUE(SignIn("1"));
  const auto tradeRows = [] {
    int rc = 0;
    std::unique_ptr<RecordSet> set(g_UserDb.GetSqliteDb().ExeSelSqlMultithread(
        "SELECT FSDWID, FSRID FROM XXGLB WHERE XXLX = '68' ORDER BY XXWYBZ", rc));
    std::vector<std::string> found;
    if (set != nullptr) {
      for (const RecordRow& row : *set) found.push_back(row[0].str() + "|" + row[1].str());
    }
    return found;
  };
  EXPECT_TRUE(PumpUntil([&] { return tradeRows().size() >= 3; }));
  wnd_->ChatLogRows().CommitStoredRows();
  EXPECT_EQ(tradeRows(), (std::vector<std::string>{"80001#1000|1004", "80001#1000|1004", "80002|2001"}));
  MsgBoxManage& notices = *wnd_->GetMsgBoxManage();
  EXPECT_FALSE(notices.GetOneMsgBySymbol(CString(kAccount) + "?0", 68));
  EXPECT_TRUE(notices.GetOneMsgBySymbol(CString(kAccount) + "?1", 68));
  EXPECT_TRUE(notices.GetOneMsgBySymbol(CString(kAccount) + "?2", 68));
  EXPECT_FALSE(notices.GetOneMsgBySymbol("80009?1", 68));
}

// 张伟 writes to 东方物流 from its window, as a person does: a double click
// on the company in 常用单位联系人, the text typed and Ctrl+Enter. The
// window names its 对象, the company's primary contact 马超 (signed in on a
// link of his own), and the text reaches him once and is filed once; after
// 设为首要联系人 on 朱红 the window names her and the next text goes to her
// (away: the server keeps it for her). The supplier's window has nobody to
// write to: it says so, keeps the text and sends and files nothing. What
// 马超 sends is still taken: a trade text into the open window and a person
// text, and 张伟's person text reaches him; a text of 张伟's own that the
// server sends back is nobody's message.
TEST_F(PartnersEndToEndTest, ACompanysTradeTextGoesToItsContactOrSaysItCannot) {
  constexpr char kAccount[] = "80001#1000";
  constexpr char kDongfang[] = "80002";
  constexpr LONG kZhang = 1001, kMaChao = 2001, kZhuHong = 2002;
  const std::string sep = kFieldSeparator;
  // 马超 signs in with an account of his company.
  state_->ChangeData([](companydata::CompanyData& data) {
    companydata::Account account;
    account.boss = "80002";
    account.employeeNo = "1";
    account.password = "demo";
    account.answer = "ok";
    data.accounts.push_back(account);
  });
  PacketCollector maGot;
  VrtClient ma;
  ma.SetNotifyThread(&maGot);
  ASSERT_TRUE(ma.Connect("127.0.0.1", server_.Port()));
  ASSERT_TRUE(SendPacket(ma, MSG_USER_LOGIN, kDongfang + sep + "1" + sep + "demo" + sep + "1" + sep, kDongfang));
  ASSERT_TRUE(maGot.WaitForCode(MSG_USER_RECENTCONTACTLIST, 0, nullptr));
  auto received = [&](WORD code) {
    std::vector<std::string> texts;
    for (const CollectedPacket& p : maGot.Got()) {
      if (p.code != code || p.fromAccount != kAccount || p.fromUserId != kZhang) continue;
      define_by_wmk::ChatMsg msg;
      yarrick::ParseChatMsgText(CString(p.body.data(), static_cast<int>(p.body.size())), msg);
      texts.push_back(Utf8(msg.message.str()));
    }
    return texts;
  };
  auto rows = [&](const char* kind) {
    wnd_->ChatLogRows().CommitStoredRows();
    std::vector<std::string> found;
    int rc = 0;
    const std::string sql =
        std::string("SELECT FSDWID, FSRID, JSDWID, JSRID, XXLR FROM XXGLB WHERE XXLX = '") + kind + "' ORDER BY XXWYBZ";
    std::unique_ptr<RecordSet> set(g_UserDb.GetSqliteDb().ExeSelSqlMultithread(sql, rc));
    if (set == nullptr) return found;
    for (const RecordRow& row : *set) {
      std::string line;
      for (const CString& field : row) line += Utf8(field.str()) + "|";
      found.push_back(line);
    }
    return found;
  };

  ASSERT_TRUE(SignIn("1"));
  CloseSystemMessages();
  ASSERT_TRUE(ShowPage(wnd_->Pages().partners));
  ASSERT_TRUE(PumpUntil([&] { return Panel().IsPartnerDataShown(); }));
  const std::vector<std::string> before = rows("68");

  std::vector<std::string> shown = OpenChat(CBusinessFriendWnd::kCompanyTab, "东方物流", "80002?0");
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), "对象: 马超");
  auto* chat = dynamic_cast<BaseEstrivel*>(g_ChatWindowMap.FindWnd("80002?0"));
  ASSERT_NE(chat, nullptr);
  ASSERT_FALSE(chat->GetSendFlag());  // Ctrl+Enter sends
  // The person clicks into the window's field, types and presses Ctrl+Enter.
  auto write = [&](BaseEstrivel& window, const char* text) {
    CRect field;
    window.GetInput().GetClientRect(&field);
    platform::ui::person::Click(window.GetInput().m_hWnd, 10, field.Height() / 2);
    platform::ui::person::Type(text);
    platform::ui::person::Press(VK_RETURN, MOD_CONTROL);
  };
  auto lastShown = [](BaseEstrivel& window) {
    const std::vector<ChatItem>& items = window.GetShownItems();
    return items.empty() ? std::string() : Utf8(items.back().shownText.str());
  };
  write(*chat, "trade1 报价单");
  ASSERT_TRUE(PumpUntil([&] { return !received(MSG_USER_TRADECHATMSG).empty(); })) << lastShown(*chat);
  EXPECT_EQ(lastShown(*chat), "trade1 报价单");
  std::vector<std::string> expected = before;
  expected.push_back("80001#1000|1001|80002|2001|trade1 报价单|");
  EXPECT_EQ(rows("68"), expected);

  // 设为首要联系人 on 朱红's line of the open company row; the chat window
  // stands aside so that the click lands on the list.
  CRect main;
  wnd_->GetWindowRect(&main);
  chat->MoveWindow(main.right + 20, main.top, BaseEstrivel::kWidth, BaseEstrivel::kHeight);
  CBusFriendList& list = Panel().GetList(CBusinessFriendWnd::kCompanyTab);
  const std::vector<define_by_wmk::GroupListItem>& persons = list.GetBindPersons("2");
  int line = -1;
  for (size_t i = 0; i < persons.size(); ++i)
    if (Utf8(persons[i].name.str()) == "朱红") line = static_cast<int>(i);
  ASSERT_GE(line, 0);
  const CPoint link = list.PrimaryContactLink(line).CenterPoint();
  platform::ui::person::Click(list.GetSafeHwnd(), link.x, link.y);
  const auto card = [&] {
    std::vector<std::string> lines;
    for (const auto& [label, value] : chat->GetCardRows()) lines.push_back(Utf8((label + ": " + value).str()));
    return lines;
  };
  ASSERT_TRUE(PumpUntil([&] { return card().back() == "对象: 朱红"; })) << card().back();
  write(*chat, "trade2 发货单");
  ASSERT_TRUE(PumpUntil([&] { return state_->QueuedMessages(kZhuHong) == 1; }));
  expected.push_back("80001#1000|1001|80002|2002|trade2 发货单|");
  EXPECT_EQ(rows("68"), expected);
  EXPECT_EQ(received(MSG_USER_TRADECHATMSG), (std::vector<std::string>{"0trade1 报价单"}));

  // The supplier's window names no one: nothing goes, nothing is filed.
  ClickTab(CBusinessFriendWnd::kSupplierTab);
  ASSERT_EQ(Panel().GetCurrentTab(), CBusinessFriendWnd::kSupplierTab);
  shown = OpenChat(CBusinessFriendWnd::kSupplierTab, "新源材料", "80003?1");
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), "对象: ");
  auto* supplier = dynamic_cast<BaseEstrivel*>(g_ChatWindowMap.FindWnd("80003?1"));
  ASSERT_NE(supplier, nullptr);
  write(*supplier, "trade3 询价");
  EXPECT_EQ(lastShown(*supplier), "消息发送失败: 没有洽谈对象");
  CString kept;
  supplier->GetInput().GetWindowText(kept);
  EXPECT_EQ(Utf8(kept.str()), "trade3 询价");

  // 马超's trade text reaches the company's window, his person text comes,
  // and 张伟's person text reaches him; a text of 张伟's own, sent back by
  // the server, is neither shown nor filed. 马超's text comes after it: once
  // his is filed, the returned one has been handled.
  const std::vector<std::string> personBefore = rows("2");
  msgserver::Reply returned(MSG_USER_TRADECHATMSG, ChatText("2026-01-06 10:00:00", "1退回的报价"));
  returned.fromAccount = kAccount;
  returned.fromUserId = kZhang;
  returned.toAccount = "80003";
  returned.toUserId = 0;
  ASSERT_TRUE(server_.Push(state_->MainLinkOf(kZhang), returned));
  ASSERT_TRUE(SendPacket(ma, MSG_USER_TRADECHATMSG, ChatText("2026-01-06 10:01:00", "0已收到报价"), kDongfang,
                         kMaChao, kAccount, kZhang));
  ASSERT_TRUE(SendPacket(ma, MSG_USER_CHATMSG, ChatText("2026-01-06 10:02:00", "0张总好"), kDongfang, kMaChao,
                         kAccount, kZhang));
  ASSERT_TRUE(PumpUntil([&] { return rows("2").size() > personBefore.size(); }));
  expected.push_back("80002|2001|80001#1000|1001|已收到报价|");
  EXPECT_EQ(rows("68"), expected);
  EXPECT_EQ(lastShown(*chat), "已收到报价");
  auto* person = dynamic_cast<BaseEstrivel*>(wnd_->OpenChatWithPerson(kDongfang, "2001", 1));
  ASSERT_NE(person, nullptr);
  write(*person, "马经理好");
  ASSERT_TRUE(PumpUntil([&] { return !received(MSG_USER_CHATMSG).empty(); }));
  EXPECT_EQ(received(MSG_USER_CHATMSG), (std::vector<std::string>{"0马经理好"}));
  ma.Close();
}

// 马超 leaves 东方物流 while 张伟 has its window open, naming him as 对象,
// and a chat with him: the server can deliver neither a trade text nor a
// person text to him any more and sends each back as it came. Each window
// says so, and neither text stays filed as sent, while the same words sent
// to him before he left stay filed once each. A text to 刘强 sent between
// them is filed and says nothing.
TEST_F(PartnersEndToEndTest, ATextNobodyCanReceiveIsToldInItsWindowAndNotFiledAsSent) {
  constexpr LONG kLiu = 1004, kMaChao = 2001;
  constexpr char kReturned[] = "消息发送失败: 对方无法接收";
  ASSERT_TRUE(SignIn("1"));
  CloseSystemMessages();
  ASSERT_TRUE(ShowPage(wnd_->Pages().partners));
  ASSERT_TRUE(PumpUntil([&] { return Panel().IsPartnerDataShown(); }));
  const std::vector<std::string> shown = OpenChat(CBusinessFriendWnd::kCompanyTab, "东方物流", "80002?0");
  ASSERT_FALSE(shown.empty());
  ASSERT_EQ(shown.back(), "对象: 马超");
  auto* company = dynamic_cast<BaseEstrivel*>(g_ChatWindowMap.FindWnd("80002?0"));
  auto* ma = dynamic_cast<BaseEstrivel*>(wnd_->OpenChatWithPerson("80002", "2001", 1));
  auto* liu = dynamic_cast<BaseEstrivel*>(wnd_->OpenChatWithPerson("80001#1000", "1004", 1));
  ASSERT_NE(company, nullptr);
  ASSERT_NE(ma, nullptr);
  ASSERT_NE(liu, nullptr);
  auto write = [&](BaseEstrivel& window, const char* text) {
    ::SetForegroundWindow(window.GetSafeHwnd());
    CRect field;
    window.GetInput().GetClientRect(&field);
    platform::ui::person::Click(window.GetInput().m_hWnd, 10, field.Height() / 2);
    platform::ui::person::Type(text);
    platform::ui::person::Press(VK_RETURN, MOD_CONTROL);
  };
  auto notes = [&](BaseEstrivel& window) {
    int count = 0;
    for (const ChatItem& item : window.GetShownItems()) count += Utf8(item.shownText.str()) == kReturned;
    return count;
  };
  // The rows filed with a text, sent or received, of either kind.
  auto filed = [&](const char* text) {
    wnd_->ChatLogRows().CommitStoredRows();
    return g_UserDb.GetSqliteDb().GetRecordCount(std::string("SELECT COUNT(*) FROM XXGLB WHERE XXLR = '") +
                                                 G(text).str() + "'");
  };

  // Before he leaves: both texts are kept for him, and filed.
  write(*company, "报价单");
  write(*ma, "马经理好");
  ASSERT_TRUE(PumpUntil([&] { return state_->QueuedMessages(kMaChao) == 2; }));
  const size_t notices = wnd_->GetMsgBoxManage()->ItemCount();
  // He leaves: the server knows him no more.
  state_->ChangeData([](companydata::CompanyData& data) {
    for (companydata::Person& person : data.persons)
      if (person.id == kMaChao) person.companyId = 0;
  });
  write(*company, "报价单");
  write(*liu, "刘工好");
  write(*ma, "马经理好");
  EXPECT_TRUE(PumpUntil([&] { return notes(*company) == 1 && notes(*ma) == 1; }))
      << notes(*company) << " notes in the company's window, " << notes(*ma) << " in 马超's";
  EXPECT_EQ(filed("报价单"), 1);
  EXPECT_EQ(filed("马经理好"), 1);
  ASSERT_TRUE(PumpUntil([&] { return state_->QueuedMessages(kLiu) == 1; }));
  EXPECT_EQ(filed("刘工好"), 1);
  EXPECT_EQ(notes(*liu), 0);
  EXPECT_EQ(state_->QueuedMessages(kMaChao), 2u);
  // Nothing of his own came to 张伟 as a message.
  EXPECT_EQ(wnd_->GetMsgBoxManage()->ItemCount(), notices);
}

}  // namespace partners_e2e
