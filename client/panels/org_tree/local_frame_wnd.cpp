/*
 * Shows the own organisation as a tree of departments and persons and changes single nodes as
 * presence, account and organisation news comes in. OnInitDialog creates the tree and BuildTree
 * fills it from the shared lists; the update methods find nothing before that. Two pairs of maps
 * tie nodes to records, handle to record and id to handle, and an insertion, move or removal has
 * to change both sides of a pair. Records from the shared lists are borrowed, while those made
 * from pushes belong to the panel and are freed with their nodes.
 */
#include "client/panels/org_tree/local_frame_wnd.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

#include "client/panels/child_panel.h"
#include "protocol/user_id.h"
#include "protocol/window_messages.h"
#include "client/session/client_globals.h"
#include "outside/Corbelin/palette/skin_palette.h"
#include "outside/Vindrel/skin_scroll.h"
#include "platform/text/gbk.h"

using define_by_wmk::CMemberInfo;

namespace {

constexpr int kOnline = define_by_wmk::kStatusOnline;
constexpr int kBusy = define_by_wmk::kStatusBusy;
constexpr int kAway = define_by_wmk::kStatusAway;
constexpr int kInvisible = define_by_wmk::kStatusInvisible;
constexpr int kOffline = define_by_wmk::kStatusOffline;
constexpr int kStateEnabled = 7;  // code 16: the account enabled again
// Text 5 of a department record: its note.
constexpr int kDepartmentNote = 4;

// Field n (counted from 1) of a push, empty when the list is shorter.
const CString& Field(const std::vector<CString>& fields, size_t n) {
  // The result is a reference, so the empty text has to be static to outlive the call.
  static const CString empty;
  return n >= 1 && n <= fields.size() ? fields[n - 1] : empty;
}

// Department keys are compared as exact text, so "10" and "010" would be two different
// departments.
std::string Key(const CString& text) { return std::string(text.GetString(), static_cast<size_t>(text.GetLength())); }

int StateOf(const CMemberInfo& person) { return define_by_wmk::AtoiText(person.slot[CMemberInfo::kPresence]); }

bool IsMan(const CMemberInfo& person) {
  // Blanks around the stored gender are ignored. Any other text, an empty one included, counts as
  // a woman when the image is chosen.
  CString gender = person.slot[CMemberInfo::kGender];
  gender.Trim();
  return gender == GBK("男");
}

bool IsStopped(const CMemberInfo& person) { return person.accountMarker == define_by_wmk::kAccountStopped; }

bool IsAdministrator() { return g_SelfInfo.rightsText.Find("100") >= 0; }

LONGLONG IdOf(const CMemberInfo& person) { return user_id::FromText(person.slot[CMemberInfo::kPersonId]); }

// Name "(" employee number ")" and the suffix of the state when asked.
CString Caption(const CMemberInfo& person, int state, bool withSuffix) {
  // The state is a parameter because AddPersons passes the user's own live status instead of the
  // one in his record. A busy 郑三 with number E103 becomes "郑三(E103)(忙碌)"; without the suffix it
  // stays "郑三(E103)".
  CString caption = person.slot[CMemberInfo::kName] + "(" + person.slot[CMemberInfo::kEmployeeNumber] + ")";
  if (withSuffix && state == kBusy) caption += GBK("(忙碌)");
  if (withSuffix && state == kAway) caption += GBK("(离开)");
  return caption;
}

int PresenceImage(const CMemberInfo& person, bool online) {
  if (IsMan(person)) return online ? CLocalFrameWnd::kManOnline : CLocalFrameWnd::kManOffline;
  return online ? CLocalFrameWnd::kWomanOnline : CLocalFrameWnd::kWomanOffline;
}

// Whole decimal numbers only: department and person ids from a push.
bool IsIdText(const CString& text) {
  // One leading minus is allowed, so "-1" passes, while an empty text, a lone "-" and "12a" are
  // refused. The length is not limited.
  const char* p = text.GetString();
  if (*p == '-') ++p;
  if (*p == '\0') return false;
  for (; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

}  // namespace

CLocalFrameWnd::CLocalFrameWnd() : ZqBaseDlg(kTemplateId, nullptr) {
  m_bNoCaption = TRUE;
  m_bNoFrame = TRUE;
  m_crBk = skin::kWhite;
  m_crFrameInner = skin::kWhite;
  // UpdateLineState appends these texts, while Caption carries its own copies for BuildTree. Both
  // must read the same, or a person's caption would differ between a presence change and a
  // rebuild.
  m_strBusy = GBK("(忙碌)");
  m_strAway = GBK("(离开)");
  OnMessage(WM_NOTIFY, &CLocalFrameWnd::OnNotify);
  OnMessage(WM_LIST_HOVER_RESET, &CLocalFrameWnd::OnHoverReset);
  OnMessage(WM_MOUSELEAVE, &CLocalFrameWnd::OnMouseLeave);
}

CLocalFrameWnd::~CLocalFrameWnd() {
  // The windows go here, before the members are destroyed, so the maps and the panel's own records
  // still exist while the tree is taken down.
  if (m_Tree.m_hWnd != nullptr) m_Tree.DestroyWindow();
  if (m_pFloatWnd != nullptr && m_pFloatWnd->m_hWnd != nullptr) m_pFloatWnd->DestroyWindow();
}

BOOL CLocalFrameWnd::Create(UINT templateId, CWnd* parent) { return panels::CreateChildPanel(*this, templateId, parent); }

BOOL CLocalFrameWnd::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  if (m_Tree.m_hWnd == nullptr) {
    m_Tree.Create(WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_NOTOOLTIPS, CRect(0, 0, 200, 300), this, kTreeId);
  }
  if (GetScrollSkin() != nullptr) {
    CRect rect;
    m_Tree.GetWindowRect(&rect);
    ScreenToClient(&rect);
    // The tree is shrunk before the scroll skin is put on it, and the frame that comes back takes
    // over the rectangle the tree had. From then on OnSize moves the frame and no longer the tree
    // itself.
    m_Tree.MoveWindow(rect.left, rect.top, 1, 1);
    m_pScrollFrame = SkinWndScroll(&m_Tree, GetScrollSkin());
    if (m_pScrollFrame != nullptr) m_pScrollFrame->MoveWindow(&rect);
  }
  m_Tree.CreateImageList();
  BuildTree();
  // The card stays in a local until its window exists. The member is therefore either null or a
  // card whose creation succeeded, and a null test is enough elsewhere.
  auto card = std::make_unique<ShowFloatWnd>();
  if (!card->CreateFloatWnd(this)) {
    OnCancel();
    return FALSE;
  }
  m_pFloatWnd = std::move(card);
  m_Tree.OwnerSetParent(this);
  return TRUE;
}

void CLocalFrameWnd::OnSize(UINT type, int cx, int cy) {
  ZqBaseDlg::OnSize(type, cx, cy);
  // A size message can arrive while the dialog is being created, before OnInitDialog has made the
  // tree.
  if (m_Tree.m_hWnd == nullptr) return;
  CRect client;
  GetClientRect(&client);
  CRect grown = client;
  // One pixel more on each side pushes the control's outer edge out of the client area, where it
  // is clipped: a client of 260 by 480 gives a rectangle from -1,-1 to 261,481.
  grown.InflateRect(1, 1);
  if (m_pScrollFrame != nullptr) {
    m_pScrollFrame->MoveWindow(&grown);
  } else {
    m_Tree.MoveWindow(&grown);
  }
}

BOOL CLocalFrameWnd::PreTranslateMessage(MSG* msg) {
  // A dialog takes Enter as OK and Escape as Cancel, either of which could close the panel, so
  // both keys are swallowed here.
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) return TRUE;
  return ZqBaseDlg::PreTranslateMessage(msg);
}

