// What the user reaches from the main window: the eight function buttons
// (and the home page's actions), the outside dialogs they open with what
// each is given, the about box, the person details, the local search and
// the small service messages of the panels.
//
// Every dialog runs the main window's modal way (RunModalDialog): the main
// window hides, the modal count counts the dialog in while it runs (other
// parts look at it before they open anything), then the window shows again.
#include <iterator>
#include <memory>

#include "client/main_window/main_wnd.h"
#include "client/panels/search_choice.h"
#include "protocol/user_id.h"
#include "client/session/client_globals.h"
#include "outside/Averlin/averlin_dlg.h"
#include "outside/Brimsol/brimsol_wnd.h"
#include "outside/Hollisk/hollisk.h"
#include "outside/Nimbrath/user_sys_set_wnd.h"
#include "outside/Ossander/manage_main_form.h"
#include "outside/Ostrel/modal_counter.h"
#include "outside/Velquorn/velquorn_wnd.h"
#include "outside/Wendrix/search_all_wnd.h"
#include "outside/Yarrick/yarrick_manage.h"
#include "platform/text/gbk.h"

namespace {

// The values are the indexes RunFunction takes. OnHomeAction receives them raised by 5, so
// renumbering here changes what the senders of that message must pass.
enum Function {
  kOrgManagement = 0,
  kOwnDetails = 1,
  kSearch = 2,
  kHistory = 3,
  kSettings = 4,
  kVideoMeeting = 5,
  kSystemMessage = 6,
  kExit = 7,
};

void ShowNotice(CWnd* owner, const char* text) { g_YarrickMgr.ShowMessageBox(platform::text::GbkText(text), 0, owner, true); }

// One common bit is enough: a mask of several rights passes when the user holds just one of them.
bool HasRight(int right) { return (g_SelfInfo.rightsFlags & right) != 0; }

CString Decimal(LONGLONG value) {
  CString text;
  text.Format("%lld", value);
  return text;
}

// A 32-bit number in decimal, as the media component takes ids.
CString Decimal32(LONGLONG value) {
  CString text;
  // Keeps the low 32 bits and prints them as signed: 3000000000 comes out as -1294967296, and
  // 4294967295 as -1.
  text.Format("%d", static_cast<int>(static_cast<uint32_t>(value)));
  return text;
}

}  // namespace

INT_PTR CMainWnd::RunModalDialog(CDialog& dlg) {
  ShowWindow(SW_HIDE);
  INT_PTR result;
  {
    // Lives in its own block so that it is destroyed, and the dialog no longer counted, before the
    // main window shows again.
    ManageOstrel modal;
    result = dlg.DoModal();
  }
  ShowWindow(SW_SHOW);
  return result;
}

