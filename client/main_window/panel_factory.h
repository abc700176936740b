// The main window's panels as it makes them: each a hidden child dialog of
// the host's window, bound to the host (the calls the panel makes of the
// main window). Each is null when its window could not be made; the window
// then shows a plain page in its place. User-interface thread.
#pragma once

#include <memory>

#include "client/panels/panel_host.h"
#include "platform/afx.h"

namespace panel_factory {

// The business-partner panel, with the business level and the quit event
// its loader ends on.
std::unique_ptr<CWnd> MakePartnerPanel(PanelHost& host, HANDLE quitEvent);
// The local organisation tree.
std::unique_ptr<CWnd> MakeLocalFramePanel(PanelHost& host);
// The group panel, with the business level.
std::unique_ptr<CWnd> MakeGroupPanel(PanelHost& host);
// The recent contacts: they show their loading row until the loader has
// stored the login data (the window's StartAfterLogin reloads them).
std::unique_ptr<CWnd> MakeRecentPanel(PanelHost& host);
// The platform links (not bound: they only show the module icons).
std::unique_ptr<CWnd> MakePlatformLinksPanel(PanelHost& host);

}  // namespace panel_factory