// ---- building ---------------------------------------------------------------

void CLocalFrameWnd::RebuildTree() {
  if (m_Tree.m_hWnd == nullptr) return;
  // Nodes go through RemoveNode so that the maps empty along with the tree; records made from
  // pushes are freed with them. If the same root is still there afterwards, the loop gives up
  // instead of spinning for ever.
  while (HTREEITEM root = m_Tree.GetRootItem()) {
    RemoveNode(root);
    if (m_Tree.GetRootItem() == root) break;
  }
  BuildTree();
}

void CLocalFrameWnd::BuildTree() {
  // The persons in presence order, grouped by department id text.
  Members sorted;
  {
    // The lock covers only the copying of the pointers, not the sorting and the tree work. The
    // records themselves are still the shared ones, so they must outlive the nodes built on them.
    SectionGuard hold(g_OrgMembersLock);
    sorted.assign(g_OrgMembers.begin(), g_OrgMembers.end());
  }
  // One stable sort ahead of the grouping orders each department's group as well, and persons of
  // equal presence keep their order in the member list.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const CMemberInfo* a, const CMemberInfo* b) { return define_by_wmk::MemberPresenceLess(a, b); });
  std::unordered_map<std::string, Members> byDepartment;
  for (CMemberInfo* person : sorted) {
    if (person != nullptr) byDepartment[Key(person->slot[CMemberInfo::kDepartmentId])].push_back(person);
  }
  std::unordered_map<std::string, std::vector<DepartmentInfo*>> children;
  DepartmentInfo* rootDepartment = nullptr;
  for (DepartmentInfo* department : ListedCopy(g_Departments)) {
    if (department == nullptr) continue;
    children[Key(department->slot[DepartmentInfo::kParentId])].push_back(department);
    // The first department whose parent is -1 becomes the root; a later one with the same parent
    // does not replace it.
    if (rootDepartment == nullptr && user_id::FromText(department->slot[DepartmentInfo::kParentId]) == -1) {
      rootDepartment = department;
    }
  }
  // The lambda returns a reference, so a department without persons needs an empty list that
  // outlives the call.
  static const Members none;
  auto personsOf = [&byDepartment](const CString& id) -> const Members& {
    const auto it = byDepartment.find(Key(id));
    return it == byDepartment.end() ? none : it->second;
  };

  // The root node appears even when no department qualifies as root. It then has no entry in the
  // department maps, and the tree holds nothing else.
  HTREEITEM root = m_Tree.InsertItem(g_SelfInfo.orgRootName, kDept, kDeptSelected);
  if (root == nullptr) return;
  if (rootDepartment != nullptr) {
    m_DeptMap[root] = rootDepartment;
    m_DeptById.emplace(Key(rootDepartment->slot[DepartmentInfo::kDepartmentId]), root);
    AddPersons(root, personsOf(rootDepartment->slot[DepartmentInfo::kDepartmentId]));
    // Depth first: a department's children go in as its first children, one
    // after the other, so siblings end up in reverse list order above the
    // department's persons. Each record is placed once.
    std::unordered_set<const DepartmentInfo*> placed{rootDepartment};
    // The walk keeps its own stack, so a deep organisation costs heap memory and not call depth.
    std::vector<std::pair<HTREEITEM, const DepartmentInfo*>> stack{{root, rootDepartment}};
    while (!stack.empty()) {
      auto [node, department] = stack.back();
      stack.pop_back();
      const auto kids = children.find(Key(department->slot[DepartmentInfo::kDepartmentId]));
      if (kids == children.end()) continue;
      std::vector<std::pair<HTREEITEM, const DepartmentInfo*>> made;
      for (DepartmentInfo* child : kids->second) {
        // This is what ends the walk on looped data. With root 9, department 10 below 9 and a
        // second record 9 below 10, the children of the second 9 are again department 10, which is
        // already placed and skipped.
        if (!placed.insert(child).second) continue;
        HTREEITEM item = InsertDepartment(child, node, TVI_FIRST);
        if (item == nullptr) continue;
        AddPersons(item, personsOf(child->slot[DepartmentInfo::kDepartmentId]));
        made.emplace_back(item, child);
      }
      // The first child's subtree is built first, as the recursive walk does.
      for (auto it = made.rbegin(); it != made.rend(); ++it) stack.push_back(*it);
    }
  }
  // Expanding has to wait until the children are in, because a tree control does nothing when
  // asked to expand an item without any.
  m_Tree.Expand(root, TVE_EXPAND);
  m_Tree.SelectItem(root);
}

