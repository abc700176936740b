// The large company for sign-in benchmarks: built from a seed with our own
// small generator, so the same seed gives the same company on every
// platform and library.
#include <string>

#include "testing/company_data/company_data.h"

namespace companydata {

namespace {

// 32-bit linear congruential generator (Numerical Recipes constants).
class Sequence {
 public:
  explicit Sequence(uint32_t seed) : state_(seed) {}
  uint32_t Next() {
    // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence does not depend on the
    // platform.
    state_ = state_ * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, so the lowest eight are
    // dropped; results stay below 16777216.
    return state_ >> 8;
  }
  // 0 .. bound-1; bound > 0.
  int Below(int bound) { return static_cast<int>(Next() % static_cast<uint32_t>(bound)); }

 private:
  uint32_t state_;
};

// Callers repeat the table sizes as literals (20, 24, 12 and 6): an added entry is not picked
// until its literal grows, and a removed one lets an index run past the end.
const char* const kSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周",
                                 "徐", "孙", "马", "朱", "胡", "郭", "何", "高", "林", "罗"};
const char* const kGiven[] = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳",
                              "杰", "娟", "涛", "明", "超", "秀", "霞", "平", "刚", "桂", "英", "华"};
const char* const kDepartmentWords[] = {"销售", "采购", "研发", "财务", "人事", "市场",
                                        "生产", "质检", "物流", "客服", "行政", "法务"};
const char* const kTitles[] = {"职员", "主管", "经理", "工程师", "助理", "专员"};

// Takes three or four draws from the caller's sequence, so a change here shifts every value
// generated afterwards.
std::string PersonName(Sequence& random) {
  std::string name = kSurnames[random.Below(20)];
  name += kGiven[random.Below(24)];
  if (random.Below(2) == 0) name += kGiven[random.Below(24)];
  return name;
}

}  // namespace

