/*
 * Shows an organisation as a tree of companies, departments and persons, filled from the user
 * database one branch at a time. Selecting a node leads to ExpandNode, which queries its children
 * once, marks it as loaded and opens it. Three maps hold the records behind the nodes and a fourth
 * finds a person's node by id; they must change together with the tree. Pushed changes edit the
 * nodes that are present and drop out when the node they need is not there. The menu and the
 * double click act on the selected person, while the card belongs to the node under the mouse.
 */
#include "client/panels/org_manage/ach_frame_wnd.h"

#include <cstdlib>

#include "client/panels/child_panel.h"
#include "client/panels/hover_cards.h"
#include "client/panels/person_commands.h"
#include "protocol/window_messages.h"
#include "client/session/client_globals.h"
#include "local_store/dorvane.h"
#include "outside/Crestwan/zq_mnu.h"
#include "outside/Morvant/zq_ach_tree.h"
#include "outside/Vindrel/skin_scroll.h"
#include "outside/Yarrick/yarrick_manage.h"
#include "platform/text/gbk.h"

using define_by_wmk::CMemberInfo;

namespace {

using Row = std::vector<CString>;

// The rows are copied out because the record set belongs to the local db object, which ends with
// this call. A missing record set gives an empty result, so callers cannot tell it from a query
// that found nothing.
std::vector<Row> Query(SqlOrder order, std::vector<CString> args) {
  ManageDb db(g_UserDb);
  db.ExeOrders(order, &args);
  const auto* rows = static_cast<const RecordSet*>(db.GetRecordSet());
  return rows != nullptr ? *rows : std::vector<Row>();
}

// A row with too few columns reads as empty text, which atoi and Number turn into 0. The result
// refers into the row, so it must not outlive it.
const CString& Column(const Row& row, size_t index) {
  static const CString kEmpty;
  return index < row.size() ? row[index] : kEmpty;
}

// Leading zeros vanish and empty text gives 0, so "0012" and "12" name the same person in
// m_PersonIds.
LONGLONG Number(const CString& text) { return std::strtoll(text.GetString(), nullptr, 10); }

CString Decimal(LONGLONG value) {
  CString text;
  text.Format("%I64d", value);
  return text;
}

// Any text other than the one compared here, an empty one included, counts as not a man and gets
// the second pair of images.
bool IsMan(const CMemberInfo& person) {
  CString gender = person.slot[CMemberInfo::kGender];
  gender.Trim();
  return gender == GBK("男");
}

int StateOf(const CMemberInfo& person) {
  if (Number(person.slot[CMemberInfo::kPersonId]) == g_SelfInfo.userId) return g_SelfInfo.status;
  return atoi(person.slot[CMemberInfo::kPresence].GetString());
}

// The person's image for a state (4, 5 and 0 offline).
int PersonImage(const CMemberInfo& person, int state) {
  const bool offline = state == 4 || state == 5 || state == 0;
  // Gives 0 for a man online, 1 for a man offline, 2 and 3 for the others. A man who is busy
  // (state 2) gets 0 + 0 = 0, as busy and away count as online here.
  return (IsMan(person) ? 0 : 2) + (offline ? 1 : 0);
}

// Only busy and away add a suffix; online and offline persons show the bare name, and the image
// tells those two apart.
CString Caption(const CMemberInfo& person, int state) {
  CString caption = person.slot[CMemberInfo::kName];
  if (state == 2) caption += GBK("(忙碌)");
  if (state == 3) caption += GBK("(离开)");
  return caption;
}

}  // namespace

AchFrameWnd::AchFrameWnd() : ZqBaseDlg(kTemplateId, nullptr) {
  m_bNoCaption = TRUE;
  m_bNoFrame = TRUE;
  OnMessage(WM_NOTIFY, &AchFrameWnd::OnNotify);
  OnMessage(WM_LIST_HOVER_RESET, &AchFrameWnd::OnHoverReset);
  // Loading hangs on the selection: a branch is fetched the first time its node is selected.
  // Application input is switched off around the load and must be switched on again on the same
  // path, so ExpandNode must not be left early past the second call.
  m_Tree.SetSelectionHandler([this](TreeItem item) {
    if (item == 0) return;
    g_YarrickMgr.EnableApplication(false);
    ExpandNode(item);
    g_YarrickMgr.EnableApplication(true);
  });
}

AchFrameWnd::~AchFrameWnd() = default;

BOOL AchFrameWnd::Create(UINT templateId, CWnd* parent) { return panels::CreateChildPanel(*this, templateId, parent); }

BOOL AchFrameWnd::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  CRect client;
  GetClientRect(&client);
  auto card = std::make_unique<ShowFloatWnd>();
  // The card window comes first; without it the dialog is cancelled before the tree exists, and
  // m_pFloatWnd stays null, which the mouse code checks for.
  if (!card->CreateFloatWnd(this)) {
    OnCancel();
    return FALSE;
  }
  m_pFloatWnd = std::move(card);
  if (!m_Tree.CreateEx(0, "OrgManageTree", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, client, this, kTreeControl))
    return FALSE;
  m_Tree.SetTextFont(static_cast<HFONT>(GetFont()));
  if (GetScrollSkin() != nullptr) {
    m_Tree.MoveWindow(client.left, client.top, 1, 1);
    m_pScrollFrame = SkinWndScroll(&m_Tree, GetScrollSkin());
    if (m_pScrollFrame != nullptr) m_pScrollFrame->MoveWindow(&client);
  }
  // This placeholder is in none of the maps, so selecting it loads nothing and it has no menu or
  // card. ReloadTree removes it with the rest.
  m_Tree.InsertItem(GBK("数据正在加载...."), 0, 0, OrgManageTree::kRoot);
  return TRUE;
}

