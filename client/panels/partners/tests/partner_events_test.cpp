// The server's partner events against the partner panel: relations added in
// the four cases, relations deleted from either side, changed contact
// persons, a partner removing the user (live and replayed), all handed from
// a receive thread to the window's thread; bodies that are too short or
// name nothing known change nothing.
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/main_window/tray_icon.h"
#include "client/panels/partners/tests/partner_fixture.h"
#include "outside/Dastrum/msg_box_manage.h"

namespace {

using namespace partner_test;
using namespace protocol;

class PartnerEventsTest : public PartnerFixture {
 protected:
  void SetUp() override {
    PartnerFixture::SetUp();
    ASSERT_TRUE(WaitForPartners());
  }
  // A relation record: the 27 fields, with A (field 17) and B (18) and the
  // ids the handlers read.
  // `changed` replaces fields (number, text) afterwards.
  static CString Relation(const std::string& aNumber, const std::string& bNumber, const char* groupOfA = "22",
                          const std::vector<std::pair<size_t, std::string>>& changed = {}) {
    std::vector<std::string> f(27);
    for (size_t i = 0; i < f.size(); ++i) f[i] = "f" + std::to_string(i);
    f[3] = "801";              // A's company id
    f[4] = U("甲方公司");       // A's name
    f[7] = "23";               // the row's group (10058, user not A)
    f[9] = "8101";
    f[11] = "802";             // the partner (10062, user is A)
    f[14] = "803";             // the partner (10058, user is A)
    f[17] = aNumber;
    f[18] = bNumber;
    f[19] = U("乙方公司");
    f[20] = "9901";            // record id when the user is A; person id
    f[21] = groupOfA;          // group when the user is A
    f[26] = "9902";            // record id otherwise
    for (const auto& [n, text] : changed) f[n] = text;
    std::string body;
    for (const std::string& field : f) body += field + Sep();
    return body.c_str();
  }
  template <class Call>
  void FromReceiveThread(Call call) {
    std::thread thread(call);
    thread.join();
  }
  size_t Stored(const std::string& sql) { return Rows(sql).size(); }
};

TEST_F(PartnerEventsTest, RelationsAddedFileThePartnerOnTheRightSide) {
  struct Case {
    const char* what;
    bool customerEvent;
    std::string a;
    int tab;              // where the row goes
    const char* caption;
    LONGLONG companyId;
    int kind;
    LONGLONG recordId;
    const char* stored;   // the store's relation table and key
    const char* groupOfA;
  };
  const std::vector<Case> cases = {
      {"10062, user is A: a customer", true, kSelf, 2, "乙方公司", 802, 1, 9901, "SELECT * FROM KHB WHERE KHBOSSID = 802",
       "22"},
      {"10062, user is B: A becomes a supplier under group 1", true, "8888#9000", 1, "甲方公司", 801, 0, 9902,
       "SELECT * FROM GYSB WHERE GYSBOSSID = 801", "22"},
      {"10058, user is A: a supplier", false, kSelf, 1, "乙方公司", 803, 0, 9901,
       "SELECT * FROM GYSB WHERE GYSBOSSID = 803", "21"},
      {"10058, user is B: A becomes a customer", false, "8888#9000", 2, "甲方公司", 801, 1, 9902,
       "SELECT * FROM KHB WHERE KHBOSSID = 801", "22"},
  };
  for (const Case& c : cases) {
    CString body = Relation(c.a, "7777#9000", c.groupOfA);
    const size_t partners = g_PartnerCompanies.size();
    const int rows = panel_->GetList(c.tab).GetCount();
    FromReceiveThread([&] {
      if (c.customerEvent) {
        wnd_->OnCustomerRelationAdded(body);
      } else {
        wnd_->OnSupplierRelationAdded(body);
      }
    });
    ASSERT_TRUE(PumpUntil([&] { return g_PartnerCompanies.size() == partners + 1; })) << c.what;
    const CompanyFriendInfo* partner = g_PartnerCompanies.back();
    EXPECT_EQ(partner->companyId, c.companyId) << c.what;
    EXPECT_EQ(partner->kind, c.kind) << c.what;
    EXPECT_EQ(partner->relationId, c.recordId) << c.what;
    EXPECT_EQ(partner->remark, G(c.caption)) << c.what;
    EXPECT_EQ(panel_->GetList(c.tab).GetCount(), rows + 1) << c.what;
    EXPECT_GE(IndexOf(c.tab, c.caption), 0) << c.what;
    EXPECT_EQ(Stored(c.stored), 1u) << c.what;
  }
  // The supplier added as B sits under the default group "1".
  CBusFriendList& suppliers = panel_->GetList(1);
  const ItemInfo* row = suppliers.GetRow(IndexOf(1, "甲方公司"));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->parent->groupId, 1);
  EXPECT_EQ(Stored("SELECT * FROM DWJBXXB WHERE BOSSH = '7777#9000'"), 1u);
  ClickTab(1);
  Snapshot("partner_panel_suppliers_after_events.png");
}