// One sequence feeds all the steps, so their order is part of the result. Ids come from fixed
// ranges that must stay apart: employees start at 100000 and contacts at 900000, which leaves room
// for 800000 employees.
CompanyData GenerateLargeCompany(uint32_t seed, const LargeCompanySize& size) {
  Sequence random(seed);
  CompanyData d;
  d.limits = {{"PS_FN", 300},  {"PS_CIGN", 4},          {"PS_GMANI", 3},        {"PS_COGN", 1},
              {"PS_GMANO", 3}, {"PS_TOFS", 1073741824}, {"PS_TDFS", 104857600}, {"PS_TFN", 5}};
  d.companies.push_back(Company{1, "90001", "兴华实业集团有限公司", "兴华实业", -1});
  for (int i = 0; i < size.partnerCompanies; ++i) {
    const std::string n = std::to_string(i + 1);
    d.companies.push_back(Company{2 + i, std::to_string(90100 + i), "合作单位" + n + "有限公司", "合作" + n, 0});
  }

  for (int i = 0; i < size.departments; ++i) {
    // The first ten departments are top level; a later one hangs under an earlier one, so the tree
    // has no cycles. For i = 25 the parent is one of 1000 to 1024.
    const int64_t parent = i < 10 ? -1 : 1000 + random.Below(i);
    d.departments.push_back(
        Department{1000 + i, std::string(kDepartmentWords[random.Below(12)]) + "部" + std::to_string(i + 1), parent});
  }

  for (int i = 0; i < size.employees; ++i) {
    Person p;
    p.id = 100000 + i;
    p.employeeNo = std::to_string(i + 1);
    p.name = PersonName(random);
    p.gender = random.Below(2) == 0 ? "男" : "女";
    p.departmentId = 1000 + (i == 0 ? 0 : random.Below(size.departments));
    p.state = random.Below(4) == 0 ? 1 : 5;
    p.title = kTitles[random.Below(6)];
    // Employee 0 is the person who signs in, so he is never stopped; about one in 200 of the
    // others is.
    p.stopped = i != 0 && random.Below(200) == 0;
    p.companyId = 1;
    d.persons.push_back(p);
  }
  int64_t contactId = 900000;
  for (int c = 0; c < size.partnerCompanies; ++c) {
    for (int k = 0; k < 3; ++k) {
      Person p;
      p.employee = false;
      p.id = contactId++;
      p.companyId = 2 + c;
      // Numbers restart at 1 in each company, so a number identifies a person only together with
      // the boss.
      p.employeeNo = std::to_string(k + 1);
      p.name = PersonName(random);
      p.gender = random.Below(2) == 0 ? "男" : "女";
      p.state = 5;
      p.phone = "010-6" + std::to_string(1000000 + random.Below(8999999));
      p.mobile = "13" + std::to_string(100000000 + random.Below(899999999));
      p.email = "contact" + std::to_string(p.id) + "@example.com";
      p.title = kTitles[random.Below(6)];
      d.persons.push_back(p);
    }
  }

  const int64_t self = 100000;
  d.accounts.push_back(Account{"90001", "#1000", "1", "demo", "ok", "100,901", 2, {}});
  d.modules = {{"JqBUY", "采购平台", "http://127.0.0.1/buy?u={$0}"},
               {"JqSALE", "销售平台", "http://127.0.0.1/sale?u={$0}"},
               {"OztJGSZ", "价格设置", "http://127.0.0.1/price?u={$0}"},
               {"OA", "办公系统", "http://127.0.0.1/oa?u={$0}&k={$1}&n={$2}"}};
  for (const Module& m : d.modules) d.accounts[0].modules.push_back(m.code);

  d.friendGroups = {{self, 1, "我的好友"}, {self, 2, "同事"}, {self, 3, "客户"}};
  // Friends are the employees right after the user, so none repeats and he is not his own friend.
  for (int i = 0; i < size.friends && i + 1 < size.employees; ++i)
    d.friends.push_back(Friend{self, 100001 + i, 1 + random.Below(3), random.Below(4) == 0 ? "老友" : ""});

  d.companyFriendGroups = {{1, "单位好友", 1}, {2, "供应商", 2}, {3, "客户", 2}};
  d.partnerGroups = {{1, "原料供应商", 0}, {2, "设备供应商", 0}, {3, "重点客户", 1}, {4, "一般客户", 1}};
  for (int c = 0; c < size.partnerCompanies; ++c) {
    // Even positions become company friends and odd ones partners, so no company is both.
    if (c % 2 == 0) {
      d.companyFriends.push_back(
          CompanyFriend{5000 + c, c % 4 == 0 ? 1 : 2, 2 + c, c % 4 == 0 ? 0 : 1, "友好单位" + std::to_string(c + 1)});
    } else {
      // Kind alternates among the odd positions: c = 1 gives 0, c = 3 gives 1, c = 5 gives 0. The
      // group is then drawn from the two of that kind.
      const int kind = (c / 2) % 2;
      const int64_t group = kind == 0 ? 1 + random.Below(2) : 3 + random.Below(2);
      d.partners.push_back(Partner{7000 + c, {group}, 2 + c, "伙伴" + std::to_string(c + 1), kind});
    }
  }

  for (int g = 0; g < size.groups; ++g) {
    Group group;
    group.id = 50000 + g;
    group.number = std::to_string(800000 + g);
    group.kind = g % 10 == 0 ? 2 : 1;
    group.name = "项目群" + std::to_string(g + 1);
    group.intro = "项目沟通";
    group.note = "";
    d.groups.push_back(group);
    // The user manages each group; its first other member owns it.
    d.groupMembers.push_back(GroupMember{group.id, self, 1, ""});
    // Counting starts at 1 because the user already fills one place; with a single employee there
    // is nobody to draw, and Below needs a positive bound.
    for (int m = 1; m < size.membersPerGroup && size.employees > 1; ++m) {
      d.groupMembers.push_back(GroupMember{group.id, 100001 + random.Below(size.employees - 1), m == 1 ? 0 : 2, ""});
    }
  }
  // A member listed twice in one group is listed once.
  std::vector<GroupMember> unique;
  for (const GroupMember& m : d.groupMembers) {
    bool seen = false;
    // Members were appended group by group, so the backward scan can stop at the first row of
    // another group. The first entry wins, which keeps the type 0 member when a later draw repeats
    // him.
    for (size_t k = unique.size(); k-- > 0 && unique[k].groupId == m.groupId;)
      seen = seen || unique[k].personId == m.personId;
    if (!seen) unique.push_back(m);
  }
  d.groupMembers = std::move(unique);

  for (int i = 0; i < 20 && i + 1 < size.employees; ++i)
    d.recents.push_back(Recent{self, false, 100001 + random.Below(size.employees - 1), "2026-01-05 10:00:00"});
  for (int i = 0; i < 10 && i < size.groups; ++i)
    d.recents.push_back(Recent{self, true, 50000 + i, "2026-01-05 11:00:00"});
  d.dealInfo = {{"1", "采购订单", "http://127.0.0.1/deal/1"}, {"2", "销售订单", "http://127.0.0.1/deal/2"}};
  // Runs last because rows added afterwards would be absent from the index.
  d.Index();
  return d;
}

}  // namespace companydata
