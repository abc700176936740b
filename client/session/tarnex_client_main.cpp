// The client program.
#include "client/session/tarnex_client_app.h"
#include "client/session/vrt_client.h"

CTarnexClientApp theApp;

int main() {
  InstallVrtClientFactory();  // the start-up's links go over the transport
  return AfxWinMain();
}