// A relation's two contact persons (ours and the partner's) are stored as
// contact rows; one the event leaves empty is none: no contact row and no
// person 0 is stored for it, and the other one is stored as ever.
TEST_F(PartnerEventsTest, AContactPersonLeftEmptyIsNotStored) {
  struct Case {
    const char* what;
    bool customerEvent;
    std::string a;
    const char* contacts;  // the relation's contact rows
    RecordSet persons;     // their persons (BZ, YGID)
  };
  const std::vector<Case> cases = {
      {"10062, user is A: theirs (12) empty", true, kSelf, "KHLXRXXB WHERE KHID = 9901", {{"0", "8109"}}},
      {"10062, user is B: ours (12) empty", true, "8888#9000", "GYSLXRXXB WHERE GYSID = 9902", {{"0", "8115"}}},
      {"10058, user is A: both there", false, kSelf, "GYSLXRXXB WHERE GYSID = 9901", {{"0", "8115"}, {"1", "8109"}}},
      {"10058, user is B: theirs (12) empty", false, "8888#9000", "KHLXRXXB WHERE KHID = 9902", {{"0", "8115"}}},
  };
  for (const Case& c : cases) {
    CString body = Relation(c.a, "7777#9000", "22", {{9, "8109"}, {12, ""}, {15, "8115"}});
    if (c.customerEvent) {
      wnd_->OnCustomerRelationAdded(body);
    } else {
      wnd_->OnSupplierRelationAdded(body);
    }
    EXPECT_EQ(Rows("SELECT BZ, YGID FROM " + std::string(c.contacts) + " ORDER BY BZ"), c.persons) << c.what;
  }
  EXPECT_EQ(Stored("SELECT * FROM YGJBXX WHERE IFNULL(ID, 0) = 0"), 0u);
  EXPECT_EQ(Stored("SELECT * FROM YGDLZHB WHERE IFNULL(YGID, 0) = 0"), 0u);
  EXPECT_EQ(Stored("SELECT * FROM KHB WHERE KHID IN (9901, 9902)"), 2u);  // the relations themselves
  EXPECT_EQ(Stored("SELECT * FROM GYSB WHERE GYSID IN (9901, 9902)"), 2u);
}

TEST_F(PartnerEventsTest, RelationsDeletedRemoveExactlyTheListedCompanies) {
  // Customers 702 (loaded), 811, 812 and 813 (added by events) of the own
  // company.
  for (const char* id : {"811", "812", "813"}) {
    CString body = Relation(kSelf, std::string("7") + id + "#9000");
    body.Replace("802", id);
    wnd_->OnCustomerRelationAdded(body);
  }
  ASSERT_EQ(Stored("SELECT * FROM KHB"), 4u);  // with 702 from the sign-in
  ASSERT_EQ(g_PartnerCompanies.size(), 6u);
  CString body = (std::to_string(kOwnCompany) + Sep() + "811" + Sep() + "812" + Sep() + "702" + Sep() + "813" + Sep())
                     .c_str();
  FromReceiveThread([&] { wnd_->OnCustomerRelationDeleted(body); });
  ASSERT_TRUE(PumpUntil([] { return g_PartnerCompanies.size() == 3u; }));
  EXPECT_EQ(Rows("SELECT KHBOSSID FROM KHB"), (RecordSet{{"813"}}));
  EXPECT_EQ(partners::FindPartner(702, 1), nullptr);
  EXPECT_NE(partners::FindPartner(813, 1), nullptr);
  EXPECT_EQ(IndexOf(2, "汽车客户"), -1);
  // From the other side: a company that deleted us as its customer stops
  // being our supplier.
  CString other = (std::string("701") + Sep()).c_str();
  wnd_->OnCustomerRelationDeleted(other);
  EXPECT_EQ(partners::FindPartner(701, 0), nullptr);
  EXPECT_EQ(IndexOf(1, "钢材供应"), -1);
  EXPECT_NE(partners::FindPartner(703, 0), nullptr);
}

