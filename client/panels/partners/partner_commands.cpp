// The business-partner panel's commands: the context menus of the
// company-friend tab, partner groups (add, rename, delete), a company's
// remark, move and deletion, its primary contact, chat, history and company
// information. Each change the server must know goes to the main window as
// a synchronous request (wParam the request text, every field followed by
// the field separator; lParam the result list): an empty list (no answer) or
// a first element "-1" (refused) changes nothing. Only then do the rows,
// the shared lists and the store change.
//
//   WM_PARTNER_ADD_GROUP        "2", name                 -> the new group id
//   WM_PARTNER_DEL_GROUP        group id, "2"
//   WM_PARTNER_RENAME_GROUP     group id, "2", new name
//   WM_PARTNER_REMARK           group id, company id, new remark
//   WM_PARTNER_MOVE             target group id, company id
//   WM_PARTNER_PRIMARY_CONTACT  own company id, own id, company id, person id
//   WM_PARTNER_DELETE           own text 2, own name, enterprise number, "2",
//                               group id, company id, bound person ids
//                               (lParam: the number of persons)
#include <cstdlib>

#include "client/panels/child_panel.h"
#include "client/panels/partners/business_friend_wnd.h"
#include "protocol/reply_table.h"
#include "client/session/client_globals.h"
#include "controls/Tessal/tessal_wnd.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "outside/Crestwan/zq_mnu.h"
#include "outside/Hollisk/hollisk.h"
#include "outside/Ostrel/modal_counter.h"
#include "outside/Quenlow/quenlow_wnd.h"
#include "outside/Torvessa/torvessa_wnd.h"
#include "platform/text/gbk.h"
#include "protocol/wire_text.h"

using define_by_wmk::GroupListItem;
using define_by_wmk::ItemInfo;

namespace {

const CString kSep = kFieldSeparator;

CString IdText(LONGLONG id) {
  CString text;
  text.Format("%I64d", id);
  return text;
}

// The group-name box takes at most 40 bytes; a longer text is cut without
// splitting a double-byte character.
constexpr int kGroupNameLimit = 40;
CString LimitName(const CString& name) {
  if (name.GetLength() <= kGroupNameLimit) return name;
  int end = 0;
  while (end < name.GetLength()) {
    const int step = static_cast<unsigned char>(name[end]) >= 0x81 ? 2 : 1;
    if (end + step > kGroupNameLimit) break;
    end += step;
  }
  return name.Left(end);
}

bool Refused(const std::vector<CString>& result) { return result.empty() || result.front() == "-1"; }

RecordSet StoreRows(SqlOrder order, std::vector<CString> args) {
  ManageDb db(g_UserDb);
  RecordSet rows;
  if (db.ExeOrders(order, &args)) {
    if (const auto* set = static_cast<const RecordSet*>(db.GetRecordSet())) rows = *set;
  }
  return rows;
}

// The company friend's primary contact as the store binds him: his key
// (the company's enterprise number, which his packets carry as his
// account, "?" his id); empty when no binding is marked. The flag is the
// last column of the bound persons' rows.
constexpr size_t kPrimaryFlagColumn = 14;
CString PrimaryContactKey(const ItemInfo& company) {
  for (const RecordRow& person : StoreRows(SO_GetBindPerInfo, {IdText(company.companyId)})) {
    if (person.size() > kPrimaryFlagColumn && person[kPrimaryFlagColumn] == "1" && !person[0].IsEmpty())
      return company.enterpriseNumber + "?" + person[0];
  }
  return CString();
}

// Tells a company friend's chat window whom its texts are for.
void TellTradePeer(CWnd& chat, CString key) {
  chat.SendMessage(WM_DEAL_CHAT_TEXT, reinterpret_cast<WPARAM>(&key), 0);
}

CompanyFriendInfo* CompanyFriendByNumber(const CString& enterprise) {
  SectionGuard hold(g_ContactListsLock);
  for (CompanyFriendInfo* company : g_CompanyFriends) {
    if (company->enterpriseNumber == enterprise) return company;
  }
  return nullptr;
}

}  // namespace

void CBusinessFriendWnd::Request(UINT message, CString text, std::vector<CString>& result) {
  result.clear();
  if (m_pMainWnd == nullptr || !::IsWindow(m_pMainWnd->GetSafeHwnd())) return;
  m_pMainWnd->SendMessage(message, reinterpret_cast<WPARAM>(&text), reinterpret_cast<LPARAM>(&result));
}

void CBusinessFriendWnd::Say(const char* utf8) {
  g_YarrickMgr.ShowMessageBox(platform::text::GbkText(utf8), 0, this, true);
}

ItemInfo* CBusinessFriendWnd::SelectedRow() const {
  CBusFriendList* list = CurrentList();
  return list != nullptr ? list->GetRow(list->GetCurSel()) : nullptr;
}

