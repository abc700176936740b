// A main window for the session's tests: records every call the session
// makes on it, in order, as "Operation(arguments)" lines, and answers from
// fields a test sets.
#pragma once

#include <atomic>
#include <mutex>

#include "client/session/main_wnd_session.h"
#include "client/session/tests/recording_main_wnd_events.h"

// It is its own chat log too: the rows the dispatcher keeps are recorded
// under the entry points' names when they are handed over.
class RecordingMainWnd : public RecordingMainWndEvents<MainWndSession>, public ChatRows {
 public:
  RecordingMainWnd() = default;

  // Answers.
  bool offline_msg_loaded = true;
  int reconnect_delay = 30000;
  // Lent, not owned: GetSecondaryClient returns it as it stands, null included, and nothing here
  // deletes it.
  IServerLink* secondary_client = nullptr;
  // What the setters were given.
  IServerLink* main_client = nullptr;
  CString module_list;

  // Keeps the text apart from the recorded line too, so a test can compare it without the
  // operation name around it. The last call wins.
  void SetModuleListText(CString text) override {
    Record("SetModuleListText", text);
    module_list = text;
  }
  // The pointer stays out of the line, since an address differs from run to run and no fixed
  // string could match it.
  void SetLoginDlg(CTarnexClientDlg*) override { Record("SetLoginDlg", ""); }
  void SetSecondaryServer(const CString& host, WORD port) override {
    Record("SetSecondaryServer", host + "," + Num(port));
  }
  // The line shows only that the call came; main_client tells which link was given, so a test
  // compares the pointer there.
  void SetMainClient(IServerLink* client) override {
    Record("SetMainClient", "");
    main_client = client;
  }
  void SetBusinessLevel(int level) override { Record("SetBusinessLevel", Num(level)); }
  void SetVoiceInfo(define_by_wmk::VoiceInfo*) override { Record("SetVoiceInfo", ""); }
  IServerLink* GetSecondaryClient() override { return secondary_client; }
  // Its handle for the other threads, as the main window gives it: from its
  // making until it goes.
  HWND HandOverWindow() const override { return window_.load(); }
  // Runs the work at once on the calling thread, so it is done when this returns and no message
  // loop has to turn for it.
  void RunOnUiThreadAndWait(const std::function<void()>& work) override { work(); }
  int OnCreate(LPCREATESTRUCT cs) override {
    // Published before the base's OnCreate, so whatever the base starts there already finds a
    // handle in HandOverWindow.
    window_.store(GetSafeHwnd());
    return RecordingMainWndEvents<MainWndSession>::OnCreate(cs);
  }
  void OnDestroy() override {
    // Withdrawn before the base tears down, so a thread that asks from here on gets null, not the
    // handle of a window on its way out.
    window_.store(nullptr);
    RecordingMainWndEvents<MainWndSession>::OnDestroy();
  }

  void OnContactStatusChanged(CString& body, CString& account, __int64& id) override {
    Record("OnContactStatusChanged", Join(body, account, id));
  }
  void OnContactPresence(CString& body, CString& account, __int64& id) override {
    Record("OnContactPresence", Join(body, account, id));
  }
  void OnMemberStatusChanged(CString& body, CString& account, __int64& id) override {
    Record("OnMemberStatusChanged", Join(body, account, id));
  }
  void OnLoggedInElsewhere() override { Record("OnLoggedInElsewhere", ""); }
  void OnSystemMessage(CString& body, CString& account, __int64& id, int replay) override {
    Record("OnSystemMessage", Join(body, account, id) + "," + Num(replay));
  }
  void OnContactLoginState(CString& body, CString& account, __int64& id, int withState) override {
    Record("OnContactLoginState", Join(body, account, id) + "," + Num(withState));
  }
  void OnMemberLoginState(CString& body, CString& account, __int64& id, int withState) override {
    Record("OnMemberLoginState", Join(body, account, id) + "," + Num(withState));
  }
  void OnChatQueryRows(CString& body) override { Record("OnChatQueryRows", body); }
  void OnChatQueryRow(CString& body) override { Record("OnChatQueryRow", body); }
  void OnAccountBlocked(CString& body, int senderId, CString& account) override {
    Record("OnAccountBlocked", body + "," + Num(senderId) + "," + account);
  }
  // A null group is recorded with empty arguments, and so is a group whose number is empty.
  void AddGroupListItem(GroupItemInfo* group) override {
    Record("AddGroupListItem", group != nullptr ? group->groupNumber : CString());
  }
  // Of the message only its text goes into the line: text "hi", incoming 1 and unread 0 give
  // hi,1,0.
  void StorePersonMessage(define_by_wmk::ChatMsg& msg, int incoming, int unread) override {
    Record("StorePersonMessage", msg.message + "," + Num(incoming) + "," + Num(unread));
  }
  void StoreGroupMessage(define_by_wmk::ChatMsg& msg, CString& groupNumber, CString& groupKind,
                         int incoming) override {
    Record("StoreGroupMessage", msg.message + "," + groupNumber + "," + groupKind + "," + Num(incoming));
  }
  ChatRows& ChatLogRows() override { return *this; }
  void CommitStoredRows() override {}
  bool NotifyChatMsg(define_by_wmk::ChatMsg& msg, CString& groupNumber, CString& groupKind) override {
    Record("NotifyChatMsg", msg.message + "," + groupNumber + "," + groupKind);
    return true;
  }
  bool TakesGroupMessage(const define_by_wmk::ChatMsg&, const CString&, const CString&) override { return true; }
  bool IsOfflineMsgLoaded() override { return offline_msg_loaded; }
  void BeginReLogin() override {}
  // Counted rather than recorded, so a reload puts no extra line among the expected ones.
  void OnLoginDataReloaded() override { reloads.fetch_add(1); }
  void OnLateLoginSets(const std::set<WORD>& codes) override {
    CString list;
    // A set iterates in ascending order without duplicates, so codes 9 and 3 come out as 3,9; an
    // empty set gives empty arguments.
    for (WORD code : codes) list += (list.IsEmpty() ? "" : ",") + Num(code);
    Record("OnLateLoginSets", list);
  }
  // How often a re-login's data reloaded the lists.
  std::atomic<int> reloads{0};

  // Event returns nothing, so the comma operator records the code first and then yields true.
  // Going through Event also keeps the calling thread's id.
  bool SetAddressBookEvent(WORD code) override { return Event("SetAddressBookEvent", Num(code)), true; }
  bool SetDealEvent(WORD code) override { return Event("SetDealEvent", Num(code)), true; }
  bool SetRightsEvent(WORD code) override { return Event("SetRightsEvent", Num(code)), true; }

  bool StopWorkerThreads() override {
    Record("StopWorkerThreads", "");
    return true;
  }
  int GetReconnectDelay() override { return reconnect_delay; }
  // Keeps the reason bits as a window does: true while a bit remains.
  bool SetReconnectReason(int reason, bool set) override {
    Record("SetReconnectReason", Num(reason) + "," + Num(set));
    std::lock_guard<std::mutex> hold(reasons_lock_);
    // From 0, setting 1 and then 2 gives 3; clearing 1 leaves 2, so the answer is still true, and
    // clearing 2 as well makes it false.
    reasons_ = set ? (reasons_ | reason) : (reasons_ & ~reason);
    return reasons_ != 0;
  }

 private:
  std::atomic<HWND> window_{nullptr};
  std::mutex reasons_lock_;
  int reasons_ = 0;
};