HTREEITEM CLocalFrameWnd::InsertDepartment(DepartmentInfo* department, HTREEITEM parent, HTREEITEM after) {
  HTREEITEM item = m_Tree.InsertItem(department->slot[DepartmentInfo::kName], kDept, kDeptSelected, parent, after);
  if (item == nullptr) return nullptr;
  m_DeptMap[item] = department;
  // The first node entered for an id keeps the index, since emplace does not overwrite. A second
  // record with that id still gets a node, but lookups by id lead to the first. The record is only
  // borrowed here; a caller that made it must keep it alive.
  m_DeptById.emplace(Key(department->slot[DepartmentInfo::kDepartmentId]), item);
  return item;
}

HTREEITEM CLocalFrameWnd::InsertPerson(CMemberInfo* person, int image, const CString& caption, HTREEITEM parent,
                                       HTREEITEM after) {
  HTREEITEM item = m_Tree.InsertItem(caption, image, image, parent, after);
  // Nothing is recorded when the tree refuses the node, so a caller may then drop the record. On
  // success the id index is overwritten, unlike that of departments, which is why callers first
  // make sure that the id has no node.
  if (item == nullptr) return nullptr;
  m_PersonMap[item] = person;
  m_PersonById[IdOf(*person)] = item;
  return item;
}

