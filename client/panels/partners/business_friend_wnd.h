// CBusinessFriendWnd: the main window's "商务伙伴" page. Three partner
// lists (CBusFriendList, outside/Galdory) under a strip of three tabs:
//
//   tab 0 "常用单位联系人"  list 1039  the company friends (g_CompanyFriends
//                                     under their groups g_BusinessGroups)
//   tab 1 "供应商"          list 1038  suppliers, sub-tabs "公司供应商" (every
//                                     supplier) and "我的供应商" (those the
//                                     user is a contact of)
//   tab 2 "客户"            list 1037  customers, likewise; only at business
//                                     level 1 (at level 2 the tab is blank
//                                     and ignores clicks)
//
// The panel keeps, per company friend, how many of its bound contact persons
// are online: a company row is online (state 1) while one is, else 5. A
// mouse resting on a company's logo for 30 ticks of timer 2 shows the
// company's hover card. Its commands (menus, groups, remarks, moves,
// deletions, primary contacts, chat, history, company information) are in
// partner_commands.cpp; the loader of the supplier and customer tabs in
// partner_loader.cpp.
//
// Threads. Every member runs on the user-interface thread: the main window
// hands the receive threads' partner events over to it before calling the
// operations below, and the loader thread hands its lists over by a posted
// message (kDataLoadedMessage). The loader thread itself only reads the
// login-time texts and writes the store; it waits on the panel's stop event
// and the main window's quit event, and the panel joins it when it goes.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "client/panels/panel_host.h"
#include "protocol/login_records.h"
#include "protocol/shared_records.h"
#include "protocol/window_messages.h"
#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Galdory/bus_friend_list.h"
#include "outside/Orvella/show_float_wnd.h"
#include "platform/afx.h"

// Sent to a partner chat window when the contact persons of its company
// changed: wParam the argument list (std::vector<CString>*), lParam the
// mode text (CString*).
constexpr UINT WM_PARTNER_PERSON_CHANGED = WM_USER + 774;

struct PartnerLoad;  // what the loader hands the panel (partner_loader.cpp)

class CBusinessFriendWnd : public ZqBaseDlg {
 public:
  static constexpr UINT kTemplateId = 133;
  static constexpr UINT kCompanyListId = 1039;
  static constexpr UINT kCustomerListId = 1037;
  static constexpr UINT kSupplierListId = 1038;
  static constexpr UINT kGroupEditId = 1040;
  enum Tab { kCompanyTab = 0, kSupplierTab = 1, kCustomerTab = 2, kTabCount = 3 };
  static constexpr int kTabHeight = 30;
  static constexpr int kSubTabHeight = 30;
  static constexpr int kEditHeight = 25;
  static constexpr UINT_PTR kHoverTimer = 2;
  static constexpr int kHoverTicks = 30;
  static constexpr int kCardWidth = 261;
  static constexpr int kCardHeight = 174;
  // The group kind of the company-friend tab.
  static constexpr int kCompanyGroupKind = 2;
  // Menus: empty area, a group root, a company row (list 1039).
  static constexpr UINT kEmptyMenu = 171;
  static constexpr UINT kGroupMenu = 172;
  static constexpr UINT kCompanyMenu = 173;
  enum Command : UINT {
    kCmdAddGroup = 32849,
    kCmdSmallIcons = 32851,
    kCmdLargeIcons = 32852,
    kCmdAddPartner = 32853,
    kCmdDeleteGroup = 32854,
    kCmdGroupLargeIcons = 32855,
    kCmdGroupSmallIcons = 32856,
    kCmdRenameGroup = 32857,
    kCmdHistory = 32863,
    kCmdOpenChat = 32864,
    kCmdMove = 32865,
    kCmdDelete = 32866,
    kCmdNothing = 32867,
    kCmdRemark = 32868,
    kCmdCompanyInfo = 32869,
  };
  // Posted by the loader thread: wParam a heap PartnerLoad, freed here (or
  // by the queue when the panel went first).
  static constexpr UINT kDataLoadedMessage = WM_USER + 1100;
  // The names of the system groups, which keep their names.
  static bool IsSystemGroupName(const CString& name);