// ---- menus ---------------------------------------------------------------------------

LRESULT CBusinessFriendWnd::OnRButtonUp(WPARAM, LPARAM lParam) {
  // The click's point: the pointer's, or the selected row's when the
  // keyboard asked for the menu.
  CPoint cursor(lParam);
  ClientToScreen(&cursor);
  ShowContextMenu(cursor);
  return 0;
}

void CBusinessFriendWnd::ShowContextMenu(CPoint cursor) {
  CBusFriendList* list = CurrentList();
  if (list == nullptr) return;
  CPoint inList = cursor;
  list->ScreenToClient(&inList);
  CRect client;
  list->GetClientRect(&client);
  const int item = client.PtInRect(inList) ? list->IsClickedItem(inList) : -2;
  if (item == -2 || m_nCurrentTab != kCompanyTab) return;
  list->SetCurSel(item);
  list->SetSelIndex(item);
  list->Invalidate();
  ZqMnu menu;
  if (item == -1) {
    menu.LoadMenu({{kCmdAddGroup, GBK("添加分组")}, {kCmdSmallIcons, GBK("显示小头像")}, {kCmdLargeIcons, GBK("显示大头像")}});
    menu.DeleteMenu(m_bLargeIcons ? kCmdLargeIcons : kCmdSmallIcons, MF_BYCOMMAND);
  } else if (list->IsRootNode(item)) {
    menu.LoadMenu({{kCmdAddGroup, GBK("添加分组")},
                   {kCmdAddPartner, GBK("添加商务伙伴")},
                   {kCmdDeleteGroup, GBK("删除分组")},
                   {kCmdGroupLargeIcons, GBK("显示大头像")},
                   {kCmdGroupSmallIcons, GBK("显示小头像")},
                   {kCmdRenameGroup, GBK("修改分组名称")}});
    menu.DeleteMenu(m_bLargeIcons ? kCmdGroupLargeIcons : kCmdGroupSmallIcons, MF_BYCOMMAND);
    menu.DeleteMenu(kCmdAddPartner, MF_BYCOMMAND);
  } else {
    menu.LoadMenu({{kCmdHistory, GBK("消息记录")},
                   {kCmdOpenChat, GBK("发送即时消息")},
                   {kCmdMove, GBK("移动到...")},
                   {kCmdDelete, GBK("删除")},
                   {kCmdRemark, GBK("修改公司名称")},
                   {kCmdCompanyInfo, GBK("查看公司信息")}});
  }
  menu.TrackPopupMenu(TPM_LEFTBUTTON, cursor.x, cursor.y, this);
}

void CBusinessFriendWnd::ToggleIconSize() {
  if (CBusFriendList* list = CurrentList()) list->SetIconSize();
  m_bLargeIcons = !m_bLargeIcons;
}

// ---- groups --------------------------------------------------------------------------

void CBusinessFriendWnd::BeginGroupEdit() {
  // The edit takes the bottom strip of the list area, inside the frame
  // DrawWnd draws; the list's window ends above it.
  CRect area = m_rcListArea;
  if (m_nCurrentTab != kCompanyTab) area.top += kSubTabHeight;
  const CRect rows = panels::PlaceFramedField(m_GroupEdit, area, kEditHeight);
  if (CWnd* list = AreaWnd(m_nCurrentTab)) list->MoveWindow(&rows);
  m_bEditCancelled = false;
  m_GroupEdit.ShowWindow(SW_SHOW);
  Invalidate(FALSE);
  m_GroupEdit.SetFocus();
}

void CBusinessFriendWnd::CommitGroupName() {
  if (m_nCurrentTab != kCompanyTab || !m_GroupEdit.IsWindowVisible()) return;
  m_GroupEdit.ShowWindow(SW_HIDE);
  if (CWnd* area = AreaWnd(kCompanyTab)) area->MoveWindow(&m_rcListArea);
  CString name;
  m_GroupEdit.GetWindowText(name);
  name = LimitName(name);
  if (m_bEditCancelled) {
    m_bEditCancelled = false;
    return;
  }
  if (name.IsEmpty()) return;
  if (IsSystemGroupName(name)) {
    Say("该分组名称为系统默认分组名称, 不能添加.");
    return;
  }
  // The name is a field of the request: one that holds a mark is refused,
  // and the field comes back with it to be corrected.
  if (!wire_text::FindWireMark(name).IsEmpty()) {
    g_YarrickMgr.ShowMessageBox(wire_text::RefusalText(GBK("分组名称")), 0, this, true);
    BeginGroupEdit();
    return;
  }
  std::vector<CString> result;
  Request(WM_PARTNER_ADD_GROUP, CString("2") + kSep + name + kSep, result);
  if (result.empty()) return;
  // A refusal gives no group id: nothing is added for it.
  if (result.front() == "-1") return;
  const CString id = result.front();
  ItemInfo root;
  root.kind = 0;
  root.caption = name;
  root.groupId = std::strtoll(id.GetString(), nullptr, 10);
  const unsigned long top = 0;
  m_CompanyList.InsertNode(root, top);
  auto* group = new define_by_wmk::BusinessGroupInfo;
  group->flag = kCompanyGroupKind;
  group->name = name;
  group->groupId = root.groupId;
  {
    SectionGuard hold(g_ContactListsLock);
    g_BusinessGroups.push_back(group);
  }
  StoreRows(SO_InsertBusGroupInfo, {id, name, "2"});
  m_GroupEdit.SetWindowText("");
}

