// The client program.
#include "client/main_window/main_wnd.h"
#include "client/session/login/login_session.h"
#include "client/session/tarnex_client_app.h"
#include "client/session/vrt_client.h"

CTarnexClientApp theApp;

int main() {
  InstallVrtClientFactory();  // the client's links go over the transport
  InstallLoginSession();
  SetMainWndFactory([] { return std::make_unique<CMainWnd>(); });
  return AfxWinMain();
}
