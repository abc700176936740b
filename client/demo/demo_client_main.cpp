// The demo run's client: the client program with DemoMainWnd.
#include "client/demo/demo_main_wnd.h"
#include "client/session/login/login_session.h"
#include "client/session/tarnex_client_app.h"
#include "client/session/vrt_client.h"

CTarnexClientApp theApp;

int main() {
  InstallVrtClientFactory();
  InstallLoginSession();
  SetMainWndFactory([] { return std::make_unique<DemoMainWnd>(); });
  return AfxWinMain();
}
