// kwup: the updater program. Started by the client with the new version text
// as its argument; downloads the pending update, installs it and starts the
// client again. Ends with 0 when the update was installed (or nothing was
// pending), 1 when it failed or was not done, and by the signal that
// stopped it.
#include <signal.h>

#include "platform/afx.h"
#include "platform/fs/fs.h"
#include "platform/net/winsock.h"
#include "platform/text/gbk.h"
#include "updater/stop_signals.h"
#include "updater/update_dlg.h"
#include "updater/update_store.h"
#include "updater/vrt_client.h"

namespace {

// The store object of the program.
updater::UpdateDb g_UpdateDb;

class CUpdateApp : public CWinApp {
 public:
  CUpdateApp(std::string version, updater::StopSignals* stopSignals)
      // The program's name: the caption of a message box it shows before its window.
      : CWinApp(GBK("Vantre升级程序")), version_(std::move(version)), stopSignals_(stopSignals) {}

  BOOL InitInstance() override {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
      AfxMessageBox(GBK("Windows 套接字初始化失败。"));
      return FALSE;
    }
    // Every file of the updater is relative to its own folder.
    const std::string folder = platform::fs::ProgramFolder();
    SetCurrentDirectory(folder.c_str());
    VrtClient link;
    UpdaterSetup setup;
    setup.programFolder = platform::fs::ToNative(folder);
    setup.newVersion = version_;
    setup.link = &link;
    setup.store = &g_UpdateDb;
    setup.stopSignals = stopSignals_;
    {
      CUpdateDlg dlg(setup);
      m_pMainWnd = &dlg;
      dlg.DoModal();
      m_pMainWnd = nullptr;
      exit_code_ = dlg.ExitCode();
    }
    g_UpdateDb.Close();
    WSACleanup();
    return FALSE;  // the dialog was the program
  }

  int ExitCode() const { return exit_code_; }

 private:
  std::string version_;
  updater::StopSignals* stopSignals_;
  int exit_code_ = 1;  // until the dialog says otherwise
};

}  // namespace

int main(int argc, char** argv) {
  int caught = 0;
  int code = 1;
  {
    // SIGTERM, SIGINT and SIGHUP stop the dialog as closing it does.
    updater::StopSignals stopSignals;
    CUpdateApp app(argc > 1 ? argv[1] : "", &stopSignals);
    AfxWinMain();
    code = app.ExitCode();
    caught = updater::StopSignals::Caught();
  }
  // Cleaned up: end by the signal, as it asked (the default action is back).
  if (caught != 0) ::raise(caught);
  return code;
}