// Rights are tested before the switch, so a refused user gets the notice and no dialog is built.
// An index outside the enum, negative ones from OnHomeAction included, does nothing.
void CMainWnd::RunFunction(int index) {
  if (index == kSystemMessage && !HasRight(define_by_wmk::kRightSendSystemMessage)) {
    ShowNotice(this, "您没有权限发送系统消息!");
    return;
  }
  if (index == kOrgManagement && !HasRight(define_by_wmk::kRightManageOrg)) {
    ShowNotice(this, "您没有权限管理组织架构!");
    return;
  }
  switch (index) {
    case kOrgManagement: {
      auto form = std::make_unique<ManageMainForm>(this);
      // Registered before the data is asked for, and cleared on both ways out, because the form is
      // destroyed at the end of this case and the pointer would dangle.
      SetOrgManageForm(form.get());
      SetLogUserInfo(g_SelfInfo, &g_UserDb, this, -1);
      g_YarrickMgr.EnableApplication(false);
      const LRESULT fetched = OnGetOrgManageData(0, 0);
      // Comes before the result is looked at, so that the application is enabled again after a
      // failed fetch too.
      g_YarrickMgr.EnableApplication(true);
      if (fetched != 0) {
        SetOrgManageForm(nullptr);
        ShowNotice(this, "获取信息超时!");
        break;
      }
      // The form's answers reach it meanwhile (the organisation handlers).
      RunModalDialog(*form);
      SetOrgManageForm(nullptr);
      break;
    }
    case kOwnDetails:
      OpenOwnDetails();
      break;
    case kSearch:
      // Level 0 gets the search for groups alone; the other levels get the combined search, opened
      // on the kind that fits the current page.
      if (g_BusinessLevel.load() == 0) {
        VelquornWnd search(this);
        // The search window is a local object: the pointer is valid only while the dialog runs, so
        // it is cleared right after.
        m_Searches.SetGroupSearch(&search);
        search.SetParentDlg(this);
        search.SetUserInfo(g_SelfInfo);
        search.SetLocalDb(&g_UserDb);
        const INT_PTR answer = RunModalDialog(search);
        m_Searches.SetGroupSearch(nullptr);
        // 加入 (or a double click) on a group: the application to join.
        const ReplyRow& chosen = search.GetChoice();
        // ApplyToJoinGroup reads the first three columns, hence the size test; a cancelled dialog
        // or a shorter row does nothing.
        if (answer == IDOK && chosen.size() > 2) panels::ApplyToJoinGroup(chosen[0], chosen[1], chosen[2], *this, this);
      } else {
        const int level = g_BusinessLevel.load();
        // 2 on the partners page, 1 on the groups page, 0 on the others. The >= 0 tests keep a
        // page that is absent from the list from counting as the current one.
        const int kind = m_PageTabs.current == m_PageTabs.partners && m_PageTabs.partners >= 0 ? 2
                         : m_PageTabs.current == m_PageTabs.groups && m_PageTabs.groups >= 0   ? 1
                                                                                 : 0;
        // At level 2 the partners page has no search: the button does nothing there.
        if (kind == 2 && level == 2) break;
        CSearchAllWnd search(this);
        search.SetSearchInfo(user_id::UserIdText(g_SelfInfo.userId), g_SelfInfo.account, g_SelfInfo.employeeNumber,
                             g_SelfInfo.loginText6, g_SelfInfo.loginText7, Decimal(g_SelfInfo.companyId),
                             g_SelfInfo.loginText8, level == 2, kind);
        // 添加 (or a double click) on a row: a friend request or an
        // application to join.
        if (RunModalDialog(search) == IDOK) panels::ActOnSearchChoice(search.GetKind(), search.GetChoice(), *this, this);
      }
      break;
    case kHistory: {
      CHollisk history(this);
      history.setLocatDb(&g_UserDb);
      history.setSelfInfo(g_SelfInfo, g_BusinessLevel.load() != 0);
      history.setParentDlg(this);
      history.ReClickRightKey();
      RunModalDialog(history);
      break;
    }
    case kSettings:
      OpenSystemSettings();
      break;
    case kVideoMeeting:
      if (!g_OrgDataLoaded.load()) {
        ShowNotice(this, "正在加载数据, 待数据完成方可进行视频会议！");
        break;
      }
      // The list belongs to m_Media and outlives this call, so the ids of an earlier meeting must
      // go first.
      m_Media.MeetingMemberIds().clear();
      if (g_BusinessLevel.load() != 0) {
        // Above level 0 the list holds the single entry "-1" in place of member ids, and
        // OnGetMediaUserIds is not called.
        m_Media.MeetingMemberIds().push_back("-1");
      } else if (OnGetMediaUserIds(2, 0) == -1) {
        ShowNotice(this, "获取视频会议成员信息失败！");
      }
      {
        const MediaTexts own = {Decimal32(g_SelfInfo.userId), g_SelfInfo.name, Decimal32(g_SelfInfo.companyId),
                                g_SelfInfo.companyName, g_SelfInfo.account};
        // The meeting opens through a plain call, not a CDialog, so RunModalDialog cannot serve
        // and the hiding and showing are done by hand.
        ShowWindow(SW_HIDE);
        g_MediaUI.Media_MeetingInterface(own, this, &g_UserDb, &m_Media.MeetingMemberIds(), ListedCopy(g_CompanyIdTexts));
        ShowWindow(SW_SHOW);
      }
      break;
    case kSystemMessage: {
      CAverlinDlg dlg(this);
      if (g_BusinessLevel.load() == 0) dlg.SetShowAboveOfficeCek(1);
      dlg.SetSenderName(g_SelfInfo.name);
      dlg.SetSelfInfo(this);
      RunModalDialog(dlg);
      break;
    }
    case kExit:
      // Takes the same way as the close button: depending on the stored choice this hides to the
      // tray, exits or shows the close prompt.
      CloseWnd();
      break;
    default:
      break;
  }
}

