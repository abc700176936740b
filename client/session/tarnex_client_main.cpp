// The client program.
#include "client/session/demo/report_main_wnd.h"
#include "client/session/login/login_session.h"
#include "client/session/tarnex_client_app.h"
#include "client/session/vrt_client.h"

CTarnexClientApp theApp;

int main() {
  InstallVrtClientFactory();  // the start-up's links go over the transport
  InstallLoginSession();
  // The main window is not built yet: a stand-in reports what the sign-in
  // loaded and ends the run (client/session/demo/report_main_wnd.h).
  SetMainWndFactory([] { return std::make_unique<ReportMainWnd>(); });
  return AfxWinMain();
}