TEST_F(PartnerEventsTest, ChangedContactPersonsReachTheStoreAndTheChatWindow) {
  std::vector<std::string> told;
  CWnd chat;
  chat.OnMessage(WM_PARTNER_PERSON_CHANGED, [&told](WPARAM wParam, LPARAM lParam) -> LRESULT {
    const auto* args = reinterpret_cast<const std::vector<CString>*>(wParam);
    told.push_back(reinterpret_cast<const CString*>(lParam)->str() + ":" + (*args)[0].str() + ":" + (*args)[6].str());
    return 0;
  });
  ASSERT_TRUE(chat.CreateEx(0, "", "", WS_POPUP, 0, 0, 10, 10, nullptr, 0));
  g_ChatWindowMap.Register("7010#9000?1", &chat);
  auto body = [](const char* mode, const char* company) {
    return CString((std::string(mode) + Sep() + "x" + Sep() + company + Sep() + "8002" + Sep() + "y" + Sep() + "e8002" +
                    Sep() + U("周经理") + Sep())
                       .c_str());
  };
  // A company that is no partner of that kind: nothing at all.
  const RecordSet before = Rows("SELECT GYSID, YGID FROM GYSLXRXXB");
  CString unknown = body("0", "702");
  wnd_->OnPartnerPersonChanged(unknown, 0);
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(Rows("SELECT GYSID, YGID FROM GYSLXRXXB"), before);
  CString known = body("1", "701");
  FromReceiveThread([&] { wnd_->OnPartnerPersonChanged(known, 0); });
  ASSERT_TRUE(PumpUntil([&] { return !told.empty(); }));
  EXPECT_EQ(told, (std::vector<std::string>{"1:8002:7010#9000"}));
  EXPECT_EQ(Rows("SELECT GYSID, YGID FROM GYSLXRXXB WHERE YGID = 8002"), (RecordSet{{"301", "8002"}}));
  // Mode "0" first clears the company's persons.
  CString replace = body("0", "701");
  wnd_->OnPartnerPersonChanged(replace, 0);
  EXPECT_EQ(Rows("SELECT GYSID, YGID FROM GYSLXRXXB WHERE BZ = 0"), (RecordSet{{"301", "8002"}}));
  EXPECT_EQ(Stored("SELECT * FROM YGJBXX WHERE ID = 8002"), 1u);
  g_ChatWindowMap.Clear();
  chat.DestroyWindow();
}