void CMainWnd::OpenOwnDetails() {
  CBrimsolWnd details(this);
  details.SetUserInfo(g_SelfInfo, &g_UserDb, this, 1);
  // Points at a local object, so it must be null again before this method returns.
  m_Dialogs.ownDetails = &details;
  RunModalDialog(details);
  m_Dialogs.ownDetails = nullptr;
}

void CMainWnd::OpenSystemSettings() {
  CUserSysSetWnd settings(this);
  settings.SetLocalDb(&g_UserDb, &g_LogInfoDb);
  // The dialog gets the addresses of the shared settings, not copies, so a change it makes through
  // them holds at once for the rest of the client.
  settings.SetSelfInfo(&g_SelfInfo, &g_HotKeys, &g_DefaultHotKeys, this, &g_LoginStatus);
  settings.SetSysVoiceInfo(m_Sounds.VoiceInfo(), &g_SysSetInfo);
  if (g_BusinessLevel.load() == 0) settings.SetType(1);
  RunModalDialog(settings);
}

// ---- messages of the panels and the outside windows -----------------------

LRESULT CMainWnd::OnHomeAction(WPARAM wParam, LPARAM lParam) {
  // The index is passed by address and read during the call, so the sender's variable has to live
  // until the message is handled.
  const int* index = reinterpret_cast<const int*>(wParam);
  if (index == nullptr) return 0;
  if (lParam != 0) {
    // A nonzero lParam means a function, not a page: 5 becomes kOrgManagement (0), 7 kSearch (2)
    // and 12 kExit (7). Values below 5 turn negative and RunFunction ignores them.
    RunFunction(*index - 5);
    return 0;
  }
  // The home page's shortcuts name the pages in their fixed order; without
  // partner features the page list has no partner page and its positions
  // differ, so each shortcut opens its own page (the partners' none).
  const int pages[] = {m_PageTabs.friends, m_PageTabs.partners, m_PageTabs.localOrg, m_PageTabs.groups, m_PageTabs.recent};
  if (*index < 0 || *index >= static_cast<int>(std::size(pages))) return 0;
  const int page = pages[*index];
  // A shortcut whose page is absent stops here, before anything on screen has changed.
  if (page < 0 || page >= m_PageTabs.Count()) return 0;
  if (m_Panels.homePage != nullptr) m_Panels.homePage->ShowWindow(SW_HIDE);
  m_Header.homeButton.state = 0;
  InvalidateRect(&m_Header.homeButton.rect, FALSE);
  // The old tab is invalidated before current changes and the new one after it, so that both are
  // repainted; reversing the steps would leave the old tab drawn as selected.
  InvalidateRect(&m_PageTabs.items[m_PageTabs.current].rect, FALSE);
  m_PageTabs.current = page;
  if (CWnd* panel = m_PageTabs.items[m_PageTabs.current].window) panel->ShowWindow(SW_SHOW);
  InvalidateRect(&m_PageTabs.items[m_PageTabs.current].rect, FALSE);
  if (!m_PageTabs.inView) {
    if (m_Panels.platformLinks != nullptr) m_Panels.platformLinks->ShowWindow(SW_HIDE);
    // With the pages out of view, the links panel gives way and the slide bar goes back to its
    // rest rectangle; the whole window is then repainted.
    m_PageTabs.slideBar = m_PageTabs.slideRest.rect;
    m_PageTabs.inView = true;
    Invalidate(FALSE);
  }
  return 0;
}

// The box is modeless and made once, then only centred and raised. When Create fails the pointer
// is reset, so the next command tries again instead of showing a box without a window.
void CMainWnd::OnAboutCommand() {
  if (m_Dialogs.about == nullptr) {
    m_Dialogs.about = std::make_unique<CAboutTarnex>(this);
    if (!m_Dialogs.about->Create(CAboutTarnex::kTemplateId, this)) {
      m_Dialogs.about.reset();
      return;
    }
  }
  m_Dialogs.about->CenterWindow();
  m_Dialogs.about->SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
}