void CBusinessFriendWnd::RenameOrRemark() {
  ItemInfo* row = SelectedRow();
  if (row == nullptr) return;
  const int separator = row->caption.Find(kFieldSeparator);
  CString text = separator >= 0 ? row->caption.Left(separator) : CString();
  {
    CTorvessaWnd dialog(nullptr);
    dialog.SetText(text);
    ManageOstrel modal;
    if (dialog.DoModal() != IDOK) return;
    text = dialog.GetText();
  }
  // The server's SQL takes the text with every "'" doubled; the list and
  // the shared lists keep it as typed.
  CString wire = text;
  wire.Replace("'", "''");
  if (IsSystemGroupName(row->caption)) {
    Say("该分组为系统默认分组, 不能修改名称.");
    return;
  }
  if (IsSystemGroupName(text)) {
    Say("不能修改为系统分组名称.");
    return;
  }
  if (text.IsEmpty()) {
    Say("分组名称不能为空.");
    return;
  }
  CBusFriendList* list = CurrentList();
  std::vector<CString> result;
  if (row->parent != nullptr) {
    Request(WM_PARTNER_REMARK, IdText(row->groupId) + kSep + IdText(row->companyId) + kSep + wire + kSep, result);
    if (Refused(result)) {
      Say("修改备注失败");
      return;
    }
    bool listed = false;
    CString name;
    {
      SectionGuard hold(g_ContactListsLock);
      for (CompanyFriendInfo* company : g_CompanyFriends) {
        if (company->companyId != row->companyId) continue;
        company->remark = text;
        name = company->text3;
        listed = true;
        break;
      }
    }
    row->caption = listed && text == name ? name : text;
  } else {
    Request(WM_PARTNER_RENAME_GROUP, IdText(row->groupId) + kSep + "2" + kSep + wire + kSep, result);
    if (Refused(result)) {
      Say("修改分组名称失败");
      return;
    }
    row->caption = text;
  }
  if (list != nullptr) list->RedrawRow(row);
}

void CBusinessFriendWnd::DeleteSelected() {
  ItemInfo* row = SelectedRow();
  CBusFriendList* list = CurrentList();
  if (row == nullptr || list == nullptr) return;
  if (row->parent == nullptr) {
    if (IsSystemGroupName(row->caption)) {
      Say("该分组为系统默认分组, 不能删除.");
      return;
    }
    if (list->HasFriendInGroup(row)) {
      Say("分组下有单位好友");
      return;
    }
    const LONGLONG groupId = row->groupId;
    std::vector<CString> result;
    Request(WM_PARTNER_DEL_GROUP, IdText(groupId) + kSep + "2" + kSep, result);
    if (Refused(result)) {
      Say("删除单位分组失败");
      return;
    }
    list->DeleteGroup(row);
    define_by_wmk::BusinessGroupInfo* removed = nullptr;
    {
      SectionGuard hold(g_ContactListsLock);
      for (auto it = g_BusinessGroups.begin(); it != g_BusinessGroups.end(); ++it) {
        if ((*it)->groupId != groupId) continue;
        removed = *it;
        g_BusinessGroups.erase(it);
        break;
      }
    }
    delete removed;
    return;
  }
  const CompanyFriendInfo* company = CompanyFriendByNumber(row->enterpriseNumber);
  if (company == nullptr) return;
  const CString companyId = IdText(company->companyId);
  CString text = g_SelfInfo.orgRootName + kSep + g_SelfInfo.name + kSep + row->enterpriseNumber + kSep + "2" + kSep +
                 IdText(row->groupId) + kSep + companyId + kSep;
  int persons = 0;
  for (const RecordRow& person : StoreRows(SO_GetBindPerId, {companyId, "2"})) {
    if (person.empty()) continue;
    text += person[0] + kSep;
    ++persons;
  }
  if (m_pMainWnd != nullptr && ::IsWindow(m_pMainWnd->GetSafeHwnd())) {
    m_pMainWnd->SendMessage(WM_PARTNER_DELETE, reinterpret_cast<WPARAM>(&text), reinterpret_cast<LPARAM>(&persons));
  }
}

