#include "updater/update_dlg.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/gdi/scoped_select.h"
#include "platform/gdi/window_canvas.h"
#include "platform/process/process.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"
#include "updater/update_link.h"
#include "updater/update_packet.h"
#include "outside/Corbelin/palette/skin_palette.h"

using skin::updater::kBackground;
using skin::updater::kBarFrame;
using skin::updater::kBarDone;

namespace {

constexpr char kFieldSeparator[] = "\xA6\xCC\xA1\xEA";
constexpr char kDatabaseFile[] = "fwqxxpzb.db";
constexpr char kStagingFolder[] = "temp";
constexpr double kBytesPerMb = 1048576.0;
// How often the download thread looks at the bytes received, for the bar.
constexpr DWORD kProgressLookMs = 250;

// The dialog's caption, which its message boxes carry too.
LPCSTR Caption() { return GBK("Vantre升级程序"); }

// Dialog units of the template to pixels (宋体 9: 1.5 pixels per unit).
RECT Units(int x, int y, int w, int h) {
  return RECT{x * 3 / 2, y * 3 / 2, (x + w) * 3 / 2, (y + h) * 3 / 2};
}

}  // namespace

std::string ClientFileName() {
  return platform::settings::Value("client_file_name", "TarnexClient.exe");
}

DWORD StallMs() { return platform::settings::TimeoutMs("update_stall", 30000); }

int CProgressCtrl::SetPos(int pos) {
  const int old = pos_;
  pos_ = pos < lower_ ? lower_ : (pos > upper_ ? upper_ : pos);
  if (m_hWnd != nullptr && GetParent() != nullptr) GetParent()->Invalidate();
  return old;
}

CUpdateDlg::CUpdateDlg(UpdaterSetup setup)
    : CDialog(102), setup_(std::move(setup)), staging_(setup_.programFolder, kStagingFolder) {
  OnMessage(WM_UPDATE_DONE, &CUpdateDlg::OnUpdateDone);
  OnMessage(WM_UPDATE_PROGRESS, &CUpdateDlg::OnUpdateProgress);
  OnMessage(WM_UPDATE_RECEIVED, &CUpdateDlg::OnUpdateReceived);
  OnMessage(WM_UPDATE_STOP, &CUpdateDlg::OnUpdateStop);
  OnMessage(WM_SYSCOMMAND, &CUpdateDlg::OnSysCommand);
}

CUpdateDlg::~CUpdateDlg() {
  if (setup_.stopSignals != nullptr) setup_.stopSignals->SetTarget(nullptr, 0);
  StopWorker();
}

void CUpdateDlg::CreateControls() {
  SetWindowText(Caption());
  const RECT frame = Units(0, 0, 251, 123);
  MoveWindow(0, 0, frame.right, frame.bottom);
  CenterWindow();
  font_.CreatePointFont(90, GBK("宋体"));
  progress_.Create(nullptr, "", WS_CHILD | WS_VISIBLE, Units(10, 59, 232, 14), this,
                   IDC_UPDATE_PROGRESS);
  text_.Create(nullptr, GBK("正在升级......"), WS_CHILD | WS_VISIBLE, Units(15, 34, 57, 8), this,
               IDC_UPDATE_TEXT);
  // Hidden until there is something to say (ShowPercent).
  percent_.Create(nullptr, "", WS_CHILD, Units(194, 87, 50, 8), this, IDC_UPDATE_PERCENT);
  group_.Create(nullptr, GBK("Vantre升级进度"), WS_CHILD, Units(1, 0, 246, 116), this,
                IDC_UPDATE_GROUP);
}