void AchFrameWnd::OnSize(UINT type, int cx, int cy) {
  ZqBaseDlg::OnSize(type, cx, cy);
  // A size message can arrive while the dialog is being created, before OnInitDialog has made the
  // tree.
  if (!::IsWindow(m_Tree.GetSafeHwnd())) return;
  // The scroll frame (or the tree) covers the client area grown by a pixel.
  CRect grown(0, 0, cx, cy);
  // For a client area of 200 by 300 the rectangle becomes (-1, -1, 201, 301), which puts the
  // outermost pixel on each side out of view.
  grown.InflateRect(1, 1);
  if (m_pScrollFrame != nullptr) {
    m_pScrollFrame->MoveWindow(&grown);
  } else {
    m_Tree.MoveWindow(&grown);
  }
}

BOOL AchFrameWnd::PreTranslateMessage(MSG* msg) {
  // In a standard dialog Enter and Escape mean OK and Cancel, which would close this child panel;
  // both keys are swallowed here.
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) return TRUE;
  return ZqBaseDlg::PreTranslateMessage(msg);
}

// ---- the mouse, the menu and the cards ------------------------------------------

CMemberInfo* AchFrameWnd::GetSelectedPerson() {
  // Returns null unless the selected node is a person. The pointer refers to the record owned by
  // m_Persons and is valid only until that node is removed or the tree is reloaded.
  const auto found = m_Persons.find(m_Tree.GetSelectedItem());
  if (found == m_Persons.end()) return nullptr;
  // This writes to the stored record, not to a copy, so the chat, the history and the rights
  // request that follow all see the user's own account in this field.
  found->second->slot[CMemberInfo::kGroupField] = g_SelfInfo.account;
  return found->second.get();
}

LRESULT AchFrameWnd::OnNotify(WPARAM, LPARAM lParam) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  // Notifications of other child controls are left unhandled; the answer 1 below means the tree's
  // message was dealt with.
  if (header == nullptr || header->idFrom != static_cast<UINT_PTR>(kTreeControl)) return 0;
  const bool root = m_Tree.GetParentItem(m_Tree.GetSelectedItem()) == OrgManageTree::kRoot;
  if (header->code == NM_RCLICK) {
    ShowPersonMenu();
    return 1;
  }
  if (header->code == NM_DBLCLK) {
    CMemberInfo* person = GetSelectedPerson();
    if (person == nullptr || root) return 0;  // companies and departments open or close
    panels::OpenPersonChat(*person, *m_pHost);
    return 1;
  }
  return 0;
}

LRESULT AchFrameWnd::OnHoverReset(WPARAM, LPARAM) {
  // With the hover node forgotten, the next mouse move over the same row counts as a new one and
  // starts the wait for the card again.
  m_nHoverItem = 0;
  return 0;
}

void AchFrameWnd::ShowPersonMenu() {
  // An empty rectangle takes away the row the card belonged to before the menu opens.
  if (m_pFloatWnd != nullptr) m_pFloatWnd->SetFloatWndLogoRect(CRect(), this);
  CPoint cursor;
  // A menu opened from the keyboard appears at the point the tree supplies; otherwise the cursor
  // position decides, and the node is found by a hit test there.
  if (!m_Tree.KeyboardMenuPoint(&cursor)) ::GetCursorPos(&cursor);
  CPoint inTree = cursor;
  m_Tree.ScreenToClient(&inTree);
  const TreeItem item = m_Tree.HitTest(inTree);
  if (item == 0 || m_Tree.GetParentItem(item) == OrgManageTree::kRoot || m_Persons.count(item) == 0) return;
  // The node must be selected before the menu is shown, because OnCommand later finds its person
  // through the selection.
  m_Tree.SelectItem(item);
  const CMemberInfo* person = GetSelectedPerson();
  if (person == nullptr) return;
  ZqMnu menu;
  menu.LoadMenu(panels::PersonMenuItems());
  // The loop runs over the shared item list and not over the menu itself, since entries are
  // deleted from the menu on the way. Deleting by command id keeps it independent of shifting
  // positions.
  for (const ZqMnuItem& entry : panels::PersonMenuItems()) {
    if (entry.id != kCmdOpenChat && entry.id != kCmdHistory && entry.id != kCmdAddFriend && entry.id != kCmdDetails &&
        entry.id != kCmdSetRights) {
      menu.DeleteMenu(entry.id, MF_BYCOMMAND);
    }
  }
  const CString id = person->slot[CMemberInfo::kPersonId];
  // Nobody can add himself as a friend, so the entry is greyed on the own row. The ids are
  // compared as numbers, which ignores leading zeros.
  if (Number(id) == g_SelfInfo.userId) {
    menu.EnableMenuItem(kCmdAddFriend, MF_GRAYED);
    menu.EnableMenuItem(kCmdSetRights, MF_GRAYED);
  } else {
    // The rights only for an administrator, of a person of the own company
    // or of a company below it.
    CString ownCompany;
    ownCompany.Format("%d", static_cast<int>(g_SelfInfo.companyId));
    std::vector<CString> args = {id, ownCompany};
    ManageDb db(g_UserDb);
    if (!OwnRightsManage() || !db.ExeOrders(SO_RecursionBossid, &args)) menu.EnableMenuItem(kCmdSetRights, MF_GRAYED);
    if (m_pHost->HasFriend(g_SelfInfo.account, id)) menu.EnableMenuItem(kCmdAddFriend, MF_GRAYED);
  }
  // The panel's menu mode 2 takes the rights entry out.
  menu.DeleteMenu(kCmdSetRights, MF_BYCOMMAND);
  menu.TrackPopupMenu(0, cursor.x, cursor.y, this);
}