void CLocalFrameWnd::AddPersons(HTREEITEM node, const Members& members) {
  const LONGLONG self = g_SelfInfo.userId;
  const bool administrator = IsAdministrator();
  for (CMemberInfo* person : members) {
    if (m_PersonById.count(IdOf(*person)) != 0) continue;  // one node per person
    // For anyone but an administrator a stopped person gets no node and no index entry.
    // SetAccountState therefore has to search the member list when such an account is enabled
    // again.
    if (IsStopped(*person)) {
      if (!administrator) continue;
      InsertPerson(person, IsMan(*person) ? kManStopped : kWomanStopped, Caption(*person, 0, false), node, TVI_LAST);
      continue;
    }
    // The user's own node follows the status held in g_SelfInfo, the others the presence in their
    // records.
    const int state = IdOf(*person) == self ? g_SelfInfo.status : StateOf(*person);
    const bool online = state != kInvisible && state != kOffline;
    InsertPerson(person, PresenceImage(*person, online), Caption(*person, state, true), node, TVI_LAST);
  }
}

int CLocalFrameWnd::PersonImage(const CMemberInfo& person) {
  if (IsStopped(person)) return IsMan(person) ? kManStopped : kWomanStopped;
  const int state = StateOf(person);
  // 0 is the presence AddPerson and SetAllOffline write for somebody offline, so it is tested
  // beside the two named states.
  return PresenceImage(person, state != 0 && state != kInvisible && state != kOffline);
}

