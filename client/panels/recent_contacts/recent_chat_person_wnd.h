// CRecentChatPersonWnd: the "最近联系人" page of the main window: the
// persons and groups the user chatted with most recently, newest first, in
// the recent-contacts list (outside/Drevanth). It loads the list from the
// store once the login data are stored (ReloadRecentChat), answers the
// list's requests for row data (WM_RECENT_ITEM_INFO), opens chats, and
// tells the server through the main window (WM_RECENT_SYNC) whenever
// entries are removed.
//
// Threads: user-interface thread only. The main window reaches it from the
// receive threads by posting to itself first.
#pragma once

#include <memory>
#include <set>

#include "client/panels/panel_host.h"
#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Drevanth/recent_chat_person.h"
#include "outside/Orvella/show_float_wnd.h"

class CRecentChatPersonWnd : public ZqBaseDlg {
 public:
  static constexpr UINT kTemplateId = 103;
  static constexpr UINT kListId = 1028;
  // Menu 163 (empty area) and 164 (a row).
  enum Command : UINT {
    kSmallPictures = 32818,
    kClearContacts = 32819,
    kLargePictures = 32820,
    kDetails = 32825,
    kHistory = 32827,
    kSendMessage = 32828,
    kDelete = 32829,
    kAddFriend = 32872,
  };
  // Appended to the caption of a person whose account is stopped.
  static constexpr char kStoppedSuffix[] = "-\xB4\xCB\xD5\xCB\xBA\xC5\xD2\xD1\xCD\xA3\xD3\xC3";  // "-此账号已停用"

  CRecentChatPersonWnd();
  ~CRecentChatPersonWnd() override;

  BOOL Create(UINT templateId, CWnd* parent) override;
  void SetMainWnd(PanelHost* host) {
    m_pHost = &PanelHost::Or(host);
    m_pMainWnd = m_pHost->HostWnd();
  }
  BOOL OnInitDialog() override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* msg) override;

  void UpdateItem(LONGLONG personId, const CString& logo) { m_RecentList.UpdateItem(personId, logo); }
  void ChangeLogoState(const CString& enterpriseNumber, LONGLONG personId, int state) {
    m_RecentList.ChangeLogoState(enterpriseNumber, personId, state);
  }
  void AddRecentChatPerson(const CString& key1, const CString& key2, const CString& kind) {
    m_SyncedRemovals.clear();
    m_RecentList.AddRecentChatPerson(key1, key2, kind);
  }
  // State -2 marks the person's first row stopped (the suffix once); any
  // other state removes the mark.
  void SetAccountStopped(LONGLONG personId, int state);
  // Tells the server and drops the row of that key and kind. One event may
  // remove an entry several ways (the group panel, the handler itself):
  // the server is told once until an entry is added again.
  void DeleteRecentChat(const CString& key1, const CString& key2, const CString& kind);
  // The group's row shows the group's new name.
  void ShowGroupName(const CString& number, const CString& kind, const CString& name);
  void ReloadRecentChat();

  // The hover card for the mouse at a point of the panel.
  void ShowCardAt(CPoint point);
  ShowFloatWnd* GetFloatWnd() const { return m_pFloatWnd.get(); }
  void OpenChatOfRow(int row);
  RecentChatPerson& GetList() { return m_RecentList; }

 private:
  // The right button's menu at a point of the list.
  void OpenMenuAt(CPoint listPoint);
  LRESULT OnRecentItemInfo(WPARAM wParam, LPARAM lParam);
  LRESULT OnRButtonUp(WPARAM, LPARAM lParam);
  void SendSync(const CString& text);
  void DeleteChosenRow();
  // The row commands on the chosen row: the person's details or the
  // group's data, the chat history, the friend-category window of a person
  // who is to become a friend.
  void ShowDetails();
  void ShowHistory();
  void AddFriend();

  CWnd* m_pScrollFrame = nullptr;
  RecentChatPerson m_RecentList;
  std::unique_ptr<ShowFloatWnd> m_pFloatWnd;
  bool m_bSmallPictures = false;
  int m_nChosenRow = -1;
  PanelHost* m_pHost = &PanelHost::None();
  CWnd* m_pMainWnd = nullptr;  // the host's window
  // The removal sync texts sent since an entry was last added or the list
  // reloaded (user-interface thread).
  std::set<CString> m_SyncedRemovals;
};