BOOL CUpdateDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CreateControls();
  if (setup_.stopSignals != nullptr) setup_.stopSignals->SetTarget(m_hWnd, WM_UPDATE_STOP);

  // Started without a version while the client runs: the user must close it.
  if (setup_.newVersion.empty() && platform::process::IsProgramRunning(ClientFileName())) {
    Say(GBK("请关闭正在运行的客户端!"));
    OnCancel();
    return TRUE;
  }

  // The store in the program folder.
  const std::string database = setup_.programFolder + kDatabaseFile;
  {
    updater::ManageUpdateDb db(*setup_.store);
    const bool existed = PathFileExists(database.c_str()) != FALSE;
    if (!db.ExeOrders(updater::SO_CreateServerConfigDb, {database.c_str(), existed ? "1" : "0"})) {
      // Nothing can run: the window stays open, saying so, until it is closed.
      ShowState(GBK("升级失败！"));
      return FALSE;
    }
    // Nothing pending: end quietly.
    db.ExeOrders(updater::SO_GetUpdateState);
    const RecordSet& state = db.GetRecordSet();
    if (state.empty() || state[0].empty() || std::atoi(state[0][0].GetString()) == -1) {
      nothing_pending_ = true;
      OnCancel();
      return TRUE;
    }
    db.ExeOrders(updater::SO_GetUpdateFileInfo);
    const RecordSet& size = db.GetRecordSet();
    if (!size.empty() && !size[0].empty()) total_size_ = std::strtod(size[0][0].GetString(), nullptr);
    total_bytes_ = total_size_ > 0 ? total_size_ * kBytesPerMb : 0;
  }

  // The download thread receives what the link brings.
  worker_ = AfxBeginThread(&CUpdateDlg::DownloadThread, this, THREAD_PRIORITY_NORMAL, 0,
                           CREATE_SUSPENDED);
  if (worker_ == nullptr) return FALSE;
  worker_->m_bAutoDelete = FALSE;
  worker_->ResumeThread();
  setup_.link->SetNotifyThread(worker_->m_nThreadID);

  updater::ManageUpdateDb db(*setup_.store);
  db.ExeOrders(updater::SO_GetUpdateServerInfo);
  const RecordSet& server = db.GetRecordSet();
  if (!server.empty() && server[0].size() >= 2) {
    server_address_ = server[0][0].GetString();
    server_port_ = std::atoi(server[0][1].GetString());
    // A folder of this run alone, made only now that there is a server to
    // download from (an updater without one leaves nothing behind):
    // left-overs of an earlier run never become part of this update.
    if (!staging_.Create()) {
      Fail();
      return TRUE;
    }
    if (!ConnectAndRequest(*setup_.link, server_address_, server_port_)) {
      Say(GBK("升级服务器连接失败，请重新选择！"));
      OnCancel();
      return TRUE;
    }
    progress_.SetRange(0, kProgressSteps);
    progress_.SetStep(1);
  }
  return TRUE;
}

void CUpdateDlg::OnCancel() {
  closed_ = true;
  StopWorker();
  staging_.Remove();
  CDialog::OnCancel();
}

void CUpdateDlg::StopWorker() {
  if (setup_.link != nullptr) {
    setup_.link->SetNotifyThread(0);
    setup_.link->Close();
  }
  if (worker_ == nullptr) return;
  ::PostThreadMessage(worker_->m_nThreadID, WM_QUIT, 0, 0);
  WaitForSingleObject(worker_->m_hThread, INFINITE);
  delete worker_;
  worker_ = nullptr;
}

UINT CUpdateDlg::DownloadThread(LPVOID self) {
  static_cast<CUpdateDlg*>(self)->RunDownload();
  return 0;
}

void CUpdateDlg::RunDownload() {
  int outcome = -1;  // -1 stopped, 0 failed, 1 done
  MSG msg;
  // A server that sends nothing for the set time ends the update as a
  // refused one: the link may stay up while nothing comes. Nothing means no
  // byte at all: the link's progress is looked at while a file is still
  // coming, so a download that keeps moving, however slowly, is never cut.
  const DWORD stallMs = StallMs();
  const DWORD lookMs = std::clamp<DWORD>(stallMs / 4, 1, kProgressLookMs);
  uint64_t progress = setup_.link->ReceiveProgress();
  DWORD lastBytes = ::GetTickCount();  // the request, then the last bytes that came
  while (outcome < 0) {
    const uint64_t now = setup_.link->ReceiveProgress();
    if (now != progress) {
      progress = now;
      lastBytes = ::GetTickCount();
    }
    // The bar follows the bytes as they come, a file still coming included.
    ShowProgress(std::max(setup_.link->ReceivedBytes(), written_));
    const DWORD quiet = ::GetTickCount() - lastBytes;
    if (quiet >= stallMs) {
      outcome = 0;
      break;
    }
    if (::MsgWaitForMultipleObjects(0, nullptr, FALSE, std::min(lookMs, stallMs - quiet), QS_ALLPOSTMESSAGE) ==
        WAIT_TIMEOUT) {
      continue;
    }
    const BOOL got = ::GetMessage(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    if (msg.message < WM_USER) continue;
    std::unique_ptr<UpdatePacket> packet(reinterpret_cast<UpdatePacket*>(msg.wParam));
    switch (msg.message - WM_USER) {
      case MSG_USER_UPDATEZQPROCESS:
        lastBytes = ::GetTickCount();
        if (packet != nullptr && !WriteReceivedFile(*packet)) outcome = 0;
        break;
      case MSG_USER_UPDATEFINISHED:
        outcome = 1;
        break;
      case MSG_USER_UPDATEFAILED:
      case MSG_USER_LINKLOST:  // a lost link ends the update: nothing more comes
        outcome = 0;
        break;
      default:
        break;
    }
  }
  // Packets still queued are freed here.
  while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message >= WM_USER) delete reinterpret_cast<UpdatePacket*>(msg.wParam);
  }
  if (outcome >= 0) ::PostMessage(m_hWnd, WM_UPDATE_DONE, static_cast<WPARAM>(outcome), 0);
}

