// A main window for the session's tests: records every call the session
// makes on it, in order, as "Operation(arguments)" lines, and answers from
// fields a test sets.
#pragma once

#include "client/session/main_wnd_services.h"
#include "client/session/tests/recording_main_wnd_events.h"

class RecordingMainWnd : public RecordingMainWndEvents<CMainWnd> {
 public:
  RecordingMainWnd() = default;

  // Answers.
  bool offline_msg_loaded = true;
  int reconnect_delay = 30000;  // -1: the window's own choice
  IServerLink* secondary_client = nullptr;

  void SetModuleListText(CString text) override {
    Record("SetModuleListText", text);
    CMainWnd::SetModuleListText(text);
  }
  void SetLoginDlg(CTarnexClientDlg*) override { Record("SetLoginDlg", ""); }
  void SetSecondaryServer(const CString& host, WORD port) override {
    Record("SetSecondaryServer", host + "," + Num(port));
  }
  void SetMainClient(IServerLink* client) override {
    Record("SetMainClient", "");
    CMainWnd::SetMainClient(client);
  }
  void SetBusinessLevel(int level) override { Record("SetBusinessLevel", Num(level)); }
  void SetVoiceInfo(define_by_wmk::VoiceInfo*) override { Record("SetVoiceInfo", ""); }
  // secondary_client when a test set one, else the window's own link.
  IServerLink* GetSecondaryClient() override {
    return secondary_client != nullptr ? secondary_client : CMainWnd::GetSecondaryClient();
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
  void AddGroupListItem(GroupItemInfo* group) override {
    Record("AddGroupListItem", group != nullptr ? group->groupNumber : CString());
  }
  void StorePersonMessage(define_by_wmk::ChatMsg& msg, int incoming, int unread) override {
    Record("StorePersonMessage", msg.message + "," + Num(incoming) + "," + Num(unread));
  }
  void StoreGroupMessage(define_by_wmk::ChatMsg& msg, CString& groupNumber, CString& groupKind,
                         int incoming) override {
    Record("StoreGroupMessage", msg.message + "," + groupNumber + "," + groupKind + "," + Num(incoming));
  }
  void NotifyChatMsg(define_by_wmk::ChatMsg& msg, CString& groupNumber, CString& groupKind) override {
    Record("NotifyChatMsg", msg.message + "," + groupNumber + "," + groupKind);
  }
  bool IsOfflineMsgLoaded() override { return offline_msg_loaded; }

  void SetOwnStatusIcon(bool connected) override { Record("SetOwnStatusIcon", Num(connected)); }
  void CloseWnd() override {
    Record("CloseWnd", "");
    ZqBaseDlg::CloseWnd();
  }
  void ExitProgram() override { Record("ExitProgram", ""); }
  void StopWorkerThreads() override {
    Record("StopWorkerThreads", "");
    CMainWnd::StopWorkerThreads();
  }
  // reconnect_delay when a test chose one (>= 0), else the window's own.
  int GetReconnectDelay() override {
    return reconnect_delay >= 0 ? reconnect_delay : CMainWnd::GetReconnectDelay();
  }
  bool SetReconnectReason(int reason, bool set) override {
    Record("SetReconnectReason", Num(reason) + "," + Num(set));
    return CMainWnd::SetReconnectReason(reason, set);
  }
};
