// A re-login (2443) to a server that keeps one session per account: taken
// at once while no other link holds the account; while one does, that link
// is the re-logging desk's own lost link, which ends, unless another desk
// may come back: then the re-login is taken should that link end within
// the wait, else answered 58, the account being signed in elsewhere.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "protocol/command_codes.h"
#include "testing/company_data/company_data.h"
#include "testing/messaging_server/company_state.h"

namespace {

using msgserver::CompanyState;
using msgserver::Reply;
using namespace protocol;

constexpr int64_t kZhang = 1001;

std::vector<WORD> Codes(const std::vector<Reply>& replies, int link) {
  std::vector<WORD> codes;
  for (const Reply& reply : replies)
    if (reply.link == link && (reply.command == MSG_USER_LOGIN || reply.command == MSG_USER_KICKED))
      codes.push_back(reply.command);
  return codes;
}

class ReLogin : public ::testing::Test {
 protected:
  void SetUp() override {
    auto data = std::make_shared<companydata::CompanyData>();
    std::string error;
    ASSERT_TRUE(companydata::ReadCompanyFile(DEMO_COMPANY_FILE, data.get(), &error)) << error;
    data_ = data;
    state_ = std::make_shared<CompanyState>(data_, msgserver::CompanyOptions{});
    for (const companydata::Account& account : data_->accounts)
      if (companydata::AccountPerson(*data_, account)->id == kZhang) zhang_ = &account;
    ASSERT_NE(zhang_, nullptr);
  }

  // A sign-in (6) of 张伟 on link.
  std::vector<Reply> SignIn(int link) {
    companydata::LoginCheck check;
    check.account = zhang_;
    check.code = 0;
    return state_->LoginAnswer(check, link, 1);
  }

  // A re-login on link while holder holds the account and another desk
  // may come back: it waits for holder's end, with a 58 to follow, and
  // holder's end (a lost link's) takes it.
  void ExpectTakenOnceItEnds(int link, int holder) {
    const std::vector<Reply> waiting = state_->ReLogin(*zhang_, link, 1);
    ASSERT_EQ(Codes(waiting, 0), std::vector<WORD>{MSG_USER_KICKED});
    EXPECT_FALSE(waiting[0].endLink);
    EXPECT_EQ(waiting[0].delayMs, CompanyState::RelogHolderWaitMs());
    EXPECT_EQ(Codes(state_->ForgetLink(holder), link), std::vector<WORD>{MSG_USER_LOGIN});
    EXPECT_EQ(state_->MainLinkOf(kZhang), link);
    ASSERT_TRUE(waiting[0].sendIf);
    EXPECT_FALSE(waiting[0].sendIf()) << "a 58 after all";
  }

  // A re-login on link while holder holds the account and does not end:
  // 58 once the wait is over; holder keeps the account.
  void ExpectRefused(int link, int holder) {
    const std::vector<Reply> refused = state_->ReLogin(*zhang_, link, 1);
    ASSERT_EQ(Codes(refused, 0), std::vector<WORD>{MSG_USER_KICKED});
    EXPECT_FALSE(refused[0].endLink);
    EXPECT_EQ(refused[0].delayMs, CompanyState::RelogHolderWaitMs());
    ASSERT_TRUE(refused[0].sendIf);
    EXPECT_TRUE(refused[0].sendIf());
    EXPECT_EQ(state_->MainLinkOf(kZhang), holder);
    EXPECT_TRUE(state_->ForgetLink(link).empty());
  }

  std::shared_ptr<const companydata::CompanyData> data_;
  std::shared_ptr<CompanyState> state_;
  const companydata::Account* zhang_ = nullptr;
};

TEST_F(ReLogin, ADesksOwnLostLinkEndsAtOnce) {
  // The wait is the server's link time-out and a margin, so that a link
  // already lost surely ends within it.
  EXPECT_GT(CompanyState::RelogHolderWaitMs(), platform::settings::TimeoutMs("transport_link_timeout", 10000));

  // A free account is taken at once.
  ASSERT_EQ(Codes(state_->ReLogin(*zhang_, 1, 1), 0), std::vector<WORD>{MSG_USER_LOGIN});
  // Nobody else signed in to it: a re-login while link 1 holds is his own
  // desk's, and link 1 its lost link. It ends now, with no 58, and its end
  // takes the re-login.
  const std::vector<Reply> resumed = state_->ReLogin(*zhang_, 2, 1);
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_TRUE(resumed[0].endLink);
  EXPECT_EQ(resumed[0].link, 1);
  EXPECT_TRUE(Codes(resumed, 0).empty());
  EXPECT_EQ(Codes(state_->ForgetLink(1), 2), std::vector<WORD>{MSG_USER_LOGIN});
  EXPECT_EQ(state_->MainLinkOf(kZhang), 2);
  // Had link 1's desk been alive after all, it could come back: a later
  // lost link is waited for, and its end takes the re-login.
  ExpectTakenOnceItEnds(3, 2);
}

// Desk A signs in on link 1; desk B signs in to the same account on link 2
// while A's link is still held (A gets 58 there, which a lost link never
// delivers), or once it has ended. Each time A comes back by re-login, it
// is refused while B holds, and B is taken whenever it comes back.
TEST_F(ReLogin, ADeskReplacedIsRefusedAndTheDeskInUseIsTaken) {
  for (const bool endedFirst : {false, true}) {
    SCOPED_TRACE(endedFirst ? "A's link ended before B signed in" : "A's link held when B signed in");
    SetUp();
    ASSERT_EQ(Codes(SignIn(1), 0), std::vector<WORD>{MSG_USER_LOGIN});
    if (endedFirst) state_->ForgetLink(1);
    EXPECT_EQ(Codes(SignIn(2), 1), endedFirst ? std::vector<WORD>{} : std::vector<WORD>{MSG_USER_KICKED});
    if (!endedFirst) {
      EXPECT_TRUE(state_->ForgetLink(1).empty());
    }

    ExpectRefused(3, 2);
    // B's own lost link, in the same run: taken once it ends.
    ExpectTakenOnceItEnds(4, 2);
    // A again, while B holds.
    ExpectRefused(5, 4);

    // A restart ends every link; B comes back first and is taken at once,
    // and A after it is refused.
    state_->ForgetLink(4);
    ASSERT_EQ(Codes(state_->ReLogin(*zhang_, 6, 1), 0), std::vector<WORD>{MSG_USER_LOGIN});
    ExpectRefused(7, 6);

    // B away: his link ended. He is taken when he comes back.
    state_->ForgetLink(6);
    ASSERT_EQ(Codes(state_->ReLogin(*zhang_, 8, 1), 0), std::vector<WORD>{MSG_USER_LOGIN});
    EXPECT_EQ(state_->MainLinkOf(kZhang), 8);
  }
  // A server started afresh (as the program after a restart, from the
  // company file alone) takes the first desk back at once.
  state_ = std::make_shared<CompanyState>(data_, msgserver::CompanyOptions{});
  EXPECT_EQ(Codes(state_->ReLogin(*zhang_, 1, 1), 0), std::vector<WORD>{MSG_USER_LOGIN});
}

}  // namespace
