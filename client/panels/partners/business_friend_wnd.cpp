/*
 * Runs a partner panel with three list tabs: company contacts, suppliers and customers. The
 * company list is filled directly from the global group and friend lists, plus the bound persons
 * read from the local store, while a worker thread is started for the partner data. Online counts
 * kept per enterprise number decide the state a company row shows, and are recounted when a
 * person's state changes. Mouse moves restart a timer that ends in a card for the company whose
 * logo is under the cursor. The worker must have ended before the partner lists are freed, which
 * both the destructor and the reload see to.
 */
#include "client/panels/partners/business_friend_wnd.h"

#include <algorithm>
#include <cstdlib>

#include "client/panels/child_panel.h"
#include "client/panels/partners/partner_lists.h"
#include "protocol/user_id.h"
#include "client/session/client_globals.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "outside/Corbelin/palette/skin_palette.h"
#include "outside/Vindrel/skin_scroll.h"
#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "platform/ui/winuser_ext.h"

using define_by_wmk::GroupListItem;
using define_by_wmk::ItemInfo;

namespace {

constexpr COLORREF kTabLine = skin::kPartnerTabLine;
constexpr COLORREF kSubTabLine = skin::kPartnerSubTabLine;
constexpr COLORREF kCurrentTabBk = skin::kPartnerCurrentTab;
constexpr COLORREF kTabBk = skin::kPartnerTab;
constexpr COLORREF kTabText = skin::kPartnerTabText;
constexpr COLORREF kSubTabSelected = skin::kPartnerSubTabSelected;
constexpr COLORREF kSubTabText = skin::kGreyText;
constexpr int kSubTabWidths[2] = {100, 80};

CString IdText(LONGLONG id) {
  CString text;
  text.Format("%I64d", id);
  return text;
}

// Reads the leading decimal digits: "12ab" gives 12, and empty or non-numeric text gives 0, so
// callers can't tell a bad id from a real 0.
LONGLONG ToId(const CString& text) { return std::strtoll(text.GetString(), nullptr, 10); }

// Runs one store order and copies its rows out before the local `db` is destroyed. A failed order
// and one without rows both come back as an empty set. The inserts and deletes go through here
// too, with the result ignored, so their failure goes unreported.
RecordSet StoreRows(SqlOrder order, std::vector<CString> args) {
  ManageDb db(g_UserDb);
  RecordSet rows;
  if (db.ExeOrders(order, &args)) {
    if (const auto* set = static_cast<const RecordSet*>(db.GetRecordSet())) rows = *set;
  }
  return rows;
}

// A row with too few columns gives an empty text instead of an out-of-range read. The empty text
// is static because a reference to it is returned; otherwise the reference points into `row` and
// is good only as long as that row.
const CString& Column(const RecordRow& row, size_t index) {
  static const CString kNone;
  return index < row.size() ? row[index] : kNone;
}

// States 1, 2 and 3 count as online; 0, negative values and 4 upward don't.
bool IsOnline(int state) { return state >= 1 && state < 4; }

}  // namespace

bool CBusinessFriendWnd::IsSystemGroupName(const CString& name) {
  return name == GBK("常用客户分组") || name == GBK("黑名单");
}

CBusinessFriendWnd::CBusinessFriendWnd() : ZqBaseDlg(kTemplateId, nullptr) {
  m_bNoCaption = TRUE;
  m_bNoFrame = TRUE;
  m_crBk = skin::kWhite;
  m_crFrameInner = skin::kWhite;
  // Manual reset, so a stop request stays signalled through any number of waits until StopLoader
  // clears it.
  m_hStopEvent = ::CreateEvent(nullptr, TRUE, FALSE, nullptr);
  OnMessage(WM_LIST_HOVER_RESET, &CBusinessFriendWnd::OnHoverReset);
  OnMessage(WM_PARTNER_PRIMARY_CONTACT, &CBusinessFriendWnd::OnPrimaryContact);
  OnMessage(WM_RBUTTONUP, &CBusinessFriendWnd::OnRButtonUp);
  OnMessage(kDataLoadedMessage, &CBusinessFriendWnd::OnDataLoaded);
}

// The loader was given `this`, so it has to end before anything else goes: closing the event or
// freeing the partner lists while it runs would pull them from under it.
CBusinessFriendWnd::~CBusinessFriendWnd() {
  StopLoader();
  if (m_hStopEvent != nullptr) ::CloseHandle(m_hStopEvent);
  partners::FreePartnerLists();
}

// Signals the stop event and blocks until the loader thread has ended, with no time limit. The
// caller must therefore hold no lock that the loader needs in order to finish. Without a loader it
// returns at once, so it can be called twice.
void CBusinessFriendWnd::StopLoader() {
  if (m_pLoaderThread == nullptr) return;
  ::SetEvent(m_hStopEvent);
  ::WaitForSingleObject(m_pLoaderThread->m_hThread, INFINITE);
  // Released only after the wait, which used the handle this object holds. The event is cleared
  // afterwards so that the next loader doesn't start with a stop already requested.
  m_pLoaderThread.reset();
  ::ResetEvent(m_hStopEvent);
}