// A partner's person removing the user: his company friend loses him, and
// loses the company with its last bound person; someone of the company who
// is not bound to it removes nothing.
TEST_F(PartnerEventsTest, APartnerRemovingTheUserQueuesANoticeAnswersAndUnbindsHim) {
  MsgBoxManage* notices = wnd_->GetMsgBoxManage();
  ASSERT_NE(notices, nullptr);
  // The notice is keyed by its text.
  auto queued = [notices](const char* text) { return static_cast<bool>(notices->GetOneMsgBySymbol(G(text), 30)); };
  // Live, from the only bound person of 602: notice, log row, 2413, and the
  // company goes.
  CString body = (U("北方机械") + Sep() + U("孙工") + Sep()).c_str();
  CString account = "6002#9000";
  __int64 id = 7003;
  FromReceiveThread([&] { wnd_->OnPartnerRemovedMe(body, account, id, 0); });
  ASSERT_TRUE(PumpUntil([this] { return IndexOf(0, "北方机械") == -1; }));
  ReceivedPacket ack;
  ASSERT_TRUE(server_.WaitForPacket(MSG_USER_DELPARTNERACK, kWait, &ack));
  EXPECT_EQ(ack.body, "602" + Sep() + "7003" + Sep());
  EXPECT_EQ(g_CompanyFriends.size(), 1u);
  EXPECT_TRUE(queued("北方机械下孙工将你删除"));
  EXPECT_FALSE(notices->GetOneMsgBySymbol(user_id::PeerKey("6002#9000", 7003), 30));
  EXPECT_EQ(Rows("SELECT XXLR FROM XXGLB WHERE XXLX = 30"), (RecordSet{{G("北方机械下孙工将你删除")}}));

  // Replayed, from someone whose company is no company friend: no partner
  // of the user removed him, so no notice and no log row; an empty answer.
  CString stranger = "5555#9000";
  id = 4242;
  CString strangerBody = (U("东方物流") + Sep() + U("马超") + Sep()).c_str();
  wnd_->OnPartnerRemovedMe(strangerBody, stranger, id, 1);
  EXPECT_FALSE(queued("东方物流下马超将你删除"));
  EXPECT_EQ(Stored("SELECT * FROM XXGLB WHERE XXLX = 30"), 1u);
  std::vector<ReceivedPacket> acks = PacketsOf(MSG_USER_DELPARTNERACK, 2);
  ASSERT_EQ(acks.size(), 2u);
  EXPECT_EQ(acks[1].body, "");
  // One of two bound persons of 601 removes the user: the company stays,
  // without him.
  account = "6001#9000";
  id = 7001;
  wnd_->OnPartnerRemovedMe(body, account, id, 0);
  EXPECT_GE(IndexOf(0, "物流伙伴"), 0);
  EXPECT_EQ(panel_->GetList(0).GetBindPersons("601").size(), 1u);
  EXPECT_EQ(Rows("SELECT SWHBYGID FROM SWHBLXRXXB WHERE DWHYID = 9001"), (RecordSet{{"7002"}}));
  // Someone of 601 who is none of its bound persons removes nothing: its
  // last bound person stays, and so does the company.
  id = 7999;
  wnd_->OnPartnerRemovedMe(body, account, id, 0);
  EXPECT_GE(IndexOf(0, "物流伙伴"), 0);
  EXPECT_EQ(panel_->GetList(0).GetBindPersons("601").size(), 1u);
  EXPECT_EQ(Rows("SELECT SWHBYGID FROM SWHBLXRXXB WHERE DWHYID = 9001"), (RecordSet{{"7002"}}));
  EXPECT_EQ(g_CompanyFriends.size(), 1u);
}

// Bodies too short or not of the form, and relations or contact-person
// changes whose company, record or person id is no positive number within
// the 64-bit range: nothing is stored, listed or shown.
TEST_F(PartnerEventsTest, HostileBodiesChangeNothingAndLoseNothing) {
  const size_t partners = g_PartnerCompanies.size();
  const std::vector<std::string> captions[3] = {Captions(0), Captions(1), Captions(2)};
  const std::vector<std::string> tables = {"KHB", "GYSB", "KHLXRXXB", "GYSLXRXXB", "DWJBXXB", "DWXXXXB", "YGJBXX",
                                           "YGDLZHB"};
  std::vector<RecordSet> stored;
  for (const std::string& table : tables) stored.push_back(Rows("SELECT * FROM " + table));
  CString relation = Relation(kSelf, "7777#9000");
  std::vector<CString> bodies = {
      "",
      "nCount=1|Ret1=1",
      relation.Left(relation.GetLength() - 10),  // 26 fields
      CString(std::string(3000, '\xA6').c_str()),
      CString((Sep() + Sep() + Sep()).c_str()),
  };
  std::vector<CString> relations;
  std::vector<CString> persons;
  for (const char* noId : {"abc", "", "0", "-0", "-3", " 7", "99999999999999999999", "9223372036854775808"}) {
    // The three company ids, and the record id as the user is A (20) or not (26).
    for (const size_t n : {3, 11, 14, 20}) relations.push_back(Relation(kSelf, "7777#9000", "22", {{n, noId}}));
    for (const size_t n : {3, 11, 14, 26}) relations.push_back(Relation("8888#9000", "7777#9000", "22", {{n, noId}}));
    // Supplier 701's contact person, or the company, by such an id.
    for (const auto& [company, person] : {std::pair<std::string, std::string>{"701", noId}, {noId, "8002"}}) {
      persons.push_back((std::string("1") + Sep() + "x" + Sep() + company + Sep() + person + Sep() + "y" + Sep() +
                         "e8002" + Sep() + U("周经理") + Sep())
                            .c_str());
    }
  }
  for (CString body : bodies) {
    wnd_->OnCustomerRelationAdded(body);
    wnd_->OnSupplierRelationAdded(body);
    wnd_->OnPartnerPersonChanged(body, 0);
    wnd_->OnPartnerPersonChanged(body, 7);
    wnd_->OnSupplierRelationDeleted(body);
  }
  for (CString body : relations) {
    wnd_->OnCustomerRelationAdded(body);
    wnd_->OnSupplierRelationAdded(body);
  }
  for (CString body : persons) wnd_->OnPartnerPersonChanged(body, 0);
  EXPECT_EQ(g_PartnerCompanies.size(), partners);
  for (int tab = 0; tab < 3; ++tab) EXPECT_EQ(Captions(tab), captions[tab]) << tab;
  for (size_t i = 0; i < tables.size(); ++i) EXPECT_EQ(Rows("SELECT * FROM " + tables[i]), stored[i]) << tables[i];
  EXPECT_EQ(g_CompanyFriends.size(), 2u);
}

}  // namespace