BOOL AchFrameWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  if (id != kCmdOpenChat && id != kCmdHistory && id != kCmdAddFriend && id != kCmdDetails && id != kCmdSetRights) {
    return ZqBaseDlg::OnCommand(wParam, lParam);
  }
  CMemberInfo* person = GetSelectedPerson();
  // The command counts as handled even without a selected person, so it does not travel on to the
  // base class.
  if (person == nullptr) return TRUE;
  switch (id) {
    case kCmdOpenChat: panels::OpenPersonChat(*person, *m_pHost); break;
    case kCmdHistory: panels::OpenPersonHistory(*person, *m_pHost, m_hWnd); break;
    case kCmdAddFriend: panels::AddPersonAsFriend(*person, *m_pHost, this); break;
    case kCmdDetails: panels::OpenPersonDetails(*person, *m_pHost); break;
    case kCmdSetRights:
      // Both arguments come from the selected record; GetSelectedPerson has just put the user's
      // own account into the first.
      m_pHost->GetCurrentUserLimit(person->slot[CMemberInfo::kGroupField], person->slot[CMemberInfo::kPersonId]);
      break;
    default: break;
  }
  return TRUE;
}

void AchFrameWnd::OnMouseMove(UINT flags, CPoint point) {
  CPoint inTree = point;
  // The point arrives in panel coordinates and the tree needs its own, so it goes through screen
  // coordinates. m_ptMouse keeps the panel form, and ShowCard converts it again.
  ClientToScreen(&inTree);
  m_Tree.ScreenToClient(&inTree);
  const TreeItem item = m_Tree.HitTest(inTree);
  m_ptMouse = point;
  // Only a change of node restarts the count; moving within one row lets the wait run on. The old
  // card's rectangle is cleared at once.
  if (item != m_nHoverItem) {
    m_nHoverItem = item;
    if (m_pFloatWnd != nullptr) m_pFloatWnd->SetFloatWndLogoRect(CRect(), this);
    m_nHoverTicks = 0;
    SetTimer(kHoverTimer, 1, nullptr);
  }
  ZqBaseDlg::OnMouseMove(flags, point);
}

void AchFrameWnd::OnTimer(UINT_PTR id) {
  if (id == kHoverTimer && ++m_nHoverTicks >= kHoverTicks) {
    // The timer is stopped as soon as the count is reached, so one rest of the mouse brings one
    // card.
    KillTimer(kHoverTimer);
    m_nHoverTicks = 0;
    ShowCard();
  }
  ZqBaseDlg::OnTimer(id);
}

void AchFrameWnd::ShowCard() {
  // The tree may have been reloaded or the node deleted while the timer ran, so the remembered
  // node is checked before use.
  if (m_pFloatWnd == nullptr || m_nHoverItem == 0 || !m_Tree.Exists(m_nHoverItem)) return;
  // Only while the mouse is still inside the item's row.
  CPoint mouse = m_ptMouse;
  ClientToScreen(&mouse);
  m_Tree.ScreenToClient(&mouse);
  if (m_Tree.HitTest(mouse) != m_nHoverItem) return;
  CRect tree;
  m_Tree.GetWindowRect(&tree);
  // Rounds the mouse down to the top of its row. If rows were 20 high, a mouse at y 47 would give
  // 47 / 20 * 20 = 40 below the tree's top edge, and the row rectangle would run from 40 to 60.
  const int top = tree.top + (mouse.y / OrgManageTree::kRowHeight) * OrgManageTree::kRowHeight;
  CRect row(0, mouse.y - mouse.y % OrgManageTree::kRowHeight, tree.Width(), 0);
  row.bottom = row.top + OrgManageTree::kRowHeight;
  m_pFloatWnd->SetFloatWndLogoRect(row, &m_Tree);
  CWnd* host = m_pMainWnd != nullptr ? m_pMainWnd : GetParent();
  // A node has its record in one of the three maps, and the map that holds it decides the kind of
  // card. The placeholder is in none and gets no card.
  if (const auto company = m_Companies.find(m_nHoverItem); company != m_Companies.end()) {
    panels::ShowCompanyCard(*m_pFloatWnd, panels::CardLeftOf(host, top, 261, 174),
                            company->second->slot[OwnCompanyInfo::kField2]);
  } else if (const auto department = m_Departments.find(m_nHoverItem); department != m_Departments.end()) {
    const DepartmentInfo& info = *department->second;
    panels::ShowDepartmentCard(*m_pFloatWnd, panels::CardLeftOf(host, top, 200, 100),
                               info.slot[DepartmentInfo::kDepartmentId], info.slot[DepartmentInfo::kCompanyId],
                               info.slot[DepartmentInfo::kParentId]);
  } else if (const auto person = m_Persons.find(m_nHoverItem); person != m_Persons.end()) {
    panels::ShowPersonCard(*m_pFloatWnd, panels::CardLeftOf(host, top, 261, 174),
                           Number(person->second->slot[CMemberInfo::kPersonId]),
                           person->second->slot[CMemberInfo::kGroupField]);
  }
}