LRESULT CMainWnd::OnShowUserInfo(WPARAM wParam, LPARAM lParam) {
  const CString* account = reinterpret_cast<const CString*>(wParam);
  const CString* id = reinterpret_cast<const CString*>(lParam);
  if (account == nullptr || id == nullptr) return 0;
  define_by_wmk::UserSelfInfo person;
  person.account = *account;
  person.userId = user_id::FromText(*id);
  // Both account and number must match, since a number alone does not identify a person here; 1 is
  // also what OpenOwnDetails passes.
  const int own = person.userId == g_SelfInfo.userId && person.account == g_SelfInfo.account ? 1 : 0;
  CBrimsolWnd details(this);
  details.SetUserInfo(person, &g_UserDb, this, own);
  RunModalDialog(details);
  return 0;
}

// An empty keyword sets an existing result list to state 0 and never creates one; a non-empty
// keyword creates the list when needed and fills it.
LRESULT CMainWnd::OnLocalSearch(WPARAM wParam, LPARAM) {
  const CString* keyword = reinterpret_cast<const CString*>(wParam);
  if (keyword == nullptr || keyword->IsEmpty()) {
    if (ShowSearchDlg* open = m_Searches.GetLocalDialog()) open->setDlgState(0);
    return 0;
  }
  if (m_Panels.searchBar == nullptr) return 0;
  const CRect bar = m_Panels.searchBar->getWndRect();
  // The list hangs just under the search bar, one pixel in at each side. Its bottom is measured
  // from the bar's top: a bar from 10 to 40 gives a list from 41 to 410.
  const CRect place(bar.left + 1, bar.bottom + 1, bar.right - 1, bar.top + 400);
  ShowSearchDlg* dlg = m_Searches.EnsureLocalDialog(this);
  if (dlg == nullptr) return 0;
  dlg->moveDlgWnd(place);
  dlg->setSearchKeyWord(*keyword, 0);
  dlg->setDb(&g_UserDb);
  dlg->setUserInfo(user_id::UserIdText(g_SelfInfo.userId), ListedCopy(g_CompanyIdTexts));
  // Takes no arguments, so keyword, store and user have to be set before it.
  dlg->showResult();
  dlg->SetListColor();
  dlg->setDlgState(5);
  dlg->setDispState(1);
  return 0;
}

LRESULT CMainWnd::OnSearchListFocus(WPARAM, LPARAM) {
  ShowSearchDlg* dlg = m_Searches.GetLocalDialog();
  if (dlg == nullptr) return 0;
  dlg->setListFocus();
  dlg->postMsg();
  return 0;
}

LRESULT CMainWnd::OnShowPicture(WPARAM wParam, LPARAM lParam) {
  // The viewer is made at the first picture and reused for later ones.
  if (m_Dialogs.pictureViewer == nullptr) m_Dialogs.pictureViewer = std::make_unique<ShowDispResizePic>();
  CWnd* owner = reinterpret_cast<CWnd*>(lParam);
  if (CWnd* viewer = m_Dialogs.pictureViewer->CreateDispWnd(owner, reinterpret_cast<CBitmap*>(wParam))) {
    viewer->SetWindowPos(&wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  }
  return 0;
}

LRESULT CMainWnd::OnShowTextBox(WPARAM wParam, LPARAM) {
  // Takes over the string, which the sender must have allocated with new and must not touch
  // afterwards; it is freed on return.
  const std::unique_ptr<CString> text(reinterpret_cast<CString*>(wParam));
  if (text != nullptr) g_YarrickMgr.ShowMessageBox(*text, 0, this, true);
  return 0;
}

// With wParam 0 it returns a new list that the caller owns, and lParam is ignored. Otherwise it
// frees both lists; lParam may be 0, as deleting null does nothing.
LRESULT CMainWnd::OnAllocList(WPARAM wParam, LPARAM lParam) {
  if (wParam == 0) return reinterpret_cast<LRESULT>(new std::list<CString>());
  delete reinterpret_cast<std::list<CString>*>(wParam);
  delete reinterpret_cast<std::list<CString>*>(lParam);
  return 0;
}