void CBusinessFriendWnd::StartLoader() {
  // Stored before the thread is created, so the loader can't run ahead of this assignment.
  m_hLoaderTarget = m_hWnd;
  m_pLoaderThread = std::make_unique<CWinThread>(&CBusinessFriendWnd::PartnerLoaderThread, this);
  // With auto-delete on, the thread object would delete itself when the thread ends, while the
  // unique_ptr still owns it and StopLoader still needs its handle.
  m_pLoaderThread->m_bAutoDelete = FALSE;
  // A thread that didn't start is dropped, so StopLoader won't wait on it.
  if (!m_pLoaderThread->CreateThread()) m_pLoaderThread.reset();
}

// Rebuilds the company list in any case, but restarts the partner loader only when its previous
// result is already on show. Before the window exists there is nothing to reload.
void CBusinessFriendWnd::ReloadAfterLogin() {
  if (m_hWnd == nullptr) return;
  m_nHoverTicks = 0;
  // The old row index means nothing once the rows are freed; -1 also keeps a running hover timer
  // from opening a card.
  m_nHoverItem = -1;
  m_CompanyList.FreeNode();
  // CountPerson only adds, so counts left from the earlier load would be added to again by
  // LoadCompanyFriends.
  m_OnlineCounts.clear();
  LoadCompanyFriends();
  m_CompanyList.Invalidate();
  // Until its run has shown what it read, the loader waits for the texts
  // (the re-login's among them) or has posted them: it is left to it.
  if (!m_bPartnerDataShown) return;
  // The order matters: the loader ends first, then the rows go, then the partner lists, and the
  // flag is lowered before the new loader starts.
  StopLoader();
  m_SupplierList.FreeNode();
  m_CustomerList.FreeNode();
  m_SupplierList.Invalidate();
  m_CustomerList.Invalidate();
  partners::FreePartnerLists();
  m_bPartnerDataShown = false;
  StartLoader();
}

BOOL CBusinessFriendWnd::Create(UINT templateId, CWnd* parent) {
  return panels::CreateChildPanel(*this, templateId, parent);
}

BOOL CBusinessFriendWnd::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  // The template's controls: three lists and the hidden group-name edit
  // (its text is cut to 40 bytes when the group is added).
  const DWORD listStyle = LBS_NOTIFY | LBS_OWNERDRAWVARIABLE | LBS_NOINTEGRALHEIGHT | WS_CHILD | WS_TABSTOP;
  m_CompanyList.Create(listStyle | WS_VISIBLE, CRect(0, kTabHeight, 200, 300), this, kCompanyListId);
  m_SupplierList.Create(listStyle, CRect(0, kTabHeight + kSubTabHeight, 200, 300), this, kSupplierListId);
  m_CustomerList.Create(listStyle, CRect(0, kTabHeight + kSubTabHeight, 200, 300), this, kCustomerListId);
  m_GroupEdit.CreateEx(WS_EX_CLIENTEDGE, "EDIT", "", WS_CHILD | ES_AUTOHSCROLL, CRect(0, 0, 200, kEditHeight), this,
                       kGroupEditId);
  m_GroupEdit.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(GetFont())), 0);
  for (CBusFriendList* list : {&m_CompanyList, &m_SupplierList, &m_CustomerList}) {
    list->SetParentWnd(this);
    list->SetIconSize();  // the lists start with small pictures
  }
  auto card = std::make_unique<ShowFloatWnd>();
  if (!card->CreateFloatWnd(this)) {
    OnCancel();
    return FALSE;
  }
  // The member takes the card only once its window exists; the hover code tests the member for
  // null.
  m_pFloatWnd = std::move(card);

  m_Tabs[kCompanyTab].caption = GBK("常用单位联系人");
  m_Tabs[kCompanyTab].list = &m_CompanyList;
  m_Tabs[kCompanyTab].hasList = true;
  m_Tabs[kSupplierTab].caption = GBK("供应商");
  m_Tabs[kSupplierTab].list = &m_SupplierList;
  m_Tabs[kSupplierTab].hasList = true;
  // The list is set whatever the business level, but hasList only at level 1. Without hasList the
  // tab's caption stays unset, a click on it does nothing, and the scroll frames, ShowTab and
  // PlaceLists pass it over.
  m_Tabs[kCustomerTab].list = &m_CustomerList;
  if (m_nBusinessLevel == 1) {
    m_Tabs[kCustomerTab].caption = GBK("客户");
    m_Tabs[kCustomerTab].hasList = true;
  }
  LoadCompanyFriends();
  MakeScrollFrames();
  StartLoader();
  m_GroupEdit.ShowWindow(SW_HIDE);
  return TRUE;
}

