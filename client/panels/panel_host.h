// PanelHost: the main window as its panels see it. A panel (friend list,
// recent contacts, my groups, partners, the organisation trees, modules,
// the address-book picker) asks its host for what only the main window
// does: opening chat windows, the friend-category window, the rights
// dialog, a partner company's data, and taking the address-book choice.
// Requests that wait for the server's answer, and changes the panels tell
// the main window about, go to HostWnd() as window messages
// (protocol/window_messages.h).
//
// The main window (CMainWnd) implements it; a test hosts a panel with a
// window of its own that implements it. The panels hold their host and
// never look beyond this interface, so they build as a library below the
// main window. A panel made without a host (a benchmark, a test of the
// panel alone) holds None(), whose calls are the defaults below: no
// window, no chat, no friend, and nothing asked of anyone.
//
// UI thread only.
#pragma once

#include "protocol/shared_records.h"
#include "platform/afx.h"

class PanelHost {
 public:
  // The host of a panel that has none.
  static PanelHost& None();
  // `host`, or None() for null.
  static PanelHost& Or(PanelHost* host) { return host != nullptr ? *host : None(); }

  // The host's window: the owner of the panels' dialogs and chat windows,
  // the receiver of their window messages, and the window the hover cards
  // stand beside.
  virtual CWnd* HostWnd();

  // ---- chat windows (each restores or raises a window already open; null
  // when none could be opened) ----
  // A person's chat window (key account "?" id); none for a person the
  // local store does not hold.
  virtual CWnd* OpenChatWithPerson(const CString& account, const CString& id, int n);
  // A group's chat window (key group number "?" group kind).
  virtual CWnd* OpenChatWithGroup(const CString& number, const CString& kind, const CString& name);
  // The chat window of a partner company or the trade chat (key name "?" n).
  virtual CWnd* OpenChatByName(const CString& name, int n);

  // ---- friends ----
  // Whether the user's friends hold (account, id text).
  virtual bool HasFriend(const CString& account, const CString& idText);
  // Opens (or restores) the friend-category window of a person for a mode.
  // The user's own adds ask in the form with a verification message
  // (kAskFriendMode): the one a user who asks for verification reads, and
  // every user does unless his login says otherwise. (A friend filed
  // without asking would be gone at the next sign-in, whose friend list is
  // the server's.)
  static constexpr int kAskFriendMode = 2;
  virtual void OpenCategoryWnd(const define_by_wmk::CMemberInfo& person, const CString& key, const CString& text,
                               int mode);
  // The user's friend groups changed (one added, renamed or deleted): the
  // open category windows list them as they are now.
  virtual void FriendGroupsChanged();

  // ---- organisation and partners ----
  // Asks the server for a person's rights and opens the rights dialog.
  virtual void GetCurrentUserLimit(const CString& account, const CString& idText);
  // Asks for a partner company's data when it is out of date.
  virtual void RequestCompanyData(const CString& enterprise);
  // Asks the company of that enterprise number and company id to become a
  // unit friend; true once the server has taken the request.
  virtual bool RequestUnitFriend(const CString& enterprise, const CString& companyId);

  // ---- the address-book picker ----
  // The picker's choice (source type, field separator, group id, field
  // separator), or "-1" when the user cancelled.
  virtual void SendAddressBookChoice(CString selection);

 protected:
  PanelHost() = default;
  ~PanelHost() = default;
};