namespace {

using namespace partner_test;
using namespace protocol;

// A unit friend added (2403), on both sides (the user agreed to 7100's
// request, and asked 7200): the company friend lands in the panel, in
// g_CompanyFriends and in the store (on the added side under "常用客户分组"),
// so the same 2403 again binds nothing more.
TEST_F(PartnerEventsTest, AUnitFriendAddedIsListedOnceOnEitherSide) {
  auto fields = [](const std::vector<std::string>& utf8) {
    std::string text;
    for (const std::string& field : utf8) text += U(field.c_str()) + Sep();
    return text;
  };
  struct Case {
    const char* what;
    bool adding;
    const char* company;   // the company friend's account
    const char* caption;
    LONGLONG companyId;
    LONGLONG group;        // where its row goes
  };
  // Field 5 names group 12; the added side takes "常用客户分组" (11).
  const std::string partA = fields({"示例公司", "李四", "7100#9000", "", "12", "", "", "710", "8", "720", "新源材料",
                                    "签名", "", "9100"});
  const Case cases[] = {
      {"the adding side's echo", true, "7100#9000", "新源材料", 710, 12},
      {"the added side", false, "7200#9000", "示例公司", 720, 11},
  };
  AgreeToUnitFriend(*wnd_, "7100#9000?7199");
  AskUnitFriend(*wnd_, "7200#9000", "720");
  for (const Case& c : cases) {
    const std::string body =
        c.adding ? partA + kRowSeparator + Table({{"7101", "", "", "", "1", U("胡斌"), "", "1"}}) : partA;
    const size_t bound = Stored("SELECT * FROM SWHBLXRXXB");
    for (int time = 0; time < 2; ++time) {
      FromReceiveThread([&] {
        CString text = body.c_str();
        CString account = c.adding ? CString(kSelf) : CString(c.company);
        __int64 id = c.adding ? kSelfId : 7201;
        CString to = kSelf;
        __int64 toId = kSelfId;
        wnd_->OnUnitFriendAdded(text, account, id, to, toId);
      });
      ASSERT_TRUE(PumpUntil([&] { return IndexOf(0, c.caption) >= 0; })) << c.what;
    }
    PumpUntil([] { return false; }, 100);
    size_t listed = 0;
    for (const CompanyFriendInfo* company : g_CompanyFriends) listed += company->enterpriseNumber == c.company;
    EXPECT_EQ(listed, 1u) << c.what;
    const ItemInfo* row = panel_->GetList(0).GetRow(IndexOf(0, c.caption));
    EXPECT_EQ(row->parent->groupId, c.group) << c.what;
    EXPECT_EQ(Stored("SELECT * FROM SWHBLXRXXB"), bound + 1) << c.what << ": bound once";
    EXPECT_EQ(Stored("SELECT * FROM DWHYB WHERE HYBOSSID = " + std::to_string(c.companyId)), 1u) << c.what;
  }
}

// Where the business-partner panel is, an agreement to the user's unit
// friend request flashes the tray with its notice.
TEST_F(PartnerEventsTest, AUnitFriendAgreementFlashesTheTray) {
  AskUnitFriend(*wnd_, "7300#9000");
  wnd_->KillTimer(TrayIcon::kFlashTimer);
  CString body = (U("东方物流") + Sep() + U("马超") + Sep()).c_str();
  CString account = "7300#9000";
  __int64 id = 7301;
  wnd_->OnUnitFriendAgreed(body, account, id, 0);
  EXPECT_TRUE(wnd_->KillTimer(TrayIcon::kFlashTimer));
  EXPECT_TRUE(wnd_->GetMsgBoxManage()->GetOneMsgBySymbol("7300#9000?7301", 5));
}

}  // namespace
