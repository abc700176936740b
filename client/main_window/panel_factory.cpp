/*
 * Builds the concrete panels the main window shows, each as a child of the host's window. Whatever
 * a panel needs is handed over before its window is created, and the caller receives ownership, or
 * null when creation fails.
 */
#include "client/main_window/panel_factory.h"

#include "client/panels/modules/jq_and_ozt_wnd.h"
#include "client/panels/my_groups/group_wnd.h"
#include "client/panels/org_tree/local_frame_wnd.h"
#include "client/panels/partners/business_friend_wnd.h"
#include "client/panels/recent_contacts/recent_chat_person_wnd.h"
#include "client/session/client_globals.h"

namespace panel_factory {

std::unique_ptr<CWnd> MakePartnerPanel(PanelHost& host, HANDLE quitEvent) {
  auto panel = std::make_unique<CBusinessFriendWnd>();
  panel->SetMainWnd(&host);
  panel->SetBusinessLevel(g_BusinessLevel.load());
  panel->SetQuitEvent(quitEvent);
  // Create comes after the setters so that code running during window creation already finds the
  // host, level and event.
  if (!panel->Create(CBusinessFriendWnd::kTemplateId, host.HostWnd())) return nullptr;
  return panel;
}

std::unique_ptr<CWnd> MakeLocalFramePanel(PanelHost& host) {
  auto panel = std::make_unique<CLocalFrameWnd>();
  panel->SetMainWnd(&host);
  // On null, CreatePanels falls back to a plain panel from its own template id, so the page keeps
  // its tab.
  if (!panel->Create(CLocalFrameWnd::kTemplateId, host.HostWnd())) return nullptr;
  return panel;
}

std::unique_ptr<CWnd> MakeGroupPanel(PanelHost& host) {
  auto panel = std::make_unique<CGroupWnd>();
  panel->SetOwnerWnd(&host);
  panel->SetBusinessLevel(g_BusinessLevel.load());
  if (!panel->Create(CGroupWnd::kTemplateId, host.HostWnd())) return nullptr;
  return panel;
}

std::unique_ptr<CWnd> MakeRecentPanel(PanelHost& host) {
  auto panel = std::make_unique<CRecentChatPersonWnd>();
  panel->SetMainWnd(&host);
  if (!panel->Create(CRecentChatPersonWnd::kTemplateId, host.HostWnd())) return nullptr;
  return panel;
}

// Null has no fallback here: Show and Place skip it, and the bar still slides.
std::unique_ptr<CWnd> MakePlatformLinksPanel(PanelHost& host) {
  auto panel = std::make_unique<CJqAndOztWnd>();
  if (!panel->Create(CJqAndOztWnd::kTemplateId, host.HostWnd())) return nullptr;
  return panel;
}

}  // namespace panel_factory