void CLocalFrameWnd::RemoveNode(HTREEITEM node) {
  if (!m_Tree.IsItem(node)) return;
  // The subtree is walked while the tree still has it, because the children can no longer be asked
  // for after DeleteItem. Each node leaves the maps on the way, and the single DeleteItem at the
  // end takes all of them out of the tree.
  std::vector<HTREEITEM> stack{node};
  while (!stack.empty()) {
    HTREEITEM item = stack.back();
    stack.pop_back();
    for (HTREEITEM child = m_Tree.GetChildItem(item); child != nullptr; child = m_Tree.GetNextSiblingItem(child)) {
      stack.push_back(child);
    }
    if (auto person = m_PersonMap.find(item); person != m_PersonMap.end()) {
      // The id is read from the record before m_OwnPersons is erased, as that erase frees a record
      // made from a push; for a borrowed record it does nothing. The index entry goes only if it
      // points to this very node, since another node may hold the id.
      const auto index = m_PersonById.find(IdOf(*person->second));
      if (index != m_PersonById.end() && index->second == item) m_PersonById.erase(index);
      m_OwnPersons.erase(person->second);
      m_PersonMap.erase(person);
    }
    if (auto department = m_DeptMap.find(item); department != m_DeptMap.end()) {
      // The same order applies to departments: the id is read first, then the record may be freed.
      // The handle check matters here because two records can share an id, and removing the second
      // must not make the first unfindable.
      const auto index = m_DeptById.find(Key(department->second->slot[DepartmentInfo::kDepartmentId]));
      if (index != m_DeptById.end() && index->second == item) m_DeptById.erase(index);
      m_OwnDepartments.erase(department->second);
      m_DeptMap.erase(department);
    }
    if (item == m_hHoverItem) m_hHoverItem = nullptr;
  }
  m_Tree.DeleteItem(node);
}

HTREEITEM CLocalFrameWnd::FindPersonItem(const CString& idText) const {
  const auto it = m_PersonById.find(user_id::FromText(idText));
  if (it == m_PersonById.end()) return nullptr;
  // Pushes name persons by their id text exactly as received.
  const auto person = m_PersonMap.find(it->second);
  // The number alone is not enough: if the record holds "107", a push naming "0107" finds no one,
  // even when both read as the same number.
  if (person == m_PersonMap.end() || person->second->slot[CMemberInfo::kPersonId] != idText) return nullptr;
  return it->second;
}

HTREEITEM CLocalFrameWnd::FindDepartmentItem(const CString& idText) const {
  const auto it = m_DeptById.find(Key(idText));
  return it == m_DeptById.end() ? nullptr : it->second;
}

// ---- presence ---------------------------------------------------------------