void CBusinessFriendWnd::MoveCompany() {
  ItemInfo* row = SelectedRow();
  CBusFriendList* list = CurrentList();
  if (row == nullptr || row->parent == nullptr || list == nullptr) return;
  CTessalWnd dialog(nullptr);
  dialog.SetAllGroupInfo(list->GetGroupInfo());
  Ostrel::Instance()->IncModalNum();
  dialog.DoModal();
  Ostrel::Instance()->DecModalNum();
  const ULONG_PTR key = dialog.GetNewKey();
  if (key == CTessalWnd::kNoKey || key == 0) return;
  const auto* target = reinterpret_cast<const ItemInfo*>(key);
  std::vector<CString> result;
  Request(WM_PARTNER_MOVE, IdText(target->groupId) + kSep + IdText(row->companyId) + kSep, result);
  if (result.empty()) {
    Say("移动分组失败");
    return;
  }
  // A refusal moves nothing.
  if (result.front() == "-1") return;
  {
    SectionGuard hold(g_ContactListsLock);
    for (CompanyFriendInfo* company : g_CompanyFriends) {
      if (company->enterpriseNumber == row->enterpriseNumber) company->partnerGroupId = target->groupId;
    }
  }
  list->MoveFriend(static_cast<unsigned long>(key), row);
}

LRESULT CBusinessFriendWnd::OnPrimaryContact(WPARAM wParam, LPARAM) {
  const auto* person = reinterpret_cast<const GroupListItem*>(wParam);
  const ItemInfo* row = SelectedRow();
  if (person == nullptr || row == nullptr || row->parent == nullptr) return 0;
  std::vector<CString> result;
  Request(WM_PARTNER_PRIMARY_CONTACT,
          IdText(g_SelfInfo.companyId) + kSep + IdText(g_SelfInfo.userId) + kSep + IdText(row->companyId) + kSep +
              person->personId + kSep,
          result);
  if (result.empty()) {
    Say("修改首要联系人失败");
    return 0;
  }
  if (result.front() == "-1") return 0;
  StoreRows(SO_UpdatePartner, {person->personId, IdText(row->companyId)});
  // The company's open chat follows: its next text goes to the new contact.
  if (CWnd* chat = g_ChatWindowMap.FindWnd(row->enterpriseNumber + "?0"))
    TellTradePeer(*chat, row->enterpriseNumber + "?" + person->personId);
  return 0;
}

// ---- chat, history, company information ---------------------------------------------

void CBusinessFriendWnd::OpenChat() {
  CBusFriendList* list = CurrentList();
  if (list == nullptr) return;
  const int selected = list->GetCurSel();
  const ItemInfo* row = list->GetRow(selected);
  if (selected < 0 || row == nullptr || row->parent == nullptr) return;
  if (row->enterpriseNumber.IsEmpty()) {
    Say("单位号为空!");
    return;
  }
  CWnd* chat = m_pHost->OpenChatByName(row->enterpriseNumber, m_nCurrentTab);
  // A company friend's chat is with its primary contact: the window's key
  // names the company, and no person.
  if (chat == nullptr || m_nCurrentTab != kCompanyTab) return;
  const CString contact = PrimaryContactKey(*row);
  if (!contact.IsEmpty()) TellTradePeer(*chat, contact);
}

void CBusinessFriendWnd::OpenHistory() {
  const ItemInfo* row = SelectedRow();
  if (row == nullptr || row->parent == nullptr) return;
  CHollisk viewer(nullptr);
  viewer.setLocatDb(&g_UserDb);
  viewer.setSelfInfo(g_SelfInfo, true);
  viewer.setParentDlg(m_pMainWnd != nullptr ? m_pMainWnd : GetParent());
  viewer.m_strId = IdText(row->companyId);
  viewer.m_strAccount = row->enterpriseNumber;
  viewer.m_nChatKind = 0;
  viewer.m_nFlag = 1;
  viewer.m_hOwner = m_hWnd;
  viewer.ReClickRightKey();
  ManageOstrel modal;
  viewer.DoModal();
}

void CBusinessFriendWnd::ShowCompanyInfo() {
  const ItemInfo* row = SelectedRow();
  if (row == nullptr || row->parent == nullptr) return;
  const RecordSet times = StoreRows(SO_GetCompTime, {row->enterpriseNumber});
  const bool known = !times.empty() && !times.front().empty() &&
                     !g_YarrickMgr.ReplaceSeparateSign(times.front().front(), "'").IsEmpty();
  if (!known) {
    m_pHost->RequestCompanyData(row->enterpriseNumber);
  }
  QuenlowWnd dialog(nullptr);
  dialog.SetDbBossNum(&g_UserDb, row->enterpriseNumber);
  dialog.SetCompInfo(StoreRows(SO_GetBusInfo, {row->enterpriseNumber}));
  ManageOstrel modal;
  dialog.DoModal();
}