  CBusinessFriendWnd();
  ~CBusinessFriendWnd() override;

  BOOL Create(UINT templateId, CWnd* parent) override;
  // Set by the main window before Create.
  void SetMainWnd(PanelHost* host) {
    m_pHost = &PanelHost::Or(host);
    m_pMainWnd = m_pHost->HostWnd();
  }
  void SetBusinessLevel(int level) { m_nBusinessLevel = level; }
  // The main window's quit event, which ends the loader's wait too.
  void SetQuitEvent(HANDLE quit) { m_hQuitEvent = quit; }
  CWnd* GetMainWnd() const { return m_pMainWnd; }

  BOOL OnInitDialog() override;
  void DrawWnd(CDC& dc, const CRect& rect) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnTimer(UINT_PTR id) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* msg) override;

  // ---- operations of the main window (user-interface thread) ----
  // A supplier (toSuppliers) or customer row under the group of that id.
  void InsertPartner(const CString& enterprise, const CString& companyIdText, const CString& caption,
                     const CString& groupIdText, const CString& unused1, const CString& unused2,
                     const CString& personIdText, bool toSuppliers);
  // Every supplier or customer row of the company goes, and its first
  // partner record of that kind.
  void DeletePartner(const CString& companyIdText, bool fromSuppliers);
  // Selects the first company friend of the enterprise number.
  bool SelectPartner(const CString& enterprise);
  // A new company friend: record, row and store.
  void AddCompanyFriend(const CString& name, const CString& enterprise, const CString& unused,
                        const CString& groupIdText, LONGLONG companyId, const CString& recordIdText);
  // The record of a new company friend as AddCompanyFriend keeps it in
  // g_CompanyFriends.
  static std::unique_ptr<CompanyFriendInfo> NewCompanyFriend(const CString& name, const CString& enterprise,
                                                             const CString& groupIdText, LONGLONG companyId,
                                                             const CString& recordIdText);
  // The current tab's company row of the enterprise number takes the texts.
  void UpdateItem(const CString& enterprise, const CString& signature, const CString& logo);
  // A bound person's presence: the company's chat windows are told, its
  // online count and state follow.
  void UpdateLineState(const CString& enterprise, LONGLONG personId, int state);
  // Persons unbound from a company friend; all of them: the company goes.
  // Only persons bound to it count: a list that names none of its bound
  // persons (but is not empty) changes nothing.
  void DeleteBindPerson(const CString& companyIdText, const std::vector<CString>& personIds);
  // Of `personIds`, those the store binds to the company friend of the
  // company id, and whether they are all its bound persons.
  struct Unbinding {
    std::vector<CString> persons;
    bool wholeCompany = false;
  };
  static Unbinding BoundAmong(const CString& companyIdText, const std::vector<CString>& personIds);
  // Rebuilds the supplier or customer tab from the partner lists.
  void ReloadPartnerTab();
  // A re-login brought the login-time lists again: the company friends are
  // listed afresh from the new records and the store, and the supplier and
  // customer tabs are emptied and the loader runs again on the texts the
  // re-login sent (a run still under way takes them itself), so each
  // partner shows once, with its persons' presence as the server has it,
  // and one removed meanwhile goes.
  void ReloadAfterLogin();

  // The loader thread (argument: the panel).
  static UINT PartnerLoaderThread(LPVOID panel);

  // ---- for tests ----
  CBusFriendList& GetList(int tab) { return *m_Tabs[tab].list; }
  CBusFriendList* GetTabList(int tab) const { return m_Tabs[tab].hasList ? m_Tabs[tab].list : nullptr; }
  int GetCurrentTab() const { return m_nCurrentTab; }
  int GetSubTab(int tab) const { return tab == kSupplierTab ? m_nSupplierSubTab : m_nCustomerSubTab; }
  CRect GetTabRect(int tab) const { return m_Tabs[tab].rect; }
  CRect GetSubTabRect(int sub) const { return m_SubTabs[sub].rect; }
  const CString& GetTabCaption(int tab) const { return m_Tabs[tab].caption; }
  int GetOnlineCount(const CString& enterprise) const;
  bool IsLargeIcons() const { return m_bLargeIcons; }
  CEdit& GetGroupEdit() { return m_GroupEdit; }
  ShowFloatWnd* GetFloatWnd() const { return m_pFloatWnd.get(); }
  // True once the loader's lists reached the panel.
  bool IsPartnerDataShown() const { return m_bPartnerDataShown; }

 private:
  struct TabEntry {
    CString caption;
    CRect rect;
    CBusFriendList* list = nullptr;
    bool hasList = false;
    CWnd* frame = nullptr;  // the scroll frame, or null
  };
  struct SubTabEntry {
    CString caption;
    CRect rect;
  };

  // ---- business_friend_wnd.cpp ----
  LRESULT OnHoverReset(WPARAM, LPARAM);
  LRESULT OnRButtonUp(WPARAM, LPARAM);
  LRESULT OnDataLoaded(WPARAM wParam, LPARAM);
  void LoadCompanyFriends();
  void MakeScrollFrames();
  // The window that covers a tab's list area: its frame, else its list.
  CWnd* AreaWnd(int tab) const;
  void ShowTab(int tab, bool show);
  void PlaceLists();
  CBusFriendList* CurrentList() const;
  void ShowCard();
  void CountPerson(const CString& enterprise, int state);
  void StopLoader();
  void StartLoader();

  // ---- partner_commands.cpp ----
  void ShowContextMenu(CPoint cursor);  // at the right click's screen point
  void BeginGroupEdit();
  void CommitGroupName();
  void RenameOrRemark();
  void DeleteSelected();
  void MoveCompany();
  // Makes the person the selected company's primary contact; its open chat
  // window's texts go to him from then on.
  LRESULT OnPrimaryContact(WPARAM wParam, LPARAM);
  // Opens the selected company's chat window (key enterprise number "?"
  // tab); a company friend's window is given its primary contact, the
  // person its texts go to.
  void OpenChat();
  void OpenHistory();
  void ShowCompanyInfo();
  void ToggleIconSize();
  define_by_wmk::ItemInfo* SelectedRow() const;
  void Request(UINT message, CString text, std::vector<CString>& result);
  void Say(const char* utf8);

  // ---- partner_loader.cpp ----
  void ShowLoadedPartners(PartnerLoad& load);
  void FillPartnerTabs();
  void InsertPartnerRows(CBusFriendList& list, int kind, bool bySubTab, const std::vector<CString>* myRecords);

  CBusFriendList m_CompanyList;   // 1039
  CBusFriendList m_CustomerList;  // 1037
  CBusFriendList m_SupplierList;  // 1038
  CEdit m_GroupEdit;              // 1040
  CRect m_rcListArea;
  PanelHost* m_pHost = &PanelHost::None();
  CWnd* m_pMainWnd = nullptr;  // the host's window
  std::unique_ptr<ShowFloatWnd> m_pFloatWnd;
  TabEntry m_Tabs[kTabCount];
  SubTabEntry m_SubTabs[2];
  int m_nBusinessLevel = 2;
  int m_nCurrentTab = kCompanyTab;
  int m_nSupplierSubTab = 0;
  int m_nCustomerSubTab = 0;
  bool m_bLargeIcons = false;
  int m_nHoverTicks = 0;
  int m_nHoverItem = -1;
  CPoint m_HoverPoint;
  std::map<CString, int> m_OnlineCounts;  // enterprise number -> online bound persons
  bool m_bPartnerDataShown = false;
  bool m_bEditCancelled = false;
  // The loader thread and what ends its wait.
  std::unique_ptr<CWinThread> m_pLoaderThread;
  HANDLE m_hStopEvent = nullptr;
  HANDLE m_hQuitEvent = nullptr;
  // The panel's window as the loader posts to it (set before the loader
  // starts; the queue frees what it posts once the window has gone).
  HWND m_hLoaderTarget = nullptr;
};