void CLocalFrameWnd::UpdateLineState(LONGLONG personId, int state) {
  // A stopped or re-enabled account is an account change, not a presence.
  if (state == define_by_wmk::kStateStopped) {
    SetAccountState(personId, define_by_wmk::kAccountStopped);
    return;
  }
  if (state == kStateEnabled) {
    SetAccountState(personId, 0);
    return;
  }
  const auto found = m_PersonById.find(personId);
  if (found == m_PersonById.end()) return;
  HTREEITEM old = found->second;
  CMemberInfo* person = m_PersonMap[old];
  if (person == nullptr || IsStopped(*person)) return;
  // How many of his department's people stand in the state's group (their
  // states before this change): the new node goes after that many rows.
  int low = 0;
  // The range starts out empty, so an unlisted state counts nobody. For the others it runs from
  // online up to the new state, which relies on the codes rising in the order online, busy, away,
  // offline.
  int high = -1;
  bool online = true;
  CString suffix;
  switch (state) {
    case kOnline:
      low = high = kOnline;
      break;
    case kBusy:
      low = kOnline;
      high = kBusy;
      suffix = m_strBusy;
      break;
    case kAway:
      low = kOnline;
      high = kAway;
      suffix = m_strAway;
      break;
    case kInvisible:
    case kOffline:
      low = kOnline;
      high = kOffline;
      online = false;
      break;
    default:
      break;
  }
  int count = 0;
  if (high >= low) {
    const LONGLONG department = user_id::FromText(person->slot[CMemberInfo::kDepartmentId]);
    SectionGuard hold(g_OrgMembersLock);
    for (const CMemberInfo* member : g_OrgMembers) {
      if (member == nullptr || user_id::FromText(member->slot[CMemberInfo::kDepartmentId]) != department) continue;
      const int s = StateOf(*member);
      if (s >= low && s <= high) ++count;
    }
  }
  {
    // The new presence is written only after the count, which is meant to see the states as they
    // were.
    SectionGuard hold(g_OrgMembersLock);
    person->slot[CMemberInfo::kPresence].Format("%d", state);
  }

  HTREEITEM parent = m_Tree.GetParentItem(old);
  // The new node goes to the end of the department when neither walk below finds a row to follow.
  HTREEITEM after = TVI_LAST;
  if (count == 0) {
    for (HTREEITEM child = m_Tree.GetChildItem(parent); child != nullptr; child = m_Tree.GetNextSiblingItem(child)) {
      if (child != old && m_PersonMap.count(child) != 0) {
        after = child;
        break;
      }
    }
  } else {
    int k = 0;
    for (HTREEITEM child = m_Tree.GetChildItem(parent); child != nullptr; child = m_Tree.GetNextSiblingItem(child)) {
      if (++k == count) {
        after = child;
        break;
      }
    }
  }
  const bool wasSelected = m_Tree.GetSelectedItem() == old;
  // The new node goes in before the old one is deleted, because the old one may be the very row it
  // is to follow. If the insertion fails, the old node and its map entries stay as they are.
  HTREEITEM item = m_Tree.InsertItem(Caption(*person, 0, false) + suffix, PresenceImage(*person, online),
                                     PresenceImage(*person, online), parent == nullptr ? TVI_ROOT : parent, after);
  if (item == nullptr) return;
  // The old node is taken out by hand and not through RemoveNode, which would free a record made
  // from a push while it is still needed for the new node.
  m_PersonMap.erase(old);
  if (old == m_hHoverItem) m_hHoverItem = nullptr;
  m_Tree.DeleteItem(old);
  m_PersonMap[item] = person;
  m_PersonById[personId] = item;
  // Deleting a selected node moves the selection elsewhere, so it is put back on the person's new
  // node.
  if (wasSelected) m_Tree.SelectItem(item);
}

void CLocalFrameWnd::SetAllOffline() {
  for (auto& [item, person] : m_PersonMap) {
    // Only persons with a node are reached, and those already at "0" are passed over. The nodes
    // keep their places, and a stopped account keeps its stopped image although its presence is
    // reset too.
    if (person->slot[CMemberInfo::kPresence] == "0") continue;
    {
      SectionGuard hold(g_OrgMembersLock);
      person->slot[CMemberInfo::kPresence] = "0";
    }
    if (!IsStopped(*person)) {
      const int image = PresenceImage(*person, false);
      m_Tree.SetItemImage(item, image, image);
    }
  }
}

void CLocalFrameWnd::SetAccountState(LONGLONG personId, int value) {
  const auto found = m_PersonById.find(personId);
  // Zero enables the account, and any other value stops it.
  if (value == 0) {
    if (found != m_PersonById.end()) {
      CMemberInfo* person = m_PersonMap[found->second];
      {
        SectionGuard hold(g_OrgMembersLock);
        person->accountMarker = 0;
      }
      m_Tree.SetItemText(found->second, Caption(*person, 0, false));
      const int image = PresenceImage(*person, false);
      m_Tree.SetItemImage(found->second, image, image);
      return;
    }
    // The stopped person was hidden: he comes back, offline, at the end of
    // his department.
    CMemberInfo* person = nullptr;
    {
      SectionGuard hold(g_OrgMembersLock);
      // A hidden person has no node to start from, so his record is looked up by id in the shared
      // list and its marker cleared under the same lock.
      for (CMemberInfo* member : g_OrgMembers) {
        if (member == nullptr || IdOf(*member) != personId) continue;
        member->accountMarker = 0;
        person = member;
        break;
      }
    }
    if (person == nullptr) return;
    HTREEITEM department = FindDepartmentItem(person->slot[CMemberInfo::kDepartmentId]);
    // Without a node for his department only the marker is cleared; the next BuildTree then no
    // longer treats him as stopped.
    if (department != nullptr) {
      InsertPerson(person, PresenceImage(*person, false), Caption(*person, 0, false), department, TVI_LAST);
    }
    return;
  }
  if (found == m_PersonById.end()) return;
  if (!IsAdministrator()) {
    // RemoveNode erases the index entry that the iterator stands on. The handle is passed by
    // value, and the iterator must not be used afterwards.
    RemoveNode(found->second);
    return;
  }
  CMemberInfo* person = m_PersonMap[found->second];
  {
    SectionGuard hold(g_OrgMembersLock);
    person->accountMarker = define_by_wmk::kAccountStopped;
    person->slot[CMemberInfo::kPresence] = "5";
  }
  m_Tree.SetItemText(found->second, Caption(*person, 0, false));
  m_Tree.SetItemImage(found->second, kManStopped, kManStopped);
}