// This right also decides whether persons with a stopped account are visible: AddPersonRow skips
// them and SetAccountState removes them for a user without it.
bool AchFrameWnd::OwnRightsManage() { return define_by_wmk::HasRightCode(g_SelfInfo.rightsText, "100"); }

// Returns 0 for a person without a node, which is normal while his branch has not been loaded.
TreeItem AchFrameWnd::FindPerson(LONGLONG personId) const {
  auto found = m_PersonIds.find(personId);
  return found != m_PersonIds.end() ? found->second : 0;
}

void AchFrameWnd::ReloadTree() {
  // The maps are keyed by tree nodes, so they are emptied together with the tree; an entry left
  // behind would point to a node that is gone.
  m_Tree.DeleteAllItems();
  m_Companies.clear();
  m_Departments.clear();
  m_Persons.clear();
  m_PersonIds.clear();
  // The root node gets its own copy of the company record, so g_OwnCompany can change later
  // without altering what the node holds.
  auto own = std::make_unique<OwnCompanyInfo>(g_OwnCompany);
  const TreeItem item = m_Tree.InsertItem(own->slot[OwnCompanyInfo::kCompanyName], kCompanyImage,
                                          kCompanySelectedImage, OrgManageTree::kRoot);
  m_Companies[item] = std::move(own);
  ExpandNode(item);
}

void AchFrameWnd::ExpandNode(TreeItem item) {
  // The mark in the item data makes each branch load once; without it a second selection would
  // insert all children again. A loaded node also returns before Expand, so a branch the user has
  // closed stays closed.
  if (!m_Tree.Exists(item) || m_Tree.GetItemData(item) == kLoadedMark) return;
  if (m_Companies.count(item) != 0) {
    LoadCompany(item);
  } else if (m_Departments.count(item) != 0) {
    LoadDepartment(item);
  } else {
    return;
  }
  ++m_nLoads;
  // The mark is set even when the queries found nothing, so an empty branch is not queried again
  // until the tree is reloaded.
  m_Tree.SetItemData(item, kLoadedMark);
  m_Tree.Expand(item);
}

void AchFrameWnd::AddPersonRow(TreeItem parent, const Row& row) {
  const int socket = atoi(Column(row, 7).GetString());
  // A value other than 0 in column 7 marks a stopped account, whose row appears only for a user
  // with the rights management.
  if (socket != 0 && !OwnRightsManage()) return;
  auto person = std::make_unique<CMemberInfo>();
  person->slot[CMemberInfo::kPersonId] = g_YarrickMgr.DeleteZeros(Column(row, 0));
  person->slot[CMemberInfo::kName] = Column(row, 1);
  person->slot[CMemberInfo::kGender] = Column(row, 2);
  person->slot[CMemberInfo::kDepartmentId] = g_YarrickMgr.DeleteZeros(Column(row, 3));
  person->slot[CMemberInfo::kEmployeeNumber] = Column(row, 4);
  person->slot[CMemberInfo::kGroupField] = Column(row, 5);
  const CString state = Column(row, 6);
  // A stored state of 0 or an empty one becomes "4", which PersonImage shows as offline; other
  // states are kept as they are.
  person->slot[CMemberInfo::kPresence] = atoi(state.GetString()) == 0 ? CString("4") : state;
  person->accountMarker = socket;
  InsertPerson(parent, std::move(person));
}

void AchFrameWnd::AddDepartmentRow(TreeItem companyItem, const Row& row, const CString& companyId,
                                   bool underDepartment) {
  auto department = std::make_unique<DepartmentInfo>();
  department->slot[DepartmentInfo::kDepartmentId] = g_YarrickMgr.DeleteZeros(Column(row, 0));
  department->slot[DepartmentInfo::kName] = Column(row, 1);
  department->slot[DepartmentInfo::kParentId] = g_YarrickMgr.DeleteZeros(Column(row, 2));
  department->slot[DepartmentInfo::kCompanyId] = companyId;
  // The company node is the fallback. A nested department finds its parent only if the parent's
  // row came earlier, so the order of the query's rows shapes the tree.
  TreeItem parent = companyItem;
  if (!underDepartment) {
    // Under the department of the parent id when it has a node.
    for (const auto& [item, known] : m_Departments)
      if (known->slot[DepartmentInfo::kDepartmentId] == department->slot[DepartmentInfo::kParentId]) parent = item;
  }
  // Each department goes in as the first child, so rows A, B appear as B, A, and departments stand
  // above the persons that were loaded before them.
  const TreeItem item = m_Tree.InsertItem(department->slot[DepartmentInfo::kName], kDepartmentImage,
                                          kDepartmentSelectedImage, parent, OrgManageTree::kFirst);
  if (item != 0) m_Departments[item] = std::move(department);
}