// Wraps each usable list in a skinned scroll frame. Without a skin, or when wrapping fails,
// `frame` stays as it was and AreaWnd falls back to the list itself.
void CBusinessFriendWnd::MakeScrollFrames() {
  HANDLE skin = GetScrollSkin();
  if (skin == nullptr) return;
  for (int tab : {kCompanyTab, kCustomerTab, kSupplierTab}) {
    TabEntry& entry = m_Tabs[tab];
    if (!entry.hasList) continue;
    // Measured before the list is wrapped, so the frame can take over the place the list had in
    // this window.
    CRect rect;
    entry.list->GetWindowRect(&rect);
    ScreenToClient(&rect);
    entry.frame = SkinWndScroll(entry.list, skin);
    if (entry.frame == nullptr) continue;
    entry.frame->MoveWindow(&rect);
    entry.frame->ShowWindow(tab == m_nCurrentTab ? SW_SHOW : SW_HIDE);
  }
}

// The window to move when laying out a tab: the frame when the list has one, since the frame then
// stands in the list's place.
CWnd* CBusinessFriendWnd::AreaWnd(int tab) const {
  const TabEntry& entry = m_Tabs[tab];
  return entry.frame != nullptr ? entry.frame : entry.list;
}

void CBusinessFriendWnd::ShowTab(int tab, bool show) {
  if (!m_Tabs[tab].hasList) return;
  m_Tabs[tab].list->ShowWindow(show ? SW_SHOW : SW_HIDE);
  if (m_Tabs[tab].frame != nullptr) m_Tabs[tab].frame->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

CBusFriendList* CBusinessFriendWnd::CurrentList() const { return GetTabList(m_nCurrentTab); }

// Uses find, not operator[], so asking about an enterprise that was never counted gives 0 without
// adding an entry.
int CBusinessFriendWnd::GetOnlineCount(const CString& enterprise) const {
  auto found = m_OnlineCounts.find(enterprise);
  return found != m_OnlineCounts.end() ? found->second : 0;
}

// ---- the company-friend tab --------------------------------------------------------

void CBusinessFriendWnd::CountPerson(const CString& enterprise, int state) {
  if (!IsOnline(state)) return;
  ++m_OnlineCounts[enterprise];
}

// Makes one root per company group and puts under it the companies whose group id and kind both
// match. A company whose group isn't listed gets no row.
void CBusinessFriendWnd::LoadCompanyFriends() {
  // The records stay until this thread deletes them.
  std::vector<CompanyFriendInfo*> companies;
  {
    // Sorts by state, lowest first, keeps the order of equal states, and writes the result back so
    // the shared list has the same order. Only this copy and sort run under the lock; the store
    // reads below work on the copied pointers.
    SectionGuard hold(g_ContactListsLock);
    companies.assign(g_CompanyFriends.begin(), g_CompanyFriends.end());
    std::stable_sort(companies.begin(), companies.end(),
                     [](const CompanyFriendInfo* a, const CompanyFriendInfo* b) { return a->state < b->state; });
    g_CompanyFriends.assign(companies.begin(), companies.end());
  }
  const unsigned long top = 0;
  for (const define_by_wmk::BusinessGroupInfo* group : ListedCopy(g_BusinessGroups)) {
    if (group->flag != kCompanyGroupKind) continue;
    ItemInfo root;
    root.kind = 0;
    root.caption = group->name;
    root.groupId = group->groupId;
    const int rootIndex = m_CompanyList.InsertNode(root, top);
    // Without its root a group has no key to hang rows on, so its companies are skipped too.
    if (rootIndex < 0) continue;
    const unsigned long key = m_CompanyList.GetRowKey(rootIndex);
    for (const CompanyFriendInfo* company : companies) {
      if (company->partnerGroupId != group->groupId || company->kind != group->flag) continue;
      ItemInfo row;
      row.kind = 1;
      // A non-empty remark takes precedence over text3.
      row.caption = !company->remark.IsEmpty() && company->remark != company->text3 ? company->remark : company->text3;
      row.signature = company->text13;
      row.enterpriseNumber = company->enterpriseNumber;
      row.groupId = company->partnerGroupId;
      row.companyId = company->companyId;
      const CString companyId = IdText(company->companyId);
      // The bound persons go in before their company's row, keyed by the company id text instead
      // of a row key, because the row's state depends on how many of them are online.
      for (const RecordRow& person : StoreRows(SO_GetBindPerInfo, {companyId})) {
        GroupListItem item;
        item.rowKind = 2;
        item.name = Column(person, 1);
        item.gender = Column(person, 11);
        item.employeeNumber = Column(person, 2);
        item.employeeNumber2 = Column(person, 2);
        item.personId = Column(person, 0);
        item.presence = define_by_wmk::AtoiText(Column(person, 12));
        // A stored 0 is turned into the offline state before the person is inserted and counted.
        if (item.presence == 0) item.presence = define_by_wmk::kStatusOffline;
        item.logo = Column(person, 7);
        item.companyKey = companyId;
        m_CompanyList.InsertBusPartnerInfo(item, companyId);
        CountPerson(company->enterpriseNumber, item.presence);
      }
      // One person in state 2 is enough: the count is 1 and the company row gets state 1. With
      // nobody in states 1 to 3 it gets the offline state.
      row.state = GetOnlineCount(company->enterpriseNumber) >= 1 ? 1 : define_by_wmk::kStatusOffline;
      m_CompanyList.InsertNode(row, key);
      m_CompanyList.ItemStateChg(company->enterpriseNumber, row.state);
    }
  }
}

// ---- operations ------------------------------------------------------------------

void CBusinessFriendWnd::InsertPartner(const CString& enterprise, const CString& companyIdText,
                                       const CString& caption, const CString& groupIdText, const CString&,
                                       const CString&, const CString& personIdText, bool toSuppliers) {
  CBusFriendList& list = toSuppliers ? m_SupplierList : m_CustomerList;
  const unsigned long key = list.GetRootItemById(groupIdText);
  // Key 0 is what the roots themselves are inserted under, so here it means that this list has no
  // root for the group, and nothing is added.
  if (key == 0) return;
  ItemInfo row;
  row.kind = 1;
  row.caption = caption;
  row.enterpriseNumber = enterprise;
  row.state = 1;
  row.groupId = ToId(groupIdText);
  row.personId = ToId(personIdText);
  row.companyId = ToId(companyIdText);
  list.InsertNode(row, key);
}

void CBusinessFriendWnd::DeletePartner(const CString& companyIdText, bool fromSuppliers) {
  CBusFriendList& list = fromSuppliers ? m_SupplierList : m_CustomerList;
  const LONGLONG companyId = ToId(companyIdText);
  // Runs from the end so that a deletion doesn't shift the rows still to be visited. It doesn't
  // stop at the first match, so a company listed in several groups loses each of its rows.
  for (int i = list.GetCount() - 1; i >= 0; --i) {
    ItemInfo* row = list.GetCompanyRow(i);
    if (row != nullptr && row->companyId == companyId) list.DeleteFriend(row, true);
  }
  SectionGuard hold(g_PartnerListsLock);
  partners::RemovePartner(companyId, fromSuppliers ? 0 : 1);
}

bool CBusinessFriendWnd::SelectPartner(const CString& enterprise) {
  for (int i = 0; i < m_CompanyList.GetCount(); ++i) {
    const ItemInfo* row = m_CompanyList.GetCompanyRow(i);
    if (row == nullptr || row->enterpriseNumber != enterprise) continue;
    // SetCurSel sends no LBN_SELCHANGE, so the list's own selected index has to be set here as
    // OnCommand does for a click.
    m_CompanyList.SetCurSel(i);
    m_CompanyList.SetSelIndex(i);
    m_CompanyList.Invalidate();
    return true;
  }
  return false;
}

std::unique_ptr<CompanyFriendInfo> CBusinessFriendWnd::NewCompanyFriend(const CString& name,
                                                                        const CString& enterprise,
                                                                        const CString& groupIdText,
                                                                        LONGLONG companyId,
                                                                        const CString& recordIdText) {
  auto company = std::make_unique<CompanyFriendInfo>();
  company->partnerGroupId = ToId(groupIdText);
  company->companyName = name;
  company->enterpriseNumber = enterprise;
  company->companyId = companyId;
  company->relationId = ToId(recordIdText);
  company->kind = kCompanyGroupKind;
  return company;
}

// Adds the company to the shared list, then to the panel, then to the store.
void CBusinessFriendWnd::AddCompanyFriend(const CString& name, const CString& enterprise, const CString&,
                                          const CString& groupIdText, LONGLONG companyId,
                                          const CString& recordIdText) {
  // The raw pointer goes into g_CompanyFriends, which from then on holds the record; nothing here
  // deletes it.
  CompanyFriendInfo* company = NewCompanyFriend(name, enterprise, groupIdText, companyId, recordIdText).release();
  {
    SectionGuard hold(g_ContactListsLock);
    g_CompanyFriends.push_back(company);
  }
  const unsigned long key = m_CompanyList.GetRootItemById(groupIdText);
  // With no root for the group only the row is left out: the record is still shared and stored,
  // and a later LoadCompanyFriends can show it once its group is listed.
  if (key != 0) {
    ItemInfo row;
    row.kind = 1;
    row.caption = name;
    row.enterpriseNumber = enterprise;
    row.groupId = company->partnerGroupId;
    row.companyId = companyId;
    row.state = 1;
    m_CompanyList.InsertNode(row, key);
  }
  StoreRows(SO_InsertCompFriend, {IdText(companyId), name, groupIdText, recordIdText});
}

// Touches the current tab's list alone, and only if one of its rows has this enterprise number.
// The state goes along as text: "1" with at least one person counted online, otherwise "5".
void CBusinessFriendWnd::UpdateItem(const CString& enterprise, const CString& signature, const CString& logo) {
  CBusFriendList* list = CurrentList();
  if (list == nullptr) return;
  bool found = false;
  for (int i = 0; i < list->GetCount() && !found; ++i) {
    const ItemInfo* row = list->GetCompanyRow(i);
    found = row != nullptr && row->enterpriseNumber == enterprise;
  }
  if (!found) return;
  list->UpdateItem(enterprise, signature, logo, GetOnlineCount(enterprise) > 0 ? "1" : "5");
}

void CBusinessFriendWnd::UpdateLineState(const CString& enterprise, LONGLONG personId, int state) {
  // For enterprise 8001 the keys are 8001?0, 8001?1 and 8001?2. Open chat windows are told first,
  // so they learn of the change even when the current list has no row for the company.
  for (const char* tab : {"0", "1", "2"}) {
    if (CWnd* chat = g_ChatWindowMap.FindWnd(enterprise + "?" + tab)) {
      chat->PostMessage(WM_CONTACT_STATE, static_cast<WPARAM>(static_cast<DWORD>(user_id::ToHeader(personId))),
                        static_cast<LPARAM>(state));
    }
  }
  CBusFriendList* list = CurrentList();
  if (list == nullptr) return;
  int index = -1;
  for (int i = 0; i < list->GetCount() && index < 0; ++i) {
    const ItemInfo* row = list->GetCompanyRow(i);
    if (row != nullptr && row->enterpriseNumber == enterprise) index = i;
  }
  // When the list has no such row, or reports false for the person, the count and the row's state
  // stay as they are.
  if (index < 0 || !list->UpdateLineState(index, personId, state)) return;
  // The count follows the bound persons' states as the list holds them, so
  // a change between two online states (busy after online) counts once.
  const int online = list->OnlineCount(IdText(list->GetCompanyRow(index)->companyId));
  // The fresh count replaces the old one. With two persons online and one leaving, it becomes 1
  // and the row stays at state 1; when the other leaves too, it becomes 0 and the row goes
  // offline.
  m_OnlineCounts[enterprise] = online;
  list->ItemStateChg(enterprise, online > 0 ? 1 : define_by_wmk::kStatusOffline);
}

// Unbinds the given persons from a company. When they include everyone the store has bound to it,
// the whole company goes: chat window, row, count, stored bindings and shared record. Otherwise
// only those persons are removed and an open chat window is told.
void CBusinessFriendWnd::DeleteBindPerson(const CString& companyIdText, const std::vector<CString>& personIds) {
  const LONGLONG companyId = ToId(companyIdText);
  ItemInfo* row = nullptr;
  for (int i = 0; i < m_CompanyList.GetCount() && row == nullptr; ++i) {
    ItemInfo* candidate = m_CompanyList.GetCompanyRow(i);
    if (candidate != nullptr && candidate->companyId == companyId) row = candidate;
  }
  if (row == nullptr) return;
  const Unbinding unbinding = BoundAmong(companyIdText, personIds);
  // Ids of which none is bound change nothing. This test is also needed when the store returns no
  // rows, since BoundAmong then reports wholeCompany as true. An empty id list gets past it, and
  // removes the company if no bound persons are stored.
  if (!personIds.empty() && unbinding.persons.empty()) return;
  const CString chatKey = row->enterpriseNumber + "?0";
  if (unbinding.wholeCompany) {
    if (CWnd* chat = g_ChatWindowMap.FindWnd(chatKey)) chat->SendMessage(WM_CLOSE, 0, 0);
    // Copied because the count is erased after DeleteFriend, when `row` must no longer be used.
    const CString enterprise = row->enterpriseNumber;
    m_CompanyList.DeleteFriend(row, true);
    m_OnlineCounts.erase(enterprise);
    StoreRows(SO_DeleteBindPerid, {companyIdText, "2"});
    RemoveCompanyFriend(companyId);
    return;
  }
  m_CompanyList.DeleteBindInfo(unbinding.persons, companyIdText);
  std::vector<CString> args = {companyIdText, "2"};
  args.insert(args.end(), unbinding.persons.begin(), unbinding.persons.end());
  StoreRows(SO_DeletePartBindPerId, args);
  if (CWnd* chat = g_ChatWindowMap.FindWnd(chatKey)) {
    // The message carries a pointer to this local copy. That works only because SendMessage
    // returns after the window has handled it; a posted message would arrive with the vector
    // already gone.
    std::vector<CString> persons = unbinding.persons;
    chat->SendMessage(WM_CHAT_WINDOW_724, reinterpret_cast<WPARAM>(&persons), 0);
  }
}

// Splits the given ids by what the store has bound. With 11 and 12 bound, the ids 11 and 99 give
// persons {11} and wholeCompany false; the ids 11 and 12 give both persons and true.
CBusinessFriendWnd::Unbinding CBusinessFriendWnd::BoundAmong(const CString& companyIdText,
                                                             const std::vector<CString>& personIds) {
  Unbinding unbinding;
  // Starts true and falls at the first bound person who isn't among the ids, so a company without
  // stored persons keeps it true.
  unbinding.wholeCompany = true;
  for (const RecordRow& bound : StoreRows(SO_GetBindPerId, {companyIdText, "2"})) {
    const CString person = Column(bound, 0);
    if (std::find(personIds.begin(), personIds.end(), person) == personIds.end()) {
      // The second search keeps a person bound in several rows from being listed twice.
      unbinding.wholeCompany = false;
    } else if (std::find(unbinding.persons.begin(), unbinding.persons.end(), person) == unbinding.persons.end()) {
      unbinding.persons.push_back(person);
    }
  }
  return unbinding;
}

// ---- messages ---------------------------------------------------------------------

LRESULT CBusinessFriendWnd::OnHoverReset(WPARAM, LPARAM) {
  // A hover timer still running then ends without opening a card.
  m_nHoverItem = -1;
  return 0;
}

BOOL CBusinessFriendWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  // Control notifications carry the control's window in lParam, while menu commands carry 0, so a
  // menu command goes on to the switch below even if its id equals a control's.
  if ((id == kCompanyListId || id == kSupplierListId || id == kCustomerListId) && lParam != 0) {
    CBusFriendList& list = id == kCompanyListId ? m_CompanyList : id == kSupplierListId ? m_SupplierList : m_CustomerList;
    if (code == LBN_SELCHANGE) {
      const int selected = list.GetCurSel();
      list.SetSelIndex(selected);
      list.RedrawRow(list.GetRow(selected));
    } else if (code == LBN_DBLCLK) {
      OpenChat();
    }
    return TRUE;
  }
  if (id == kGroupEditId && lParam != 0) {
    // Losing the focus is what commits the name; PreTranslateMessage moves the focus away to bring
    // this about.
    if (code == EN_KILLFOCUS) CommitGroupName();
    return TRUE;
  }
  switch (id) {
    case kCmdAddGroup: BeginGroupEdit(); return TRUE;
    case kCmdSmallIcons:
    case kCmdLargeIcons:
    case kCmdGroupLargeIcons:
    case kCmdGroupSmallIcons: ToggleIconSize(); return TRUE;
    case kCmdAddPartner:
    case kCmdNothing: return TRUE;
    case kCmdDeleteGroup:
    case kCmdDelete: DeleteSelected(); return TRUE;
    case kCmdRenameGroup:
    case kCmdRemark: RenameOrRemark(); return TRUE;
    case kCmdHistory: OpenHistory(); return TRUE;
    case kCmdOpenChat: OpenChat(); return TRUE;
    case kCmdMove: MoveCompany(); return TRUE;
    case kCmdCompanyInfo: ShowCompanyInfo(); return TRUE;
    default: return ZqBaseDlg::OnCommand(wParam, lParam);
  }
}

