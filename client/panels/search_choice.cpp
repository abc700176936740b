/*
 * Turns a chosen search row into one of three requests. The row is cut into fields, the kind picks
 * the path, and the fields are handed on by position. The group and unit paths check what the
 * client already knows before sending, then tell in a message box whether the sending worked, not
 * what the other side answered.
 */
#include "client/panels/search_choice.h"

#include <cstdlib>

#include "client/panels/person_commands.h"
#include "client/session/client_globals.h"
#include "outside/Yarrick/yarrick_manage.h"
#include "platform/text/gbk.h"
#include "protocol/reply_table.h"
#include "protocol/shared_records.h"
#include "protocol/window_messages.h"

namespace panels {

namespace {

using define_by_wmk::CMemberInfo;

void Say(CWnd* owner, const char* utf8) { g_YarrickMgr.ShowMessageBox(platform::text::GbkText(utf8), 0, owner, true); }

// GetToken moves `at` forward, which is what ends the loop. An empty row gives an empty vector.
std::vector<CString> FieldsOf(const CString& row) {
  std::vector<CString> fields;
  for (int at = 0; at < row.GetLength();) {
    CString field;
    ReplyTable::GetToken(row, field, kFieldSeparator, kFieldSeparatorLength, at);
    fields.push_back(field);
  }
  return fields;
}

}  // namespace

void ApplyToJoinGroup(const CString& number, const CString& kind, const CString& name, PanelHost& host, CWnd* owner) {
  if (number.IsEmpty()) return;
  if (FindListedGroup(number, std::atoi(kind.GetString())) != nullptr) {
    Say(owner, "您已经是该群的成员");
    return;
  }
  CWnd* main = host.HostWnd();
  // kind, name, number, verification message, own name; the owner is the
  // server's to find (receiver account empty, id 0).
  std::vector<CString> texts = {kind, name, number, CString(), g_SelfInfo.name, CString(), "0"};
  // The message carries a pointer to the local vector, so it is sent, not posted: SendMessage
  // returns only once the window has handled it. A missing window counts as a failure.
  const bool sent = main != nullptr && ::IsWindow(main->GetSafeHwnd()) &&
                    main->SendMessage(WM_SEND_2335, reinterpret_cast<WPARAM>(&texts)) == 0;
  Say(owner, sent ? "已发送加入请求, 请等待群主验证" : "发送加入请求失败!");
}

void AskUnitFriend(const CString& companyId, const CString& enterprise, PanelHost& host, CWnd* owner) {
  if (companyId.IsEmpty() || enterprise.IsEmpty()) {
    Say(owner, "单位信息不完整,添加单位好友失败!");
    return;
  }
  if (g_BusinessLevel.load() == 0) {
    Say(owner, "您没有商务伙伴功能, 不能添加单位好友");
    return;
  }
  if (enterprise == g_SelfInfo.account || std::strtoll(companyId.GetString(), nullptr, 10) == g_SelfInfo.companyId) {
    Say(owner, "不能添加自己单位为单位好友!");
    return;
  }
  bool known = false;
  {
    // The lock covers only the scan. A message box opened inside this block would keep the lists
    // locked until the user closed it.
    SectionGuard hold(g_ContactListsLock);
    for (const CompanyFriendInfo* company : g_CompanyFriends) known = known || company->enterpriseNumber == enterprise;
  }
  if (known) {
    Say(owner, "该单位已经是单位好友,不能添加!");
    return;
  }
  if (!host.RequestUnitFriend(enterprise, companyId)) {
    Say(owner, "发送添加单位好友请求失败");
    return;
  }
  Say(owner, "已发送添加单位好友请求, 请等待对方验证");
}

void ActOnSearchChoice(int kind, const CString& row, PanelHost& host, CWnd* owner) {
  const std::vector<CString> f = FieldsOf(row);
  // A position past the end reads as empty, so a person row of three fields is refused as
  // incomplete, while a group row without a number ends silently in ApplyToJoinGroup.
  auto at = [&f](size_t i) { return i < f.size() ? f[i] : CString(); };
  if (kind == 0) {
    if (at(0).IsEmpty() || at(3).IsEmpty()) {
      Say(owner, "好友信息不完整,加好友失败!");
      return;
    }
    CMemberInfo person;
    person.slot[CMemberInfo::kPersonId] = at(0);
    person.slot[CMemberInfo::kName] = at(1);
    person.slot[CMemberInfo::kGroupField] = at(3);
    AddPersonAsFriend(person, host, owner);
  } else if (kind == 1) {
    ApplyToJoinGroup(at(0), at(1), at(2), host, owner);
  } else if (kind == 2) {
    AskUnitFriend(at(0), at(4), host, owner);
  }
}

}  // namespace panels
