// Topic discussions in a group: a started topic (2451 from another member)
// and an ended one (2453) are stored and shown in the group as a line of
// the chat (to the open group chat window, or as a notice). Only a member
// of a group the user is in starts or ends its topics; the line names him
// as the store knows him (the packet's header), never by a name the body
// gives. Anything else is logged and files nothing.
#include "client/events/group_bodies.h"
#include "client/events/group_standing.h"
#include "client/main_window/main_wnd.h"
#include "client/session/client_globals.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "protocol/wire_text.h"
#include "outside/Estrivel/base_estrivel.h"
#include "platform/text/gbk.h"

using group_bodies::At;
using group_bodies::Fields;

namespace {

CString Decimal(LONGLONG value) {
  CString text;
  text.Format("%lld", value);
  return text;
}

// The font of the chat window of (account "?" group number), or an unset
// font (effects word -1) that the showing and storing steps replace by the
// user's own.
CHARFORMATA TopicFont(const CString& key) {
  CHARFORMATA font;
  std::memset(&font, 0, sizeof(font));
  font.dwEffects = static_cast<DWORD>(-1);
  if (auto* chat = dynamic_cast<BaseEstrivel*>(g_ChatWindowMap.FindWnd(key))) font = chat->GetChatFont();
  return font;
}

}  // namespace

void CMainWnd::OnTopicStarted(CString& body, CString& account, __int64& id) {
  RunOnUiThread([this, body, account, id = static_cast<LONGLONG>(id)] { DoTopicStarted(body, account, id); });
}

void CMainWnd::DoTopicStarted(const CString& body, const CString& account, LONGLONG id) {
  Fields f;
  if (!group_bodies::ReadTable(body, &f) || !group_bodies::IsGroupKey(At(f, 5), At(f, 2))) return;
  if (!group_standing::FromMemberOfOwnGroup("topic start", At(f, 5), At(f, 2), account, id)) return;
  // The member's name, title and content in their carried form, as every
  // chat text: the group's view shows them as words, never as pictures.
  using wire_text::Carry;
  CString text = Carry(group_standing::PersonName(account, id)) + GBK("发起主题为【") + Carry(At(f, 3)) + GBK("】的讨论.\r\n") + GBK("讨论内容:") +
                 Carry(At(f, 7)) + ".";
  std::vector<CString> args = {At(f, 1), "0", At(f, 5), Decimal(id), At(f, 6), CString(), At(f, 3), "0", At(f, 7)};
  {
    ManageDb db(g_UserDb);
    db.ExeOrders(SO_InsertSubjectInfo, &args);
  }
  define_by_wmk::ChatMsg msg;
  msg.kind = "52";
  msg.message = text;
  msg.time = At(f, 6);
  msg.senderAccount = account;
  msg.senderId = Decimal(id);
  msg.font = TopicFont(account + "?" + At(f, 5));
  CString number = At(f, 5);
  CString kind = At(f, 2);
  if (!NotifyChatMsg(msg, number, kind)) return;  // a copy
  StoreGroupMessage(msg, number, kind, 1);
}

void CMainWnd::OnTopicEnded(CString& body, CString& account, __int64& id) {
  RunOnUiThread([this, body, account, id = static_cast<LONGLONG>(id)] { DoTopicEnded(body, account, id); });
}

void CMainWnd::DoTopicEnded(const CString& body, const CString& account, LONGLONG id) {
  Fields f;
  if (!group_bodies::ReadTable(body, &f) || !group_bodies::IsGroupKey(At(f, 4), At(f, 1))) return;
  if (!group_standing::FromMemberOfOwnGroup("topic end", At(f, 4), At(f, 1), account, id)) return;
  const CString text = wire_text::Carry(group_standing::PersonName(account, id)) + GBK("结束主题为【") + wire_text::Carry(At(f, 2)) + GBK("】的讨论.");
  std::vector<CString> args = {At(f, 0), At(f, 4), At(f, 5)};
  {
    ManageDb db(g_UserDb);
    db.ExeOrders(SO_EndSubject, &args);
  }
  define_by_wmk::ChatMsg msg;
  msg.kind = "52";
  msg.message = text;
  msg.time = At(f, 5);
  msg.senderAccount = account;
  msg.senderId = Decimal(id);
  msg.font = TopicFont(account + "?" + At(f, 4));
  CString number = At(f, 4);
  CString kind = At(f, 1);
  if (!NotifyChatMsg(msg, number, kind)) return;  // a copy
  StoreGroupMessage(msg, number, kind, 1);
}