// ---- organisation pushes ----------------------------------------------------

void CLocalFrameWnd::AddPerson(const std::vector<CString>& fields) {
  const CString id = g_YarrickMgr.DeleteZeros(Field(fields, 1));
  HTREEITEM department = FindDepartmentItem(Field(fields, 15));
  // A person is refused when his department has no node, when his id is not a plain number, or
  // when the id already has a node; a push that arrives twice therefore adds him once.
  if (department == nullptr || !IsIdText(id) || m_PersonById.count(user_id::FromText(id)) != 0) return;
  auto person = std::make_unique<CMemberInfo>();
  person->slot[CMemberInfo::kPersonId] = id;
  person->slot[CMemberInfo::kEmployeeNumber] = Field(fields, 13);
  person->slot[CMemberInfo::kName] = Field(fields, 3);
  person->slot[CMemberInfo::kGender] = Field(fields, 4);
  person->slot[CMemberInfo::kPresence] = "0";
  person->slot[CMemberInfo::kDepartmentId] = Field(fields, 15);
  // After the first of the department's people who is offline.
  HTREEITEM after = TVI_LAST;
  for (HTREEITEM child = m_Tree.GetChildItem(department); child != nullptr; child = m_Tree.GetNextSiblingItem(child)) {
    // Sub-departments are not in the person map, so the search passes over them. If nobody
    // qualifies, the new person goes to the end.
    const auto mapped = m_PersonMap.find(child);
    if (mapped != m_PersonMap.end() && StateOf(*mapped->second) == kOffline) {
      after = child;
      break;
    }
  }
  if (InsertPerson(person.get(), PresenceImage(*person, false), Caption(*person, 0, false), department, after) ==
      nullptr) {
    return;
  }
  // Moving the unique_ptr into the map does not move the record, so the pointer InsertPerson
  // stored stays valid. The record is not added to g_OrgMembers; it lives until RemoveNode drops
  // its node or the panel is destroyed.
  const CMemberInfo* key = person.get();
  m_OwnPersons.emplace(key, std::move(person));
}

void CLocalFrameWnd::UpdatePersonInfo(const std::vector<CString>& fields) {
  HTREEITEM item = FindPersonItem(Field(fields, 1));
  if (item == nullptr) return;
  CMemberInfo* person = m_PersonMap[item];
  // The positions differ from those in AddPerson: name and gender are fields 2 and 3 here, but 3
  // and 4 there, while the employee number is field 13 in both.
  person->slot[CMemberInfo::kName] = Field(fields, 2);
  person->slot[CMemberInfo::kEmployeeNumber] = Field(fields, 13);
  person->slot[CMemberInfo::kGender] = Field(fields, 3);
  m_Tree.SetItemText(item, Caption(*person, 0, false));
  // The image is chosen afresh because the gender may have changed; a stopped account still gets
  // its stopped image.
  const int image = PersonImage(*person);
  m_Tree.SetItemImage(item, image, image);
}

