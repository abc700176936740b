// The client program.
#include "client/session/tarnex_client_app.h"

CTarnexClientApp theApp;

int main() { return AfxWinMain(); }