// Persons, departments and child companies are loaded in this order. Only one level of companies
// is added; a child company gets its own content when ExpandNode reaches it.
void AchFrameWnd::LoadCompany(TreeItem item) {
  const CString companyId = m_Companies[item]->slot[OwnCompanyInfo::kField2];
  for (const Row& row : Query(SO_GetFristPersonInfo, {companyId})) AddPersonRow(item, row);
  for (const Row& row : Query(SO_GetFristDepartInfo, {companyId})) AddDepartmentRow(item, row, companyId, false);
  for (const Row& row : Query(SO_GetFristBossInfo, {companyId})) {
    auto company = std::make_unique<OwnCompanyInfo>();
    // This slot holds the company's id, the key for its own queries and for the node lookups in
    // SelectCompany and SelectPerson. The zeros are stripped so that the texts compare equal
    // there.
    company->slot[OwnCompanyInfo::kField2] = g_YarrickMgr.DeleteZeros(Column(row, 0));
    company->slot[OwnCompanyInfo::kCompanyName] = Column(row, 1);
    company->slot[OwnCompanyInfo::kField3] = companyId;
    const TreeItem child =
        m_Tree.InsertItem(company->slot[OwnCompanyInfo::kCompanyName], kCompanyImage, kCompanySelectedImage, item);
    if (child != 0) m_Companies[child] = std::move(company);
  }
}

void AchFrameWnd::LoadDepartment(TreeItem item) {
  // The reference stays valid while AddDepartmentRow adds to the map, as the map holds pointers
  // and the record itself does not move.
  const DepartmentInfo& department = *m_Departments[item];
  const CString departmentId = department.slot[DepartmentInfo::kDepartmentId];
  const CString companyId = department.slot[DepartmentInfo::kCompanyId];
  for (const Row& row : Query(SO_GetDepartBottomPersonInfo, {departmentId, companyId})) AddPersonRow(item, row);
  // The last argument puts the children directly under this node, without a search for the parent
  // id.
  for (const Row& row : Query(SO_GetDepartBottomDepartInfo, {departmentId, companyId}))
    AddDepartmentRow(item, row, companyId, true);
}

TreeItem AchFrameWnd::InsertPerson(TreeItem parent, std::unique_ptr<CMemberInfo> person) {
  const int state = StateOf(*person);
  const bool stopped = person->accountMarker != 0;
  CString caption;
  int image;
  if (stopped) {
    // A stopped person shows as name and employee number, for example "Name(1024)", whatever his
    // state is.
    caption = person->slot[CMemberInfo::kName] + "(" + person->slot[CMemberInfo::kEmployeeNumber] + ")";
    image = kStoppedImage;
  } else {
    caption = Caption(*person, state);
    image = PersonImage(*person, state);
  }
  // Each state group ends after its last person: online, busy, away, then
  // the rest. The node goes after the last person of its own group or of a
  // group before it; without one, online, busy and away persons go first.
  auto rank = [](int personState, bool isStopped) {
    if (isStopped) return 3;
    return personState == 1 ? 0 : personState == 2 ? 1 : personState == 3 ? 2 : 3;
  };
  const int own = rank(state, stopped);
  // Take children online, busy, offline and a new busy person of rank 1. The online row (0) and
  // the busy row (1) both qualify and the last one wins, so he goes after the busy row and before
  // the offline one. Rank 3 skips the search and goes last.
  TreeItem after = own == 3 ? OrgManageTree::kLast : OrgManageTree::kFirst;
  if (own < 3) {
    for (TreeItem sibling : m_Tree.GetChildren(parent)) {
      auto found = m_Persons.find(sibling);
      // Departments and companies among the children have no person record and do not count for
      // the order.
      if (found == m_Persons.end()) continue;
      if (rank(StateOf(*found->second), found->second->accountMarker != 0) <= own) after = sibling;
    }
  }
  const TreeItem item = m_Tree.InsertItem(caption, image, image, parent, after);
  if (item == 0) return 0;
  // The id must be read before the record is moved into m_Persons on the next line.
  m_PersonIds[Number(person->slot[CMemberInfo::kPersonId])] = item;
  m_Persons[item] = std::move(person);
  return item;
}

void AchFrameWnd::RemovePersonNode(TreeItem item) {
  auto found = m_Persons.find(item);
  if (found != m_Persons.end()) {
    // The id entry goes first because its key is read from the record, which the next line
    // destroys. References to the record are dead after this call, so callers that reinsert the
    // person take a copy beforehand.
    m_PersonIds.erase(Number(found->second->slot[CMemberInfo::kPersonId]));
    m_Persons.erase(found);
  }
  m_Tree.DeleteItem(item);
}