void CLocalFrameWnd::MovePerson(const std::vector<CString>& fields) {
  HTREEITEM item = FindPersonItem(Field(fields, 3));
  HTREEITEM department = FindDepartmentItem(Field(fields, 2));
  // A move to a department the tree does not know would only lose the
  // person's node: it is left where it is.
  if (item == nullptr || department == nullptr) return;
  CMemberInfo* person = m_PersonMap[item];
  const bool wasSelected = m_Tree.GetSelectedItem() == item;
  // As in UpdateLineState, the node is removed by hand so that a record owned by the panel
  // survives the move. Both map entries go first, and InsertPerson writes them anew for the new
  // handle.
  m_PersonMap.erase(item);
  m_PersonById.erase(IdOf(*person));
  if (item == m_hHoverItem) m_hHoverItem = nullptr;
  m_Tree.DeleteItem(item);
  person->slot[CMemberInfo::kDepartmentId] = Field(fields, 2);
  HTREEITEM moved = InsertPerson(person, PersonImage(*person), Caption(*person, 0, false), department, TVI_LAST);
  if (wasSelected && moved != nullptr) m_Tree.SelectItem(moved);
}

void CLocalFrameWnd::DeletePersonById(const CString& idText) {
  // An unknown id is ignored. The node goes, and with it a record made from a push, but
  // g_OrgMembers is not touched here.
  if (HTREEITEM item = FindPersonItem(idText)) RemoveNode(item);
}

void CLocalFrameWnd::AddDepartment(const std::vector<CString>& fields) {
  const CString& id = Field(fields, 1);
  const CString& parentId = Field(fields, 3);
  HTREEITEM parent = FindDepartmentItem(parentId);
  // Unknown parents, known ids and a department that is its own parent are
  // refused: each would hang a loop or a second copy into the tree.
  if (parent == nullptr || !IsIdText(id) || id == parentId || FindDepartmentItem(id) != nullptr) return;
  auto department = std::make_unique<DepartmentInfo>();
  department->slot[DepartmentInfo::kDepartmentId] = id;
  department->slot[DepartmentInfo::kName] = Field(fields, 4);
  department->slot[DepartmentInfo::kParentId] = parentId;
  department->slot[kDepartmentNote] = Field(fields, 5);
  // A new department goes above its siblings and the persons, as in BuildTree. Fields 1 = "13" and
  // 3 = "10" make department 13 the first child of department 10. If the insertion fails, the
  // record is freed on return and no map refers to it.
  if (InsertDepartment(department.get(), parent, TVI_FIRST) == nullptr) return;
  const DepartmentInfo* key = department.get();
  // From here the panel owns the record, and RemoveNode frees it with the node, also when a
  // department above it is deleted.
  m_OwnDepartments.emplace(key, std::move(department));
}

void CLocalFrameWnd::UpdateDepartment(const std::vector<CString>& fields) {
  HTREEITEM item = FindDepartmentItem(Field(fields, 2));
  if (item == nullptr) return;
  DepartmentInfo* department = m_DeptMap[item];
  // The fields are numbered differently from AddDepartment: id, name and note are 2, 3 and 4 here,
  // but 1, 4 and 5 there.
  department->slot[DepartmentInfo::kName] = Field(fields, 3);
  department->slot[kDepartmentNote] = Field(fields, 4);
  m_Tree.SetItemText(item, Field(fields, 3));
}

void CLocalFrameWnd::DeleteDepartment(const std::vector<CString>& fields) {
  HTREEITEM item = FindDepartmentItem(Field(fields, 2));
  // The root cannot be deleted by a push, as the whole tree would go with it. Any other department
  // takes its sub-departments and persons along.
  if (item == nullptr || item == m_Tree.GetRootItem()) return;
  RemoveNode(item);
}
