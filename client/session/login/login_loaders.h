// LoginLoaders: the login-time data loaders, one per code, and what they
// keep for the sign-in: the lookup answer, the login answer's result, the
// business level, the module list and the fourteen load steps.
//
// Every loader runs on the receive-dispatch thread; those returning bool
// say whether their load step may be marked. What the session's waits read
// (the lookup answer, the result code) is written before the dispatcher
// sets its reply event.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <set>

#include "platform/afx.h"
#include "platform/kernel/kernel.h"
#include "protocol/shared_records.h"

class LoginHost;

class LoginLoaders {
 public:
  static constexpr int kLoadSteps = 14;

  explicit LoginLoaders(LoginHost& host);
  ~LoginLoaders();  // closes the events
  LoginLoaders(const LoginLoaders&) = delete;
  LoginLoaders& operator=(const LoginLoaders&) = delete;

  bool OnLoginReply(CString& body);           // 6
  void OnServerLookupReply(CString& body);    // 2075
  bool OnCompanyFriendList(CString& body);    // 2093
  void OnCompanyFriendGroups(CString& body);  // 2094
  void OnFriendGroupList(CString& body);      // 2091
  bool OnFriendList(CString& body);           // 2092
  void OnDepartmentList(CString& body);       // 2096
  void OnMemberList(CString& body);           // 2097
  void OnCompanyList(CString& body);          // 2163
  void OnAllDepartmentsText(CString& body);   // 2164
  void OnAllMembersText(CString& body);       // 2165
  void OnBusinessLevel(CString& body);        // 2166
  void OnGroupList(CString& body);            // 2349
  void OnGroupMemberList(CString& body);      // 2350
  void OnRecentContacts(CString& body);       // 2432
  bool OnCompanyContactList(CString& body);   // 2095
  void OnModuleRights(CString& body);         // 2422
  void OnModuleList(CString& body);           // 2423
  void OnDepartmentRows(CString& body);       // 2459
  void OnCompanyRows(CString& body);          // 2460
  void OnDealInfo(CString& body);             // 2476
  void OnParamLimits(CString& body);          // 2488
  void OnPartnerGroupsText(CString& body);    // 2520
  void OnPartnerCompaniesText(CString& body);  // 2522
  void OnPartnerContactsText(CString& body);   // 2524

  // Marks a load step; the last of the fourteen closes the waiting window
  // and sets the all-loaded event, and ends a re-login's wait for its data
  // (EndReload). At a first sign-in the main window's loader thread writes
  // what was held back, whether or not the window exists by then.
  void SetLoadStep(int step);
  bool IsAllLoaded() const;
  // Before each sign-in attempt and re-login: the counters of the
  // multi-message codes back to 0.
  void ResetLoadCounters();
  // The load steps (and the all-loaded event) back to unsignalled.
  void ResetLoadSteps();
  // Before each attempt: counters, result code and load steps afresh.
  void ClearAttempt();
  // Before each lookup: no login server known.
  void ForgetLoginServer();

  // ---- a re-login's wait for its data ----
  //
  // A re-login holds what comes live (EarlyMessages::HoldForReload) until
  // its data are in. A server need not send every login-time set again, so
  // the wait ends at the first of: all fourteen steps marked; no set for
  // relogin_sets_quiet ms once the re-login's answer signed in; or
  // relogin_data_wait ms after that answer. Then the main window's lists
  // refresh with what came, the held messages are taken and the second
  // link signs in again.
  //
  // A set that comes after the wait has ended joins the lists all the same,
  // and the panels that show it are filled again (MainWndSession::
  // OnLateLoginSets) with every late set that came by then: once late sets
  // stop coming for relogin_late_sets_quiet ms, or relogin_late_sets_bound
  // ms after the first of them, so a burst refills once or a few times.
  // A new re-login forgets the late sets that wait: its own end refills
  // every panel.
  //
  // A re-login attempt starts: its answer is not in (the reconnect thread
  // before it sends 2443, and the dispatch thread when the link is lost).
  void BeginReloadWait();
  // The re-login's answer signed in (dispatch thread).
  void NoteReloadAnswer();
  // A login-time set of that code comes: noted before its loader runs
  // (dispatch thread).
  void NoteLoginTimeSet(WORD code);
  // Milliseconds until the wait ends or the late sets are due: INFINITE
  // while neither waits, 0 when one is due (dispatch thread).
  DWORD ReloadDueInMs() const;
  // Ends the wait when it is due, and hands the late sets to the main
  // window when they are due (dispatch thread).
  void OnReloadDue();
  // Ends a re-login's wait for its data; nothing when no re-login holds
  // (dispatch thread).
  void EndReload();

  int GetLoginResultCode() const { return m_nLoginResult; }
  const CString& GetLoginServer() const { return m_strLoginServer; }
  WORD GetLoginPort() const { return m_nLoginPort; }
  const CString& GetSecondServer() const { return m_strSecondServer; }
  WORD GetSecondPort() const { return m_nSecondPort; }
  int GetBusinessLevel() const { return m_nBusinessLevel; }
  const CString& GetModuleListText() const { return m_strModuleList; }
  HANDLE GetAllLoadedEvent() const { return m_hAllLoaded; }
  HANDLE GetLoadStepEvent(int step) const { return m_hLoadSteps[static_cast<size_t>(step)]; }

 private:
  // Milliseconds until the wait, and until the late sets, are due, at
  // `now`: INFINITE while none waits (dispatch thread).
  DWORD HoldDueInMs(DWORD now) const;
  DWORD LateDueInMs(DWORD now) const;
  // Changes what the main window's thread reads (login_loaders.cpp).
  void ChangeShown(const std::function<void()>& change);
  // The own record's `fields` (a tuple of member pointers) as `from` has
  // them, each written only where it differs.
  template <typename Fields>
  void TakeOwnFields(const define_by_wmk::UserSelfInfo& from, const Fields& fields);

  LoginHost& host_;
  // The lookup answer, the login answer's result (-9: empty) and what the
  // main window is handed at the sign-in.
  CString m_strLoginServer;
  WORD m_nLoginPort = 0;
  CString m_strSecondServer;
  WORD m_nSecondPort = 0;
  int m_nLoginResult = 0;
  int m_nBusinessLevel = 0;
  CString m_strModuleList;
  // Counters of the codes that come in several messages.
  std::atomic<int> m_nFriendLists{0};
  std::atomic<int> m_nCompanyFriendLists{0};
  std::atomic<int> m_nPartnerCompanyTexts{0};
  std::atomic<int> m_nPartnerContactTexts{0};
  std::atomic<int> m_nPartnerBindings{0};
  std::array<HANDLE, kLoadSteps> m_hLoadSteps{};  // manual-reset
  // Set when the steps were last found all marked; cleared with them. The
  // main window hears of a re-login's data once.
  std::atomic<bool> m_bAllMarked{false};
  HANDLE m_hAllLoaded = nullptr;                  // auto-reset
  // The re-login's answer (signed in) and when it, or the newest set
  // after it, came (GetTickCount).
  std::atomic<bool> m_bReloadAnswered{false};
  std::atomic<DWORD> m_nReloadAnswerTick{0};
  std::atomic<DWORD> m_nReloadLastTick{0};
  // Set when a re-login's wait has ended, until the next attempt begins:
  // the sets that come meanwhile are late.
  std::atomic<bool> m_bReloadEnded{false};
  // The codes of the late sets not yet refilled, and when the first and
  // the newest of them came. Dispatch thread only.
  std::set<WORD> m_LateSets;
  DWORD m_nLateFirstTick = 0;
  DWORD m_nLateLastTick = 0;
};