bool CUpdateDlg::WriteReceivedFile(const UpdatePacket& packet) {
  std::string path;
  std::string_view bytes;
  const std::string_view body(packet.GetBuffer() != nullptr ? packet.GetBuffer() : "",
                              packet.GetLength() > 0 ? static_cast<size_t>(packet.GetLength()) : 0);
  if (!SplitFileBody(body, &path, &bytes)) return true;  // no file in it
  updater::ReceivedFile digest;
  if (!staging_.WriteFile(path, bytes, &digest)) return false;
  received_[path] = digest;

  written_ += bytes.size();
  ShowProgress(std::max(setup_.link->ReceivedBytes(), written_));
  return true;
}

void CUpdateDlg::ShowProgress(uint64_t bytes) {
  if (total_bytes_ <= 0) {
    // Nothing to measure against: the label says how much has come.
    const uint64_t tenths = static_cast<uint64_t>(static_cast<double>(bytes) * 10 / kBytesPerMb);
    if (tenths <= shown_tenths_) return;
    shown_tenths_ = tenths;
    ::PostMessage(m_hWnd, WM_UPDATE_RECEIVED, static_cast<WPARAM>(tenths), 0);
    return;
  }
  const double part = std::min(1.0, static_cast<double>(bytes) / total_bytes_);
  const int position = static_cast<int>(part * kProgressSteps);
  const int percent = static_cast<int>(part * 100);
  // The bar never goes back.
  if (position <= shown_position_ && percent <= shown_percent_) return;
  shown_position_ = std::max(position, shown_position_);
  shown_percent_ = std::max(percent, shown_percent_);
  ::PostMessage(m_hWnd, WM_UPDATE_PROGRESS, static_cast<WPARAM>(shown_position_),
                static_cast<LPARAM>(shown_percent_));
}

LRESULT CUpdateDlg::OnUpdateProgress(WPARAM wParam, LPARAM lParam) {
  progress_.SetPos(static_cast<int>(wParam));
  CString text;
  text.Format("%s%d%%", GBK("已下载"), static_cast<int>(lParam));
  ShowPercent(text);
  return 0;
}

LRESULT CUpdateDlg::OnUpdateReceived(WPARAM wParam, LPARAM) {
  CString text;
  text.Format("%s%.1fMB", GBK("已下载"), static_cast<double>(wParam) / 10);
  ShowPercent(text);
  return 0;
}

void CUpdateDlg::ShowPercent(const CString& text) {
  percent_.SetWindowText(text);
  if (!percent_.IsWindowVisible()) percent_.ShowWindow(SW_SHOW);
  Invalidate();  // the dialog draws its labels
}

LRESULT CUpdateDlg::OnUpdateStop(WPARAM, LPARAM) {
  if (!closed_) OnCancel();
  // A message box open over the dialog ends too: the program ends now.
  ::PostQuitMessage(0);
  return 0;
}

LRESULT CUpdateDlg::OnUpdateDone(WPARAM wParam, LPARAM) {
  if (closed_) return 0;
  StopWorker();  // it has left its loop; the link is closed
  if (wParam == 1 && Install())
    Succeed();
  else
    Fail();
  return 0;
}