void AchFrameWnd::UpdateLineState(LONGLONG personId, int state) {
  if (!g_OrgDataLoaded.load()) return;
  std::vector<CString> args = {Decimal(personId)};
  ManageDb db(g_UserDb);
  // A person whom the database does not know is ignored.
  if (!db.ExeOrders(SO_CheckUserExistFromId, &args)) return;
  const TreeItem item = FindPerson(personId);
  if (item == 0) return;
  CMemberInfo& stored = *m_Persons[item];
  // State 0 is stored as "5". The comparison that follows is between texts, so an unchanged state
  // leaves the node where it is.
  const CString newState = state == 0 ? CString("5") : Decimal(state);
  if (stored.slot[CMemberInfo::kPresence] == newState) return;
  const TreeItem parent = m_Tree.GetParentItem(item);
  auto person = std::make_unique<CMemberInfo>(stored);
  person->slot[CMemberInfo::kPresence] = newState;
  // The node is removed and inserted anew because the order among the siblings depends on the
  // state. The person has a different tree node afterwards; a handle kept from before is no longer
  // valid.
  RemovePersonNode(item);
  InsertPerson(parent, std::move(person));
}

void AchFrameWnd::SetAllOffline() {
  for (auto& [item, person] : m_Persons) {
    if (person->slot[CMemberInfo::kPresence] == "0") continue;
    person->slot[CMemberInfo::kPresence] = "0";
    // Rows keep their place here, only the image changes. Stopped persons keep their own image.
    if (person->accountMarker == 0) m_Tree.SetItemImage(item, PersonImage(*person, 0), PersonImage(*person, 0));
  }
}

// Value 0 lifts the stop and any other value stops the account. What happens to the row depends on
// whether it is present and on the user's rights.
void AchFrameWnd::SetAccountState(LONGLONG personId, int value) {
  const TreeItem item = FindPerson(personId);
  if (value == 0) {
    if (item != 0) {
      CMemberInfo& person = *m_Persons[item];
      person.accountMarker = 0;
      // A reactivated person shows as offline with his bare name until a line state arrives for
      // him.
      const int image = PersonImage(person, 5);
      m_Tree.SetItemText(item, person.slot[CMemberInfo::kName]);
      m_Tree.SetItemImage(item, image, image);
      return;
    }
    // Hidden while stopped: back under his department when that is loaded.
    const std::vector<Row> rows = Query(SO_GetNASDO, {Decimal(personId)});
    if (rows.empty()) return;
    const Row& row = rows.front();
    const CString department = g_YarrickMgr.DeleteZeros(Column(row, 3));
    for (const auto& [node, known] : m_Departments) {
      // A department that is not loaded yet is passed over, because LoadDepartment will read this
      // person from the database later and would then add him a second time.
      if (known->slot[DepartmentInfo::kDepartmentId] != department || m_Tree.GetItemData(node) != kLoadedMark) continue;
      auto person = std::make_unique<CMemberInfo>();
      person->slot[CMemberInfo::kPersonId] = Decimal(personId);
      person->slot[CMemberInfo::kName] = Column(row, 0);
      person->slot[CMemberInfo::kEmployeeNumber] = Column(row, 1);
      person->slot[CMemberInfo::kGender] = Column(row, 2);
      person->slot[CMemberInfo::kDepartmentId] = department;
      person->slot[CMemberInfo::kPresence] = atoi(Column(row, 4).GetString()) == 0 ? CString("5") : Column(row, 4);
      const int image = PersonImage(*person, 5);
      const TreeItem added = m_Tree.InsertItem(person->slot[CMemberInfo::kName], image, image, node);
      m_PersonIds[personId] = added;
      m_Persons[added] = std::move(person);
      return;
    }
    return;
  }
  if (item == 0) return;
  // Without the right a stopped person disappears from the tree, the same rule AddPersonRow
  // applies when loading.
  if (!OwnRightsManage()) {
    RemovePersonNode(item);
    return;
  }
  CMemberInfo& person = *m_Persons[item];
  person.accountMarker = define_by_wmk::kAccountStopped;
  person.slot[CMemberInfo::kPresence] = "5";
  m_Tree.SetItemText(item, person.slot[CMemberInfo::kName] + "(" + person.slot[CMemberInfo::kEmployeeNumber] + ")");
  m_Tree.SetItemImage(item, kStoppedImage, kStoppedImage);
}

void AchFrameWnd::DeletePersonById(LONGLONG personId) {
  const TreeItem item = FindPerson(personId);
  if (item != 0) RemovePersonNode(item);
}

// ---- organisation pushes ---------------------------------------------------------

namespace {

// Field numbers start at 1: number 1 reads fields[0]. Number 0 or one past the end gives empty
// text, so a short push leaves empty values instead of reading out of range.
CString FieldAt(const std::vector<CString>& fields, size_t number) {
  return number >= 1 && number <= fields.size() ? fields[number - 1] : CString();
}

}  // namespace

TreeItem AchFrameWnd::FindDepartment(const CString& departmentId) const {
  for (const auto& [item, department] : m_Departments)
    if (department->slot[DepartmentInfo::kDepartmentId] == departmentId) return item;
  return 0;
}

// Empty text never matches; otherwise a push without a parent would land on a company whose slot 4
// is empty.
TreeItem AchFrameWnd::CompanyByFifthText(const CString& text) const {
  for (const auto& [item, company] : m_Companies)
    if (!text.IsEmpty() && company->slot[4] == text) return item;
  return 0;
}