// Takes Enter and Escape before the dialog's own key handling, which would turn them into OK and
// Cancel. Both are swallowed whichever control has the focus, even where they do nothing here.
BOOL CBusinessFriendWnd::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) {
    if (msg->wParam == VK_RETURN) {
      if (msg->hwnd == m_GroupEdit.m_hWnd) {
        m_CompanyList.SetFocus();  // losing the focus adds the group
      } else if (msg->hwnd == m_CompanyList.m_hWnd) {
        OpenChat();
      }
    } else if (msg->hwnd == m_GroupEdit.m_hWnd) {
      // Must be set before the focus moves: SetFocus delivers EN_KILLFOCUS before it returns, so
      // CommitGroupName is called within the next line.
      m_bEditCancelled = true;
      m_CompanyList.SetFocus();
    }
    return TRUE;
  }
  return ZqBaseDlg::PreTranslateMessage(msg);
}

// ---- layout and tabs ---------------------------------------------------------------

void CBusinessFriendWnd::OnSize(UINT type, int cx, int cy) {
  ZqBaseDlg::OnSize(type, cx, cy);
  // A size message can arrive while the window is being created, before OnInitDialog has made the
  // lists.
  if (m_CompanyList.m_hWnd == nullptr) return;
  PlaceLists();
}