bool CUpdateDlg::Install() {
  const std::string key = updater::UpdatePublicKey();
  const std::string manifestName(updater::kManifestName);
  if (!key.empty()) {
    if (received_.count(manifestName) == 0) return false;
    std::string manifest;
    if (!staging_.ReadFile(manifestName, &manifest) ||
        !updater::VerifyManifest(manifest, key, received_))
      return false;
  }
  std::vector<updater::FileIdentity> keep;
  updater::FileIdentity id;
  if (updater::IdentifyFile("/proc/self/exe", &id)) keep.push_back(id);
  if (updater::IdentifyFile(setup_.programFolder + kDatabaseFile, &id)) keep.push_back(id);
  return updater::InstallTree(staging_, setup_.programFolder, keep, {manifestName});
}

void CUpdateDlg::Fail() {
  if (setup_.link != nullptr) setup_.link->Close();
  // The window says so too, behind the box and after it, until it is closed.
  ShowState(GBK("升级失败！"));
  Say(GBK("升级失败！"));
  {
    updater::ManageUpdateDb db(*setup_.store);
    db.ExeOrders(updater::SO_WriteUpdateFail);
  }
  staging_.Remove();
  const std::string snapshot = platform::settings::Value("updater_snapshot_png", "");
  if (!snapshot.empty()) SaveSnapshot(snapshot);
  // The dialog stays open until the user closes it.
}

void CUpdateDlg::Succeed() {
  staging_.Remove();
  progress_.SetPos(progress_.GetUpper());
  ShowPercent(GBK("下载完成!"));
  {
    updater::ManageUpdateDb db(*setup_.store);
    if (!setup_.newVersion.empty())
      db.ExeOrders(updater::SO_UpdateSucessVersion, {setup_.newVersion.c_str()});
    db.ExeOrders(updater::SO_WriteUpdateFail);  // nothing pending any more
  }
  setup_.store->Close();
  installed_ = true;
  const std::string snapshot = platform::settings::Value("updater_snapshot_png", "");
  if (!snapshot.empty()) SaveSnapshot(snapshot);
  StartClient();
  EndDialog(IDOK);  // the program ends with 0, whether or not the client started
}

void CUpdateDlg::StartClient() {
  const std::string argument = server_address_ + kFieldSeparator + std::to_string(server_port_) +
                               kFieldSeparator;
  errno = 0;
  if (platform::process::StartProcess(setup_.programFolder + ClientFileName(), {argument}) < 0) {
    const int error = errno != 0 ? errno : ENOENT;
    MessageBox(platform::text::Utf8ToGbk(std::strerror(error)).c_str(), GBK("提示"),
               MB_ICONINFORMATION);
  }
}

int CUpdateDlg::Say(LPCSTR text, UINT type) { return MessageBox(text, Caption(), type); }

void CUpdateDlg::ShowState(LPCSTR text) {
  text_.SetWindowText(text);
  Invalidate();  // the dialog draws its labels
}

LRESULT CUpdateDlg::OnSysCommand(WPARAM wParam, LPARAM) {
  if ((wParam & 0xFFF0) == IDM_ABOUTBOX) {
    MessageBox(GBK("Update 1.0 版"), GBK("关于 Update"), MB_OK);
    return 0;
  }
  return Default();
}

void CUpdateDlg::Draw(CDC& dc) {
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, kBackground);
  ScopedSelect use_font_(dc, font_);
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(skin::kBlack);
  for (CWnd* label : {&text_, &percent_, &group_}) {
    if (label->m_hWnd == nullptr || !label->IsWindowVisible()) continue;
    CRect r;
    label->GetWindowRect(&r);
    ScreenToClient(&r);
    CString text;
    label->GetWindowText(text);
    dc.TextOut(r.left, r.top, text);
  }
  if (progress_.m_hWnd != nullptr) {
    CRect bar;
    progress_.GetWindowRect(&bar);
    ScreenToClient(&bar);
    dc.FillSolidRect(&bar, kBarFrame);
    bar.DeflateRect(1, 1);
    dc.FillSolidRect(&bar, skin::kWhite);
    const int span = progress_.GetUpper() - progress_.GetLower();
    if (span > 0) {
      CRect done = bar;
      done.right = bar.left + static_cast<int>(static_cast<long long>(bar.Width()) *
                                               (progress_.GetPos() - progress_.GetLower()) / span);
      dc.FillSolidRect(&done, kBarDone);
    }
  }
}

void CUpdateDlg::OnPaint() {
  CPaintDC dc(this);
  Draw(dc);
}

bool CUpdateDlg::SaveSnapshot(const std::string& path) {
  {
    CClientDC dc(this);
    Draw(dc);
  }
  return platform::gdi::SaveWindowPng(m_hWnd, path);
}
