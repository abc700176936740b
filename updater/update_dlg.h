// CUpdateDlg: the updater's one window. It reads the pending update from
// the store, connects to the update server, lets its download thread write
// the received files into a folder of this run in the download area
// ".\temp" (update_files.h), and on the server's final answer installs them
// over the program folder, records the new version and starts the client
// again.
//
// Told to stop from outside (SIGTERM and the like, stop_signals.h) it stops
// as when the user closes it: the download is dropped, the download area
// removed, and the program ends.
//
// Every failure (the server's failed answer, a lost link, a server that
// sends no byte for StallMs after the request or the last bytes, a file
// that could not be written, an unsafe path or one into the download area, a manifest
// that does not verify, a copy that fails or an installed file that does not
// hold the bytes received for it) leaves the installation and its recorded
// version as they were and shows "升级失败！", in a message box and then in
// the window, which stays open until it is closed.
//
// The bar and the percentage follow the bytes the link has taken in, a file
// still coming included, against the update's size from the store; the
// percentage shows from the first bytes on. Without a size in the store the
// bar cannot tell how far it is: the label then says how much has come.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/afx.h"
#include "updater/manifest.h"
#include "updater/stop_signals.h"
#include "updater/update_files.h"
#include "updater/update_store.h"

class UpdateLink;
class UpdatePacket;

// Finish of the download thread: wParam 1 success, 0 failure.
constexpr UINT WM_UPDATE_DONE = WM_USER + 512;
// Progress from the download thread: wParam position (0 .. kProgressSteps),
// lParam percent.
constexpr UINT WM_UPDATE_PROGRESS = WM_USER + 513;
// The program is told to stop (a signal, stop_signals.h).
constexpr UINT WM_UPDATE_STOP = WM_USER + 514;
// Progress of an update of no known size: wParam the tenths of a megabyte
// received.
constexpr UINT WM_UPDATE_RECEIVED = WM_USER + 515;

// Control ids of the dialog.
constexpr int IDC_UPDATE_PROGRESS = 1001;
constexpr int IDC_UPDATE_TEXT = 1003;
constexpr int IDC_UPDATE_PERCENT = 1004;
constexpr int IDC_UPDATE_GROUP = 1005;
constexpr UINT IDM_ABOUTBOX = 16;

// The bar's range: thousandths of the update, whatever its size (the
// control's range is 16 bits wide), so an update under a megabyte moves it
// as well as one of many.
constexpr short kProgressSteps = 1000;

// A progress bar: its range, step and position (drawn by its dialog).
class CProgressCtrl : public CWnd {
 public:
  void SetRange(short lower, short upper) { lower_ = lower, upper_ = upper; }
  void SetStep(int step) { step_ = step; }
  int SetPos(int pos);
  int GetPos() const { return pos_; }
  short GetLower() const { return lower_; }
  short GetUpper() const { return upper_; }

 private:
  short lower_ = 0;
  short upper_ = 100;
  int step_ = 10;
  int pos_ = 0;
};

// What the updater works with: the program folder (native, ending in '/'),
// the new version text, the link, the store and, in the program, the
// signals that stop it.
struct UpdaterSetup {
  std::string programFolder;
  std::string newVersion;
  UpdateLink* link = nullptr;
  updater::UpdateDb* store = nullptr;
  updater::StopSignals* stopSignals = nullptr;
};

class CUpdateDlg : public CDialog {
 public:
  explicit CUpdateDlg(UpdaterSetup setup);
  ~CUpdateDlg() override;

  BOOL OnInitDialog() override;
  void OnCancel() override;
  void OnPaint() override;

  // Draws the dialog and saves it as PNG.
  bool SaveSnapshot(const std::string& path);

  CProgressCtrl& Progress() { return progress_; }

  // The program's exit status once the dialog has ended: 0 when the update
  // was installed or nothing was pending, 1 when it failed or was not done
  // (closed before its end, no server to download from, the store could
  // not be opened).
  int ExitCode() const { return installed_ || nothing_pending_ ? 0 : 1; }

 private:
  // The download thread.
  static UINT DownloadThread(LPVOID self);
  void RunDownload();
  bool WriteReceivedFile(const UpdatePacket& packet);
  // Posts the bar's position and the percentage for `bytes` received, when
  // either moved on (download thread).
  void ShowProgress(uint64_t bytes);
  // A message box over the dialog, under the program's caption.
  int Say(LPCSTR text, UINT type = MB_OK);
  // The line that says what the updater is doing ("正在升级......").
  void ShowState(LPCSTR text);
  void StopWorker();

  LRESULT OnUpdateDone(WPARAM wParam, LPARAM lParam);
  LRESULT OnUpdateProgress(WPARAM wParam, LPARAM lParam);
  LRESULT OnUpdateReceived(WPARAM wParam, LPARAM lParam);
  // The percentage label says `text` (it shows from then on).
  void ShowPercent(const CString& text);
  LRESULT OnUpdateStop(WPARAM wParam, LPARAM lParam);
  LRESULT OnSysCommand(WPARAM wParam, LPARAM lParam);
  bool Install();
  void Fail();
  void Succeed();
  void StartClient();
  void Draw(CDC& dc);
  void CreateControls();

  UpdaterSetup setup_;
  std::string server_address_;
  int server_port_ = 0;
  double total_size_ = 0;   // MB
  // Set before the download thread starts and read by it.
  double total_bytes_ = 0;
  // The download thread's own: the bytes of the files written, and what the
  // bar last showed.
  uint64_t written_ = 0;
  int shown_position_ = 0;
  int shown_percent_ = 0;
  uint64_t shown_tenths_ = 0;  // of a megabyte, when the size is not known
  updater::StagingFolder staging_;
  updater::ReceivedFiles received_;  // by the download thread until it ends
  CWinThread* worker_ = nullptr;
  bool closed_ = false;  // the user closed the dialog; a late finish is dropped
  bool installed_ = false;        // the update is in place
  bool nothing_pending_ = false;  // no update waited: the dialog ended quietly

  CProgressCtrl progress_;
  CWnd text_;
  CWnd percent_;
  CWnd group_;
  CFont font_;
};

// The client's file name in the program folder (a setting).
std::string ClientFileName();
// How long the download may take in no byte at all before it fails (the
// setting "update_stall", 30 s): a file still coming keeps it going,
// however long it takes.
DWORD StallMs();