void CBusinessFriendWnd::PlaceLists() {
  CRect client;
  GetClientRect(&client);
  const int width = client.Width();
  for (int i = 0; i < kTabCount; ++i) {
    const int left = client.left + i * (width / 3);
    // The last tab takes what the division leaves over: a width of 200 gives tabs of 66, 66 and 68
    // pixels.
    const int right = i == kTabCount - 1 ? client.right : left + width / 3;
    m_Tabs[i].rect = CRect(left, client.top, right, client.top + kTabHeight);
  }
  int left = client.left;
  for (int k = 0; k < 2; ++k) {
    m_SubTabs[k].rect = CRect(left, client.top + kTabHeight, left + kSubTabWidths[k], client.top + kTabHeight + kSubTabHeight);
    left += kSubTabWidths[k];
  }
  m_rcListArea = CRect(client.left, client.top + kTabHeight, client.right, client.bottom);
  if (CWnd* area = AreaWnd(kCompanyTab)) area->MoveWindow(&m_rcListArea);
  // The supplier and customer lists start one strip lower than the company list, leaving room for
  // the sub-tabs.
  CRect partners = m_rcListArea;
  partners.top += kSubTabHeight;
  for (int tab : {kSupplierTab, kCustomerTab}) {
    if (!m_Tabs[tab].hasList) continue;
    if (CWnd* area = AreaWnd(tab)) area->MoveWindow(&partners);
  }
  panels::PlaceFramedField(m_GroupEdit, m_rcListArea, kEditHeight);
  m_GroupEdit.ShowWindow(SW_HIDE);
}

