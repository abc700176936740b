// PresencePainter: shows people's states in the panels that list them (the
// friend list, the recent contacts, the local organisation tree and the
// partner panel), and every one offline when the link is lost. The panels
// are touched on the user-interface thread only: a change from another
// thread is handed over with the window's runner (posted, in arrival
// order); but the friend list's all-offline, which runs where it is called.
#pragma once

#include <functional>

#include "client/main_window/main_panels.h"
#include "platform/afx.h"

class PresencePainter {
 public:
  // The panels that show a person's state.
  enum Panel : unsigned {
    kFriendPanel = 1,
    kRecentPanel = 2,
    kOrgTreePanel = 4,
    kPartnerPanel = 8,
    // With kFriendPanel: state 6 marks the account stopped in the friend
    // list and states above 6 enabled again, in place of a state (code 16).
    kFriendAccountMarks = 16,
  };
  // Runs work on the user-interface thread (at once when called there).
  using UiRunner = std::function<void(std::function<void()>)>;

  PresencePainter(const MainPanels& panels, UiRunner runOnUi) : panels_(panels), runOnUi_(std::move(runOnUi)) {}
  PresencePainter(const PresencePainter&) = delete;
  PresencePainter& operator=(const PresencePainter&) = delete;

  // A person's state in the `panels` that exist.
  void Show(const CString& account, LONGLONG id, int state, unsigned panels);
  // The loss of the link: the friend list and the tree show everyone offline.
  void ShowAllOffline();
  void ShowInOrgTree(LONGLONG id, int state);
  void ShowAllOfflineInOrgTree();
  // A bound person's presence; nothing without a business level.
  void ShowInPartnerPanel(const CString& account, LONGLONG id, int state);

 private:
  const MainPanels& panels_;
  UiRunner runOnUi_;
};