// Clears the records of a node and everything below it but leaves the tree itself alone. It walks
// the tree's children, so it must run before the node is deleted. Erasing a node that a map does
// not hold does nothing.
void AchFrameWnd::ForgetBranch(TreeItem item) {
  for (TreeItem child : m_Tree.GetChildren(item)) ForgetBranch(child);
  auto person = m_Persons.find(item);
  if (person != m_Persons.end()) {
    m_PersonIds.erase(Number(person->second->slot[CMemberInfo::kPersonId]));
    m_Persons.erase(person);
  }
  m_Departments.erase(item);
  m_Companies.erase(item);
}

void AchFrameWnd::AddPerson(const std::vector<CString>& fields) {
  const CString department = FieldAt(fields, 15);
  // The same field can name a company or a department; the company is tried first. Without a node
  // for either the push is dropped.
  TreeItem parent = CompanyByFifthText(department);
  if (parent == 0) parent = FindDepartment(department);
  if (parent == 0) return;
  auto person = std::make_unique<CMemberInfo>();
  person->slot[CMemberInfo::kPersonId] = g_YarrickMgr.DeleteZeros(FieldAt(fields, 1));
  person->slot[CMemberInfo::kEmployeeNumber] = FieldAt(fields, 13);
  person->slot[CMemberInfo::kName] = FieldAt(fields, 3);
  person->slot[CMemberInfo::kGender] = FieldAt(fields, 4);
  person->slot[CMemberInfo::kPresence] = "0";
  person->slot[CMemberInfo::kDepartmentId] = department;
  // Right after the first person of the same department, else last.
  TreeItem after = OrgManageTree::kLast;
  for (TreeItem sibling : m_Tree.GetChildren(parent)) {
    auto found = m_Persons.find(sibling);
    if (found != m_Persons.end() && found->second->slot[CMemberInfo::kDepartmentId] == department) {
      after = sibling;
      break;
    }
  }
  const int image = PersonImage(*person, 0);
  const TreeItem item = m_Tree.InsertItem(person->slot[CMemberInfo::kName], image, image, parent, after);
  if (item == 0) return;
  m_PersonIds[Number(person->slot[CMemberInfo::kPersonId])] = item;
  m_Persons[item] = std::move(person);
}

void AchFrameWnd::UpdatePersonInfo(const std::vector<CString>& fields) {
  const TreeItem item = FindPerson(Number(FieldAt(fields, 1)));
  if (item == 0) return;
  CMemberInfo& person = *m_Persons[item];
  // The numbering differs from AddPerson: name and gender are fields 2 and 3 here but 3 and 4
  // there, while 13 is the employee number in both.
  person.slot[CMemberInfo::kName] = FieldAt(fields, 2);
  person.slot[CMemberInfo::kEmployeeNumber] = FieldAt(fields, 13);
  person.slot[CMemberInfo::kGender] = FieldAt(fields, 3);
  m_Tree.SetItemText(item, person.slot[CMemberInfo::kName]);
  // A stopped person keeps the stopped image, whatever his gender or presence.
  if (person.accountMarker != 0) return;
  // Only state 0 shows offline here.
  const bool offline = person.slot[CMemberInfo::kPresence] == "0";
  const int image = (IsMan(person) ? 0 : 2) + (offline ? 1 : 0);
  m_Tree.SetItemImage(item, image, image);
}

void AchFrameWnd::MovePerson(const std::vector<CString>& fields) {
  const TreeItem item = FindPerson(Number(FieldAt(fields, 3)));
  if (item == 0) return;
  // The copy is needed because RemovePersonNode destroys the stored record.
  auto person = std::make_unique<CMemberInfo>(*m_Persons[item]);
  RemovePersonNode(item);
  const TreeItem target = FindDepartment(FieldAt(fields, 2));
  // If the target department has no node, the person stays removed from the tree, and his copied
  // record ends here.
  if (target == 0) return;
  const int state = StateOf(*person);
  const int image = person->accountMarker != 0 ? kStoppedImage : PersonImage(*person, state);
  const TreeItem moved = m_Tree.InsertItem(person->slot[CMemberInfo::kName], image, image, target);
  m_PersonIds[Number(person->slot[CMemberInfo::kPersonId])] = moved;
  m_Persons[moved] = std::move(person);
}

void AchFrameWnd::AddDepartment(const std::vector<CString>& fields) {
  const CString parentId = FieldAt(fields, 3);
  TreeItem parent = CompanyByFifthText(parentId);
  if (parent == 0) parent = FindDepartment(parentId);
  if (parent == 0) return;
  auto department = std::make_unique<DepartmentInfo>();
  department->slot[DepartmentInfo::kDepartmentId] = FieldAt(fields, 1);
  department->slot[DepartmentInfo::kName] = FieldAt(fields, 4);
  department->slot[DepartmentInfo::kParentId] = parentId;
  // A pushed department always gets the own company's id, which LoadDepartment later uses together
  // with the department id to query its content.
  department->slot[DepartmentInfo::kCompanyId] = g_OwnCompany.slot[OwnCompanyInfo::kField2];
  const TreeItem item = m_Tree.InsertItem(department->slot[DepartmentInfo::kName], kDepartmentImage,
                                          kDepartmentSelectedImage, parent, OrgManageTree::kFirst);
  if (item != 0) m_Departments[item] = std::move(department);
}