void CBusinessFriendWnd::OnLButtonDown(UINT flags, CPoint point) {
  for (int i = 0; i < kTabCount; ++i) {
    if (!m_Tabs[i].rect.PtInRect(point)) continue;
    // A click on the current tab, or on one without a list, ends here.
    if (i == m_nCurrentTab || !m_Tabs[i].hasList) return;
    ShowTab(m_nCurrentTab, false);
    ShowTab(i, true);
    // The old header has to be invalidated before m_nCurrentTab changes, as its rectangle is found
    // through that index.
    InvalidateRect(&m_Tabs[m_nCurrentTab].rect);
    InvalidateRect(&m_Tabs[i].rect);
    m_nCurrentTab = i;
    for (const SubTabEntry& sub : m_SubTabs) InvalidateRect(&sub.rect);
    return;
  }
  if (m_nCurrentTab == kCompanyTab) {
    ZqBaseDlg::OnLButtonDown(flags, point);
    return;
  }
  for (int k = 0; k < 2; ++k) {
    if (!m_SubTabs[k].rect.PtInRect(point)) continue;
    // A reference, so the assignment below stores the choice for the tab on show; each partner tab
    // keeps its own sub-tab.
    int& selected = m_nCurrentTab == kSupplierTab ? m_nSupplierSubTab : m_nCustomerSubTab;
    if (k == selected) return;
    InvalidateRect(&m_SubTabs[selected].rect);
    selected = k;
    ReloadPartnerTab();
    InvalidateRect(&m_SubTabs[k].rect);
    return;
  }
  ZqBaseDlg::OnLButtonDown(flags, point);
}

