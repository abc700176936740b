// A re-login (2443) to a server that keeps one session per account: taken
// at once while no other link holds the account; while one does, taken
// should that link end within the wait (it was already lost), else
// answered 58, the account being signed in elsewhere.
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

TEST(ReLogin, ResumesOnlyWhatNoOtherLinkHolds) {
  auto data = std::make_shared<companydata::CompanyData>();
  std::string error;
  ASSERT_TRUE(companydata::ReadCompanyFile(DEMO_COMPANY_FILE, data.get(), &error)) << error;
  auto state = std::make_shared<CompanyState>(data, msgserver::CompanyOptions{});
  const companydata::Account* zhang = nullptr;
  for (const companydata::Account& account : data->accounts)
    if (companydata::AccountPerson(*data, account)->id == kZhang) zhang = &account;
  ASSERT_NE(zhang, nullptr);
  companydata::LoginCheck check;
  check.account = zhang;
  check.code = 0;
  // Desk A signs in on link 1.
  ASSERT_EQ(Codes(state->LoginAnswer(check, 1, 1), 0), std::vector<WORD>{MSG_USER_LOGIN});

  // A re-login on link 2 while link 1 holds: 58 once the wait is over,
  // unless link 1 ends first.
  const std::vector<Reply> waiting = state->ReLogin(*zhang, 2, 1);
  ASSERT_EQ(Codes(waiting, 0), std::vector<WORD>{MSG_USER_KICKED});
  EXPECT_EQ(waiting[0].delayMs, CompanyState::RelogHolderWaitMs());
  ASSERT_TRUE(waiting[0].sendIf);
  // Link 1 was lost already: its end takes the re-login, and the 58 stays.
  EXPECT_EQ(Codes(state->ForgetLink(1), 2), std::vector<WORD>{MSG_USER_LOGIN});
  EXPECT_EQ(state->MainLinkOf(kZhang), 2);
  EXPECT_FALSE(waiting[0].sendIf());

  // Desk B signs in on link 3 (link 2 gets 58, as any sign-in does), and
  // desk A's next re-login, on link 4, finds B still there: 58.
  EXPECT_EQ(Codes(state->LoginAnswer(check, 3, 1), 2), std::vector<WORD>{MSG_USER_KICKED});
  const std::vector<Reply> refused = state->ReLogin(*zhang, 4, 1);
  ASSERT_EQ(Codes(refused, 0), std::vector<WORD>{MSG_USER_KICKED});
  EXPECT_TRUE(refused[0].sendIf());
  EXPECT_EQ(state->MainLinkOf(kZhang), 3);
  EXPECT_TRUE(state->ForgetLink(4).empty());

  // Every link ends (a restart): the next re-login is taken at once.
  state->ForgetLink(3);
  EXPECT_EQ(Codes(state->ReLogin(*zhang, 5, 1), 0), std::vector<WORD>{MSG_USER_LOGIN});
  EXPECT_EQ(state->MainLinkOf(kZhang), 5);
}

}  // namespace