void AchFrameWnd::UpdateDepartment(const std::vector<CString>& fields) {
  const TreeItem item = FindDepartment(FieldAt(fields, 2));
  if (item == 0) return;
  m_Departments[item]->slot[DepartmentInfo::kName] = FieldAt(fields, 3);
  m_Departments[item]->slot[3] = FieldAt(fields, 4);
  m_Tree.SetItemText(item, FieldAt(fields, 3));
}

void AchFrameWnd::DeleteDepartment(const std::vector<CString>& fields) {
  const TreeItem item = FindDepartment(FieldAt(fields, 2));
  if (item == 0) return;
  // The records go first, since ForgetBranch finds the descendants through the tree nodes that the
  // next line deletes.
  ForgetBranch(item);
  m_Tree.DeleteItem(item);
}

// Returns false when the data is not loaded, when the parent chain breaks off or is too long, or
// when the company still has no node after loading.
bool AchFrameWnd::SelectCompany(const CString& companyId) {
  if (!g_OrgDataLoaded.load()) return false;
  auto nodeOf = [this](const CString& id) -> TreeItem {
    for (const auto& [item, company] : m_Companies)
      if (company->slot[OwnCompanyInfo::kField2] == id) return item;
    return 0;
  };
  if (TreeItem item = nodeOf(companyId)) {
    m_Tree.SelectItem(item);
    return true;
  }
  // Up the chain of parent companies until one has a node (at most ten
  // lookups), then down again, loading each.
  std::vector<CString> chain;
  CString id = companyId;
  for (int lookup = 0;; ++lookup) {
    if (lookup == 10) return false;
    // Suppose company 30 has parent 20, whose parent 10 has a node. The first lookup stores 20 in
    // the chain and the second finds 10 and stops. Loading 10 then creates the node for 20, and
    // loading 20 creates the one for 30.
    const std::vector<Row> rows = Query(SO_GetLastParentBossId, {id});
    if (rows.empty()) return false;
    id = g_YarrickMgr.DeleteZeros(Column(rows.front(), 0));
    if (nodeOf(id) != 0) break;
    chain.push_back(id);
  }
  ExpandNode(nodeOf(id));
  // The chain was collected bottom up, so it is walked backwards: each load creates the node that
  // the next step needs.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) ExpandNode(nodeOf(*it));
  const TreeItem item = nodeOf(companyId);
  if (item == 0) return false;
  m_Tree.SelectItem(item);
  return true;
}

TreeItem AchFrameWnd::SelectPerson(const CString& idText, const CString& enterpriseText, const CString& companyId) {
  const CString id = g_YarrickMgr.DeleteZeros(idText);
  const CString enterprise = g_YarrickMgr.DeleteZeros(enterpriseText);
  // A person matches only if his group field equals the enterprise too; the same id with another
  // value there counts as not found.
  auto mapped = [&]() -> TreeItem {
    const TreeItem item = FindPerson(Number(id));
    if (item == 0 || m_Persons[item]->slot[CMemberInfo::kGroupField] != enterprise) return 0;
    return item;
  };
  if (TreeItem item = mapped()) {
    m_Tree.SelectItem(item);
    return item;
  }
  // The person's department and its parents, bottom up.
  std::vector<CString> departments;
  // The last argument is "0" when the first is a person's id and "1" when it is a department's, as
  // in the queries further up the chain.
  std::vector<Row> rows = Query(SO_GetDepartmentIds, {id, enterprise, "0"});
  // The limit of 64 levels ends the walk even if parent ids form a circle; a parent of "-1" marks
  // the topmost department.
  for (int guard = 0; guard < 64; ++guard) {
    if (rows.empty()) return 0;
    departments.push_back(g_YarrickMgr.DeleteZeros(Column(rows.front(), 0)));
    const CString parent = g_YarrickMgr.DeleteZeros(Column(rows.front(), 1));
    if (parent == "-1") break;
    rows = Query(SO_GetDepartmentIds, {parent, companyId, "1"});
  }
  // The company chain up to a company that has a node (at most ten lookups).
  auto companyNode = [this](const CString& company) -> TreeItem {
    for (const auto& [item, record] : m_Companies)
      if (record->slot[OwnCompanyInfo::kField2] == company) return item;
    return 0;
  };
  // This list starts with the wanted company itself, unlike the chain in SelectCompany, because
  // its own content must be loaded as well. With the numbers used there it grows to 30, 20, 10 and
  // is expanded from 10 down to 30.
  std::vector<CString> companies = {companyId};
  for (int lookup = 0; companyNode(companies.back()) == 0; ++lookup) {
    if (lookup == 10) return 0;
    const std::vector<Row> parents = Query(SO_GetLastParentBossId, {companies.back()});
    if (parents.empty()) return 0;
    companies.push_back(g_YarrickMgr.DeleteZeros(Column(parents.front(), 0)));
  }
  for (auto it = companies.rbegin(); it != companies.rend(); ++it) ExpandNode(companyNode(*it));
  // Departments follow the companies because their nodes exist only once the company is loaded.
  // They run top down, and expanding the last one loads the person's own row.
  for (auto it = departments.rbegin(); it != departments.rend(); ++it) ExpandNode(FindDepartment(*it));
  // The search is repeated because loading has filled the maps. It can still give 0, for instance
  // for a stopped person whom this user may not see, and then the selection is left as it was.
  const TreeItem item = mapped();
  if (item != 0) m_Tree.SelectItem(item);
  return item;
}
