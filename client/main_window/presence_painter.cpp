/*
 * Turns a bit mask of panels into calls on the windows that exist. Show covers the friend list and
 * the recent contacts with one closure and leaves the tree and the partner panel to their own
 * methods. A closure copies its arguments but holds this, and asks panels_ for the window only
 * when it runs, so the painter must outlive queued work and a window absent by then is skipped.
 */
#include "client/main_window/presence_painter.h"

#include "client/panels/friend_list/user_friend_wnd.h"
#include "client/panels/org_tree/local_frame_wnd.h"
#include "client/panels/partners/business_friend_wnd.h"
#include "client/panels/recent_contacts/recent_chat_person_wnd.h"
#include "client/session/client_globals.h"

void PresencePainter::Show(const CString& account, LONGLONG id, int state, unsigned panels) {
  if ((panels & (kFriendPanel | kRecentPanel)) != 0) {
    runOnUi_([this, account, id, state, panels] {
      if ((panels & kFriendPanel) != 0) {
        if (CUserFriendWnd* friends = panels_.FriendList()) {
          // With the marks bit set, state 6 passes 1 (stopped) and state 7 passes 0; state 5 still
          // goes to ItemStateChg as an ordinary state.
          if ((panels & kFriendAccountMarks) != 0 && state >= define_by_wmk::kStateStopped) {
            friends->SetAccountStopped(account, id, state == define_by_wmk::kStateStopped ? 1 : 0);
          } else {
            friends->ItemStateChg(account, id, state);
          }
        }
      }
      if ((panels & kRecentPanel) != 0) {
        if (CRecentChatPersonWnd* recent = panels_.RecentPanel()) recent->ChangeLogoState(account, id, state);
      }
    });
  }
  if ((panels & kOrgTreePanel) != 0) ShowInOrgTree(id, state);
  if ((panels & kPartnerPanel) != 0) ShowInPartnerPanel(account, id, state);
}

void PresencePainter::ShowAllOffline() {
  if (CUserFriendWnd* friends = panels_.FriendList()) friends->ChgAllItemGray();
  ShowAllOfflineInOrgTree();
}

void PresencePainter::ShowInOrgTree(LONGLONG id, int state) {
  runOnUi_([this, id, state] {
    if (CLocalFrameWnd* tree = panels_.OrgTree()) tree->UpdateLineState(id, state);
  });
}

void PresencePainter::ShowAllOfflineInOrgTree() {
  runOnUi_([this] {
    if (CLocalFrameWnd* tree = panels_.OrgTree()) tree->SetAllOffline();
  });
}

void PresencePainter::ShowInPartnerPanel(const CString& account, LONGLONG id, int state) {
  // Read on the calling thread before anything is queued, so a level that changes later does not
  // stop work already handed over.
  if (g_BusinessLevel.load() == 0) return;
  runOnUi_([this, account, id, state] {
    if (CBusinessFriendWnd* panel = panels_.PartnerPanel()) panel->UpdateLineState(account, id, state);
  });
}