void CBusinessFriendWnd::DrawWnd(CDC& dc, const CRect& rect) {
  ZqBaseDlg::DrawWnd(dc, rect);
  CPen line(PS_SOLID, 1, kTabLine);
  CPen white(PS_SOLID, 1, skin::kWhite);
  CPen subLine(PS_SOLID, 1, kSubTabLine);
  // Declared after the pens so that it ends before them: a pen can't be deleted while it is
  // selected into a device context.
  ScopedSelect use_line(dc, line);
  ScopedSelect use_font(dc, GetFont());
  dc.SetBkMode(TRANSPARENT);
  for (int i = 0; i < kTabCount; ++i) {
    const CRect& tab = m_Tabs[i].rect;
    CRect fill = tab;
    fill.InflateRect(1, 1);
    const bool current = i == m_nCurrentTab;
    dc.FillSolidRect(&fill, current ? kCurrentTabBk : kTabBk);
    if (i < kTabCount - 1) {
      dc.SelectObject(&white);
      dc.MoveTo(tab.right - 1, tab.top);
      dc.LineTo(tab.right - 1, tab.bottom);
    }
    dc.SelectObject(&line);
    dc.MoveTo(tab.left, tab.bottom - 1);
    dc.LineTo(tab.right, tab.bottom - 1);
    dc.SetTextColor(current ? skin::kWhite : kTabText);
    CRect text = tab;
    dc.DrawText(m_Tabs[i].caption, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  if (m_nCurrentTab != kCompanyTab) {
    const bool suppliers = m_nCurrentTab == kSupplierTab;
    // Both partner tabs share these two entries, so the captions are set at each paint to suit the
    // current tab.
    m_SubTabs[0].caption = suppliers ? GBK("公司供应商") : GBK("公司客户");
    m_SubTabs[1].caption = suppliers ? GBK("我的供应商") : GBK("我的客户");
    const int selected = GetSubTab(m_nCurrentTab);
    const CRect& first = m_SubTabs[0].rect;
    CRect band(rect.left, first.top, rect.right, first.bottom);
    dc.FillSolidRect(&band, skin::kWhite);
    dc.SelectObject(&subLine);
    dc.MoveTo(band.left, band.bottom - 1);
    dc.LineTo(band.right, band.bottom - 1);
    for (int k = 0; k < 2; ++k) {
      CRect text = m_SubTabs[k].rect;
      dc.SetTextColor(k == selected ? kSubTabSelected : kSubTabText);
      dc.DrawText(m_SubTabs[k].caption, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      // The bar is inset 12 pixels on each side, so the 100-pixel sub-tab gets one 76 wide. Its
      // two rows end just above the strip's bottom line.
      if (k == selected) dc.FillSolidRect(text.left + 12, text.bottom - 3, text.Width() - 24, 2, kSubTabSelected);
    }
  }
  panels::DrawFieldFrame(dc, *this, m_GroupEdit);
}

// ---- hover card ----------------------------------------------------------------------

void CBusinessFriendWnd::OnMouseMove(UINT flags, CPoint point) {
  CBusFriendList* list = CurrentList();
  if (list == nullptr || list->GetCount() == 0) {
    ZqBaseDlg::OnMouseMove(flags, point);
    return;
  }
  // Rows and logo are measured in the list's client coordinates, so the cursor is converted to
  // those and `point` isn't used.
  CPoint cursor;
  ::GetCursorPos(&cursor);
  list->ScreenToClient(&cursor);
  m_nHoverItem = list->IsClickedItem(cursor);
  m_HoverPoint = cursor;
  CRect logo;
  if (m_nHoverItem >= 0 && list->GetCompanyRow(m_nHoverItem) != nullptr) {
    list->GetItemRect(m_nHoverItem, &logo);
    // The right edge is worked out before the left one moves. With the row starting at 0 and a
    // logo 40 wide, the area runs from 9 to 51.
    logo.right = logo.left + list->GetLogoWidth() + 11;
    logo.left += 9;
  }
  if (m_pFloatWnd != nullptr) m_pFloatWnd->SetFloatWndLogoRect(logo, list);
  KillTimer(kHoverTimer);
  // Each move starts the count again, so the card comes only after the mouse has rested for
  // kHoverTicks ticks.
  m_nHoverTicks = 0;
  // Windows raises intervals below 10 ms to 10 ms, so the ticks come no faster than that.
  SetTimer(kHoverTimer, 1, nullptr);
  ZqBaseDlg::OnMouseMove(flags, point);
}

void CBusinessFriendWnd::OnTimer(UINT_PTR id) {
  // The id is tested first, so ticks of other timers don't advance the count.
  if (id == kHoverTimer && ++m_nHoverTicks >= kHoverTicks) {
    m_nHoverTicks = 0;
    KillTimer(kHoverTimer);
    if (m_nHoverItem != -1) ShowCard();
  }
  ZqBaseDlg::OnTimer(id);
}

void CBusinessFriendWnd::ShowCard() {
  CBusFriendList* list = CurrentList();
  if (list == nullptr || m_pFloatWnd == nullptr) return;
  // Looked up again by index, because the list may have changed since the mouse move that recorded
  // it. A row that isn't a company gets no card.
  const ItemInfo* row = list->GetCompanyRow(m_nHoverItem);
  if (row == nullptr) return;
  CRect item;
  list->GetItemRect(m_nHoverItem, &item);
  CRect logo = item;
  // Must stay the same area as in OnMouseMove, which gives it to the card window.
  logo.right = logo.left + list->GetLogoWidth() + 11;
  logo.left += 9;
  if (!logo.PtInRect(m_HoverPoint)) return;
  CRect main;
  if (CWnd* parent = GetParent()) parent->GetWindowRect(&main);
  CPoint top(0, item.top);
  list->ClientToScreen(&top);
  // The card stands to the left of the parent window with a gap of 2 pixels, level with the row: a
  // parent starting at x 500 puts the card's right edge at 498.
  const CRect card(main.left - 2 - kCardWidth, top.y, main.left - 2, top.y + kCardHeight);
  const RecordSet rows = StoreRows(SO_GetBusinessFloatInfo, {IdText(row->companyId), "1"});
  // With nothing stored for the company, or a failed read, the card window is shown without
  // company data.
  if (rows.empty()) {
    m_pFloatWnd->ShowWndOnly(card);
    return;
  }
  const RecordRow& first = rows.front();
  CompanyCardInfo info;
  info.name = Column(first, 0);
  info.phone = Column(first, 1);
  info.fax = Column(first, 2);
  info.address = Column(first, 3);
  info.logo = Column(first, 4);
  info.employees = Column(first, 5);
  info.online = Column(first, 6);
  m_pFloatWnd->SetSelectFloatInfo(ShowFloatWnd::kCompanyCard, card, &info);
}
