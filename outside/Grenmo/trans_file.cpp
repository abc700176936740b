#include "outside/Grenmo/trans_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <system_error>

#include "protocol/reply_table.h"
#include "protocol/window_messages.h"
#include "outside/Grenmo/grenmo_link.h"
#include "platform/fs/fs.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"

namespace fs = std::filesystem;

namespace grenmo {

std::string SafeName(const std::string& name) {
  std::string base(platform::fs::SplitPath(name).back());
  if (base.size() >= 2 && base[1] == ':') return "";  // a drive: "C:x"
  if (base.empty() || base == "." || base == ".." || base.size() > 200) return "";
  for (unsigned char c : base) {
    if (c < 0x20 || c == 0x7F) return "";
  }
  return base;
}

bool SafeStem(const std::string& stem) {
  if (stem.empty() || stem.size() > 64) return false;
  for (char c : stem) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace grenmo

namespace {

using State = TransFile::State;
using Role = TransFile::Role;

DWORD OfferTimeout() { return platform::settings::TimeoutMs("grenmo_offer", 300000); }
int ConnectSeconds() {
  const DWORD ms = platform::settings::TimeoutMs("grenmo_connect", 10000);
  return static_cast<int>((ms + 999) / 1000);
}
// How long a named but incomplete offline pick-up waits for the rest of its
// names before it starts with those it has.
constexpr DWORD kNamingGraceMs = 500;
constexpr DWORD kWorkerTickMs = 50;
// How long a receiver that has everything waits for the sender to close.
constexpr DWORD kCloseGraceMs = 2000;

// The time from since to now. A step reads the clock once as it begins, and
// what it changes during the step is stamped later than that: such a stamp
// is no time ago, never the unsigned wrap of nearly fifty days.
DWORD Elapsed(DWORD now, DWORD since) { return static_cast<LONG>(now - since) > 0 ? now - since : 0; }

int NewToken() {
  static std::mutex lock;
  static std::mt19937 random{std::random_device{}()};
  std::lock_guard<std::mutex> hold(lock);
  return static_cast<int>(random() & 0x7FFFFFFF) | 1;
}

uint64_t FileSize(const std::string& path) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  return ec ? 0 : static_cast<uint64_t>(size);
}

bool IsRegularFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Whether the path is a folder itself: not a link to one, nor anything
// else. The staging folder and the folders in it are used and removed only
// when they are; a link there is never followed.
bool IsRealFolder(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

// Whatever stands at the path where a folder of the transfers' own should:
// said, and left alone.
void ReportNoFolder(const fs::path& path) {
  std::fprintf(stderr, "file transfers: %s is a link or no folder; left alone, nothing goes through it\n",
               path.c_str());
}

// The name a file of this side is shown and offered under: its safe base
// name in the system's text; "" when it has none.
std::string OfferedName(const std::string& nativePath) {
  return platform::fs::ShownPath(grenmo::SafeName(nativePath));
}

}  // namespace

// ---- TransFile -----------------------------------------------------------------

TransFile::TransFile(TransForUser* list, Role role) : list_(list), role_(role), since_(::GetTickCount()) {}

TransFile::~TransFile() = default;

std::string TransFile::EventText(int code) const {
  char head[3] = {static_cast<char>('0' + code / 10), static_cast<char>('0' + code % 10), 0};
  return head + name_;
}

void TransFile::InitTransFile(const CString& source, const CString& destination) {
  ManageTransFile* manager = list_->manager_;
  std::lock_guard<std::recursive_mutex> hold(manager->lock_);
  source_ = source.str();
  destination_ = destination.str();
  if (role_ != Role::kReceiveOffline || state_ != State::kWaiting) return;
  name_ = grenmo::SafeName(destination_);
  TransForUser::OfflineSession& pending = list_->pending_;
  if (pending.port == 0 || pending.upload) return;  // no store answer to fetch from
  pending.files.push_back(this);
  pending.since = ::GetTickCount();
  if (static_cast<int>(pending.files.size()) >= pending.count) {
    auto session = std::make_unique<TransForUser::OfflineSession>(std::move(pending));
    pending = TransForUser::OfflineSession();
    list_->sessions_.push_back(std::move(session));
  }
  manager->Wake();
}

void TransFile::StartSendFile() {
  ManageTransFile* manager = list_->manager_;
  std::lock_guard<std::recursive_mutex> hold(manager->lock_);
  if (role_ != Role::kSendLive || state_ != State::kConnecting) return;
  startAsked_ = true;
  manager->Wake();
}

void TransFile::ReceSendWithLiveMsg() {
  ManageTransFile* manager = list_->manager_;
  std::lock_guard<std::recursive_mutex> hold(manager->lock_);
  if (state_ == State::kDone || state_ == State::kFailed || state_ == State::kEnded) {
    manager->Wake();  // its connection goes on the worker
    return;
  }
  manager->SetState(this, State::kEnded);
  manager->Wake();
}

CString TransFile::GetDuser() const { return list_->Key(); }

bool TransFile::AcceptFile() {
  ManageTransFile* manager = list_->manager_;
  std::lock_guard<std::recursive_mutex> hold(manager->lock_);
  if (role_ != Role::kReceiveLive || state_ != State::kOffered) return false;
  manager->SetState(this, State::kConnecting);
  manager->Wake();
  return true;
}

void TransFile::CancelFile() {
  ManageTransFile* manager = list_->manager_;
  std::lock_guard<std::recursive_mutex> hold(manager->lock_);
  if (state_ == State::kDone || state_ == State::kFailed || state_ == State::kEnded) return;
  if (role_ == Role::kReceiveLive && state_ == State::kOffered) {
    // A live file refused before it was taken: its sender is told.
    declining_ = true;
    manager->SetState(this, State::kEnded);
  } else if (state_ == State::kConnecting || state_ == State::kMoving) {
    // On its way: the worker tells the peer over the connection.
    stopTell_ = true;
    manager->EndStopped(this, Stop::kHere);
  } else {
    // An offline file still waiting for the store's answer.
    auto& waiting = list_->waitingOffline_;
    waiting.erase(std::remove(waiting.begin(), waiting.end(), this), waiting.end());
    manager->SetState(this, State::kEnded);
  }
  manager->Wake();
}

TransFile::View TransFile::Snapshot() const {
  std::lock_guard<std::recursive_mutex> hold(list_->manager_->lock_);
  View view;
  view.name = name_;
  view.size = size_;
  view.done = done_.load();
  view.state = state_;
  view.sending = role_ == Role::kSendLive || role_ == Role::kSendOffline;
  view.refused = (raised_ & (1u << (grenmo::kEventRefused - 11))) != 0;
  view.stopped = stopped_ != Stop::kNone;
  view.stoppedByPeer = stopped_ == Stop::kPeer;
  return view;
}

std::string TransFile::ReceivedPath() const {
  std::lock_guard<std::recursive_mutex> hold(list_->manager_->lock_);
  return state_ == State::kDone && (role_ == Role::kReceiveLive || role_ == Role::kReceiveOffline) ? path_
                                                                                                     : std::string();
}

// ---- TransForUser --------------------------------------------------------------

TransForUser::TransForUser(ManageTransFile* manager, const CString& key) : manager_(manager), key_(key) {}

TransForUser::~TransForUser() = default;

void TransForUser::InitTransLiveFiles(bool show) { liveShown_ = show; }

void TransForUser::InitAllTransFile(const CString& stem, int count) {
  std::lock_guard<std::recursive_mutex> hold(manager_->lock_);
  if (pending_.port == 0 || waitingOffline_.empty() || !grenmo::SafeStem(stem.str())) return;
  auto session = std::make_unique<OfflineSession>(std::move(pending_));
  pending_ = OfflineSession();
  session->upload = true;
  session->stem = stem.str();
  const size_t take = std::min<size_t>(waitingOffline_.size(), static_cast<size_t>(std::max(count, 0)));
  session->files.assign(waitingOffline_.begin(), waitingOffline_.begin() + static_cast<long>(take));
  waitingOffline_.erase(waitingOffline_.begin(), waitingOffline_.begin() + static_cast<long>(take));
  session->since = ::GetTickCount();
  if (!session->files.empty()) sessions_.push_back(std::move(session));
  manager_->Wake();
}

TransFile* TransForUser::CreateTranssFile(bool receiving) {
  std::lock_guard<std::recursive_mutex> hold(manager_->lock_);
  files_.push_back(std::make_unique<TransFile>(this, receiving ? Role::kReceiveOffline : Role::kSendOffline));
  return files_.back().get();
}

TransFile* TransForUser::OfferFile(const std::string& path) {
  const std::string name = OfferedName(path);
  if (name.empty() || !IsRegularFile(path)) return nullptr;
  auto link = std::make_unique<GrenmoLink>([m = manager_] { m->Wake(); });
  const int token = NewToken();
  std::string host;
  {
    std::lock_guard<std::recursive_mutex> hold(manager_->lock_);
    host = manager_->host_;
  }
  const int port = link->Listen(host, token);
  if (port == 0) return nullptr;
  TransFile* file = nullptr;
  std::string body;
  {
    std::lock_guard<std::recursive_mutex> hold(manager_->lock_);
    files_.push_back(std::make_unique<TransFile>(this, Role::kSendLive));
    file = files_.back().get();
    file->name_ = name;
    file->path_ = path;
    file->size_ = FileSize(path);
    file->token_ = token;
    file->host_ = host;
    file->port_ = port;
    file->link_ = std::move(link);
    manager_->SetState(file, State::kConnecting);
    body = ManageTransFile::OfferBody(key_, host, name, port, file->size_, token);
  }
  manager_->Wake();
  if (CWnd* owner = manager_->GetOwner()) {
    ::SendMessage(owner->GetSafeHwnd(), WM_LIVE_TRANS_QUERY, reinterpret_cast<WPARAM>(body.c_str()), 0);
  }
  return file;
}

bool TransForUser::OfferOfflineFiles(const std::vector<std::string>& paths) {
  int count = 0;
  {
    std::lock_guard<std::recursive_mutex> hold(manager_->lock_);
    for (const std::string& path : paths) {
      const std::string name = OfferedName(path);
      if (name.empty() || !IsRegularFile(path) || count >= grenmo::kMaxOfflineFiles) continue;
      files_.push_back(std::make_unique<TransFile>(this, Role::kSendOffline));
      TransFile* file = files_.back().get();
      file->name_ = name;
      file->path_ = path;
      file->size_ = FileSize(path);
      waitingOffline_.push_back(file);
      ++count;
    }
  }
  if (count == 0) return false;
  if (CWnd* owner = manager_->GetOwner()) {
    CString key = key_;
    ::SendMessage(owner->GetSafeHwnd(), WM_SEND_2319, reinterpret_cast<WPARAM>(&key), count);
  }
  return true;
}

std::vector<TransFile*> TransForUser::Files() const {
  std::lock_guard<std::recursive_mutex> hold(manager_->lock_);
  std::vector<TransFile*> files;
  for (const auto& file : files_) files.push_back(file.get());
  return files;
}

// ---- ManageTransFile -----------------------------------------------------------

ManageTransFile* ManageTransFile::Instance() {
  static ManageTransFile* const instance = new ManageTransFile();  // lives for the run
  return instance;
}

ManageTransFile::ManageTransFile() {
  worker_ = std::thread([this] { Run(); });
}

ManageTransFile::~ManageTransFile() {
  quit_ = true;
  Wake();
  if (worker_.joinable()) worker_.join();
  // The connections go first: their callbacks reach into the lists.
  std::vector<std::unique_ptr<GrenmoLink>> links;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    for (auto& [key, list] : lists_) {
      for (auto& file : list->files_) links.push_back(std::move(file->link_));
      for (auto& session : list->sessions_) links.push_back(std::move(session->link));
    }
  }
  links.clear();
  std::error_code ec;
  if (!receiveDir_.empty() && IsRealFolder(StagingDir())) fs::remove_all(StagingDir(), ec);
}

void ManageTransFile::SetOwner(CWnd* owner) { owner_ = owner; }

void ManageTransFile::EndAll() {
  // Destroyed outside the lock: the connections' threads may wait for it
  // inside a callback.
  Ended dead;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    for (auto& [key, list] : lists_) {
      for (auto& file : list->files_) {
        if (file->link_ != nullptr) dead.links.push_back(std::move(file->link_));
        if (!file->saveDir_.empty()) dead.saveDirs.push_back(std::move(file->saveDir_));
        if (file->state_ != State::kDone && file->state_ != State::kFailed) SetState(file.get(), State::kEnded);
      }
      for (auto& session : list->sessions_) {
        if (session->link != nullptr) dead.links.push_back(std::move(session->link));
        if (!session->saveDir.empty()) dead.saveDirs.push_back(std::move(session->saveDir));
      }
      list->sessions_.clear();
      list->pending_ = TransForUser::OfflineSession();
      list->waitingOffline_.clear();
    }
  }
  Bury(&dead);
  // What the worker took out before us is closed before we return.
  std::unique_lock<std::mutex> counting(buryLock_);
  buried_.wait(counting, [this] { return burying_ == 0; });
}

void ManageTransFile::SetReceiveDir(const std::string& dir) {
  Ended leftovers;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    receiveDir_ = platform::fs::ToNative(dir);
    std::error_code ec;
    fs::create_directories(receiveDir_, ec);
    leftovers.saveDirs = Leftovers();
  }
  Bury(&leftovers);
}

std::vector<std::string> ManageTransFile::Leftovers() const {
  std::vector<std::string> left;
  const fs::path staging = StagingDir();
  std::error_code ec;
  if (!IsRealFolder(staging)) {
    if (fs::symlink_status(staging, ec).type() != fs::file_type::not_found) ReportNoFolder(staging);
    return left;
  }
  std::set<fs::path> owned;
  for (const auto& [key, list] : lists_) {
    for (const auto& file : list->files_) {
      if (!file->saveDir_.empty()) owned.insert(file->saveDir_);
    }
    for (const auto& session : list->sessions_) {
      if (!session->saveDir.empty()) owned.insert(session->saveDir);
    }
  }
  for (fs::directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::file_type type = it->symlink_status(ec).type();
    if (type == fs::file_type::symlink) ReportNoFolder(it->path());
    if (type == fs::file_type::directory && owned.count(it->path()) == 0) left.push_back(it->path().string());
  }
  return left;
}

void ManageTransFile::Bury(Ended* dead) {
  dead->links.clear();
  for (const std::string& dir : dead->saveDirs) {
    const fs::path folder(dir);
    std::error_code ec;
    // A folder of a staging folder's own, in a staging folder that is one.
    if (folder.parent_path().filename() != ".grenmo-incoming") continue;
    if (!IsRealFolder(folder.parent_path()) || !IsRealFolder(folder)) continue;
    fs::remove_all(folder, ec);  // links inside are removed, not followed
  }
  dead->saveDirs.clear();
}

std::string ManageTransFile::GetReceiveDir() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return receiveDir_;
}

void ManageTransFile::SetHost(const std::string& host) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  host_ = host;
}

TransForUser* ManageTransFile::InsertTransForUser(const CString& text, int port, int token, long long amount,
                                                  const CString& key) {
  if (key.IsEmpty() || key.Find('?') < 0 || port <= 0 || port > 65535) return nullptr;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  std::unique_ptr<TransForUser>& slot = lists_[key];
  if (slot == nullptr) slot = std::make_unique<TransForUser>(this, key);
  TransForUser* list = slot.get();
  const std::string& whole = text.str();
  const size_t mark = whole.find('?');
  if (mark != std::string::npos) {
    // A live offer: "host?name".
    const std::string name = grenmo::SafeName(whole.substr(mark + 1));
    if (name.empty() || amount < 0) return list;
    const std::string host = whole.substr(0, mark);
    // Its sender offers it again after a loss of his link: while the first
    // is still open, it is the same offer.
    for (const auto& known : list->files_) {
      const bool open = known->state_ == State::kOffered || known->state_ == State::kConnecting ||
                        known->state_ == State::kMoving;
      if (known->role_ == Role::kReceiveLive && open && known->host_ == host && known->port_ == port &&
          known->token_ == token)
        return list;
    }
    list->files_.push_back(std::make_unique<TransFile>(list, Role::kReceiveLive));
    TransFile* file = list->files_.back().get();
    file->name_ = name;
    file->size_ = static_cast<uint64_t>(amount);
    file->host_ = host;
    file->port_ = port;
    file->token_ = token;
    SetState(file, State::kOffered);
    Raise(file, grenmo::kEventOffered);
    Wake();
    return list;
  }
  // An offline store's answer: where to take or leave the files.
  list->pending_ = TransForUser::OfflineSession();
  list->pending_.host = whole;
  list->pending_.port = port;
  list->pending_.token = token;
  list->pending_.count = static_cast<int>(std::clamp<long long>(amount, 0, grenmo::kMaxOfflineFiles));
  list->pending_.since = ::GetTickCount();
  return list;
}

TransForUser* ManageTransFile::GetTransForUser(const CString& key) {
  if (key.IsEmpty() || key.Find('?') < 0) return nullptr;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  std::unique_ptr<TransForUser>& slot = lists_[key];
  if (slot == nullptr) slot = std::make_unique<TransForUser>(this, key);
  return slot.get();
}

TransForUser* ManageTransFile::FindTransForUser(const CString& key) const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  auto found = lists_.find(key);
  return found != lists_.end() ? found->second.get() : nullptr;
}

std::vector<TransForUser*> ManageTransFile::Lists() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  std::vector<TransForUser*> lists;
  for (const auto& [key, list] : lists_) lists.push_back(list.get());
  return lists;
}

std::vector<std::string> ManageTransFile::WaitingOffers() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  std::vector<std::string> bodies;
  for (auto& [key, list] : lists_) {
    for (auto& file : list->files_) {
      GrenmoLink* link = file->link_.get();
      if (file->role_ != Role::kSendLive || file->state_ != State::kConnecting || file->startAsked_ ||
          link == nullptr || link->Connected() || link->Declined() || link->Broken())
        continue;
      SetState(file.get(), State::kConnecting);  // the wait starts anew
      bodies.push_back(OfferBody(list->key_, file->host_, file->name_, file->port_, file->size_, file->token_));
    }
  }
  return bodies;
}

std::vector<std::pair<CString, int>> ManageTransFile::WaitingOfflineFiles() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  std::vector<std::pair<CString, int>> waiting;
  for (const auto& [key, list] : lists_) {
    if (!list->waitingOffline_.empty())
      waiting.emplace_back(list->key_, static_cast<int>(list->waitingOffline_.size()));
  }
  return waiting;
}

std::string ManageTransFile::OfferBody(const CString& peerKey, const std::string& host, const std::string& name,
                                       int port, uint64_t size, int token) {
  const std::string& key = peerKey.str();
  const size_t mark = key.find('?');
  const std::string account = mark == std::string::npos ? key : key.substr(0, mark);
  const std::string id = mark == std::string::npos ? std::string() : key.substr(mark + 1);
  std::string body;
  for (const std::string& field : {account, id, host + "?" + name, std::to_string(port), std::to_string(size),
                                   std::to_string(token)}) {
    body += field + kFieldSeparator;
  }
  return body;
}

std::string ManageTransFile::OfflineOfferText(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ";") + name;
  const std::string count = std::to_string(names.size()) + std::string(GBK("个文件"));
  return joined + kRowSeparator + "nCount=1|Ret1=" + count + kFieldSeparator + kRecordEnd;
}

void ManageTransFile::Raise(TransFile* file, int code) {
  if (code < 11 || code > 22) return;
  const unsigned bit = 1u << (code - 11);
  if ((file->raised_ & bit) != 0) return;
  file->raised_ |= bit;
  std::string& text = file->events_[static_cast<size_t>(code - 11)];
  text = file->EventText(code);  // written once, before the post
  CWnd* target = file->m_pWnd != nullptr ? file->m_pWnd : owner_.load();
  if (target == nullptr || !::IsWindow(target->GetSafeHwnd())) return;
  ::PostMessage(target->GetSafeHwnd(), WM_TRANS_FILE, reinterpret_cast<WPARAM>(&text), reinterpret_cast<LPARAM>(file));
}

void ManageTransFile::SetState(TransFile* file, State state) {
  file->state_ = state;
  file->since_ = ::GetTickCount();
}

void ManageTransFile::EndStopped(TransFile* file, TransFile::Stop by) {
  file->stopped_ = by;
  SetState(file, State::kEnded);
  Raise(file, grenmo::kEventStopped);
}

void ManageTransFile::Wake() {
  {
    std::lock_guard<std::mutex> hold(wakeLock_);
    woken_ = true;
  }
  wakeCond_.notify_one();
}

std::string ManageTransFile::StagingDir() const { return receiveDir_ + "/.grenmo-incoming"; }

bool ManageTransFile::StagingReady() const {
  const std::string staging = StagingDir();
  if (::mkdir(staging.c_str(), 0700) == 0) return true;
  if (errno == EEXIST && IsRealFolder(staging)) return true;
  if (errno == EEXIST) ReportNoFolder(staging);
  return false;
}

// Numbered by the manager: a token comes from the peer, and two transfers
// never share a folder that one of them removes. The folder is always made
// new: a name already taken (a folder left behind, a link planted there) is
// passed over, never used.
std::string ManageTransFile::NewSaveDir(int token) {
  if (receiveDir_.empty() || !StagingReady()) return "";
  for (int attempt = 0; attempt < kSaveDirAttempts; ++attempt) {
    const std::string dir = StagingDir() + "/" + std::to_string(token) + "-" + std::to_string(++saveDirs_);
    if (::mkdir(dir.c_str(), 0700) == 0) return dir;
    if (errno != EEXIST) return "";
  }
  return "";
}

// Moves a staged file into the receive folder under its safe name (native),
// made unique; the final path, or "" when it could not be placed. The link
// keeps each received file in a folder of its own inside its save folder;
// the save folder stays while more files are to come into it, and then goes
// with what the transfer left in it. Nothing outside it is touched: it is a
// folder of the staging folder's own (NewSaveDir), and links are not
// followed.
std::string ManageTransFile::Deliver(const std::string& staged, const std::string& name, bool last) {
  const std::string safe = grenmo::SafeName(name);
  std::error_code ec;
  if (safe.empty() || receiveDir_.empty() || staged.empty()) return "";
  const size_t dot = safe.find_last_of('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? safe : safe.substr(0, dot);
  const std::string ext = dot == std::string::npos || dot == 0 ? "" : safe.substr(dot);
  // The file and the folders it lies in are the staging folder's own.
  const fs::path own = fs::path(staged).parent_path();
  const fs::path saveDir = own.parent_path();
  if (saveDir.parent_path() != fs::path(StagingDir()) || !IsRealFolder(saveDir.parent_path()) ||
      !IsRealFolder(saveDir) || !IsRealFolder(own) ||
      fs::symlink_status(staged, ec).type() != fs::file_type::regular) {
    return "";
  }
  for (int n = 0; n < 1000; ++n) {
    const std::string candidate = receiveDir_ + "/" + (n == 0 ? safe : stem + " (" + std::to_string(n) + ")" + ext);
    // link() refuses an existing target, so nothing is overwritten.
    if (::link(staged.c_str(), candidate.c_str()) == 0) {
      ::unlink(staged.c_str());
      fs::remove(own, ec);  // once empty
      if (last) fs::remove_all(saveDir, ec);
      return candidate;
    }
    if (errno != EEXIST) return "";
  }
  return "";
}

// ---- the worker ----------------------------------------------------------------

void ManageTransFile::Run() {
  while (!quit_.load()) {
    {
      std::unique_lock<std::mutex> hold(wakeLock_);
      wakeCond_.wait_for(hold, std::chrono::milliseconds(kWorkerTickMs), [this] { return woken_; });
      woken_ = false;
    }
    if (quit_.load()) break;
    Step();
  }
}

void ManageTransFile::Step() {
  // Connections that ended are destroyed outside the lock: their threads
  // may be waiting for it inside a callback.
  Ended dead;
  Offers offers;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const DWORD now = ::GetTickCount();
    for (auto& [key, list] : lists_) {
      for (auto& file : list->files_) StepLive(file.get(), now, &dead);
      // A pick-up that was only partly named starts with what it has.
      TransForUser::OfflineSession& pending = list->pending_;
      if (!pending.upload && !pending.files.empty() && Elapsed(now, pending.since) >= kNamingGraceMs) {
        list->sessions_.push_back(std::make_unique<TransForUser::OfflineSession>(std::move(pending)));
        pending = TransForUser::OfflineSession();
      }
      for (auto& session : list->sessions_) StepOffline(list.get(), session.get(), now, &dead, &offers);
      auto finished = std::remove_if(list->sessions_.begin(), list->sessions_.end(),
                                     [](const auto& s) { return s->started && s->link == nullptr; });
      list->sessions_.erase(finished, list->sessions_.end());
    }
    if (!dead.links.empty()) {
      std::lock_guard<std::mutex> counting(buryLock_);
      ++burying_;
    }
  }
  const bool counted = !dead.links.empty();
  Bury(&dead);
  if (counted) {
    std::lock_guard<std::mutex> counting(buryLock_);
    --burying_;
    buried_.notify_all();
  }
  // Everything of an offline offer is on the server: the peer hears of it.
  // Sent, so that the texts live until the main window has them.
  CWnd* owner = owner_.load();
  for (auto& [key, text] : offers) {
    if (owner != nullptr) {
      ::SendMessage(owner->GetSafeHwnd(), WM_SEND_2436, reinterpret_cast<WPARAM>(&key),
                    reinterpret_cast<LPARAM>(&text));
    }
  }
}

void ManageTransFile::StepLive(TransFile* file, DWORD now, Ended* dead) {
  if (file->role_ != Role::kSendLive && file->role_ != Role::kReceiveLive) return;
  GrenmoLink* link = file->link_.get();
  const bool sending = file->role_ == Role::kSendLive;
  auto fail = [&](int code) {
    SetState(file, State::kFailed);
    Raise(file, code);
  };
  // The peer stopped it: the sender hears the receiver's stop as its file
  // not taken (any time after the receiver came), the receiver the sender's.
  auto peerStopped = [&] { return link != nullptr && (sending ? link->Refused() : link->PeerStopped()); };
  if (file->stopTell_) {
    // Stopped here: the peer hears it while the two are connected, and the
    // link then waits for the peer to close (below).
    file->stopTell_ = false;
    if (link != nullptr && link->Connected()) {
      link->Stop(sending);
      file->stopTold_ = true;
    }
  }
  if (!sending && file->declining_ && file->link_ == nullptr) {
    file->declining_ = false;
    auto refusal = std::make_unique<GrenmoLink>([this] { Wake(); });
    if (refusal->Decline(file->host_, file->port_, file->token_, ConnectSeconds())) file->link_ = std::move(refusal);
    link = file->link_.get();
  }
  switch (file->state_) {
    case State::kOffered:  // receiver: nobody took it yet
      if (Elapsed(now, file->since_) >= OfferTimeout()) {
        SetState(file, State::kEnded);
        Raise(file, grenmo::kEventOfferEnded);
      }
      break;
    case State::kConnecting:
      if (sending && link != nullptr && link->Declined()) {
        fail(grenmo::kEventRefused);
        break;
      }
      if (!sending && link == nullptr) {
        std::string saveDir = NewSaveDir(file->token_);
        if (saveDir.empty()) {
          fail(grenmo::kEventFailed);  // nowhere to put it
          break;
        }
        file->link_ = std::make_unique<GrenmoLink>([this] { Wake(); });
        link = file->link_.get();
        file->saveDir_ = std::move(saveDir);
        link->SetSaveDir(file->saveDir_);
        link->SetReceiveLimit(1);
        if (!link->Connect(file->host_, file->port_, file->token_, ConnectSeconds())) {
          fail(grenmo::kEventFailed);
          break;
        }
      }
      if (!sending && link != nullptr && link->BegunFiles() > 0) {
        // The file has begun, and on a busy machine it may have come whole
        // and its sender closed before this step: what it brought counts
        // before the broken link (the file moves on below in this step).
        SetState(file, State::kMoving);
        Raise(file, grenmo::kEventBegin);
      } else if (peerStopped()) {
        EndStopped(file, TransFile::Stop::kPeer);
      } else if (link == nullptr || link->Broken() || (!sending && link->Refused())) {
        // Gone, or the file it offered could not be taken (its name).
        fail(grenmo::kEventFailed);
      } else if (sending && link->Connected()) {
        if (file->startAsked_) {
          if (link->SendFile(file->path_)) {
            SetState(file, State::kMoving);
            Raise(file, grenmo::kEventBegin);
          } else {
            fail(grenmo::kEventFailed);
          }
        } else {
          Raise(file, grenmo::kEventStartSend);
        }
      }
      // Taken, but the other side never got going.
      if (file->state_ == State::kConnecting && Elapsed(now, file->since_) >= OfferTimeout()) fail(grenmo::kEventFailed);
      if (file->state_ != State::kMoving) break;
      [[fallthrough]];
    case State::kMoving: {
      // Read before what the link brought (see StepOffline).
      const bool broken = link != nullptr && link->Broken();
      const uint64_t moved = link != nullptr ? link->Bytes() : 0;
      if (moved != file->done_) file->since_ = now;  // the time of the last byte
      file->done_ = moved;
      if (link == nullptr) {
        fail(grenmo::kEventFailed);
      } else if (sending ? link->SentFiles() > 0 : link->ReceivedFiles() > 0) {
        if (!sending) file->path_ = Deliver(link->ReceivedPath(0), platform::text::GbkToUtf8(file->name_), true);
        if (!sending && file->path_.empty()) {
          fail(grenmo::kEventFailed);
          break;
        }
        file->done_ = file->size_;
        SetState(file, State::kDone);
        Raise(file, grenmo::kEventComplete);
      } else if (peerStopped()) {
        EndStopped(file, TransFile::Stop::kPeer);
      } else if (link->Refused()) {
        fail(grenmo::kEventFailed);
      } else if (broken) {
        fail(grenmo::kEventFailed);
      } else if (Elapsed(now, file->since_) >= OfferTimeout()) {
        // The other side keeps the link up and moves nothing.
        fail(grenmo::kEventFailed);
      }
      break;
    }
    default:
      break;
  }
  // A receiver lets the sender close first: the sender hears that the file
  // is complete on a thread of its own, and a close could beat that news.
  const State state = file->state_;
  if ((state == State::kDone || state == State::kFailed || state == State::kEnded) && file->link_ != nullptr) {
    // So does a receiver's refusal, until the sender has turned it away,
    // and a side that stopped the file, until the peer has heard it.
    const bool receiverDone = state == State::kDone && !sending;
    const bool telling = file->link_->Declining() || file->stopTold_;
    if ((!receiverDone && !telling) || file->link_->Broken() || Elapsed(now, file->since_) >= kCloseGraceMs) {
      dead->links.push_back(std::move(file->link_));
      // Whatever the link left in its save folder goes with it: a file
      // that came is in the receive folder by now.
      if (!file->saveDir_.empty()) dead->saveDirs.push_back(std::move(file->saveDir_));
      file->saveDir_.clear();
    }
  }
}

void ManageTransFile::StepOffline(TransForUser* list, TransForUser::OfflineSession* session, DWORD now,
                                  Ended* dead, Offers* offers) {
  auto endSession = [&](bool failed) {
    for (size_t i = session->current; i < session->files.size(); ++i) {
      TransFile* file = session->files[i];
      if (failed && file->state_ != State::kDone && file->state_ != State::kEnded) {
        SetState(file, State::kFailed);
        Raise(file, grenmo::kEventFailed);
      }
    }
    if (session->link != nullptr) dead->links.push_back(std::move(session->link));
    if (!session->saveDir.empty()) dead->saveDirs.push_back(std::move(session->saveDir));
    session->saveDir.clear();
    session->started = true;
  };
  // A file of the session stopped here: the files after it stop too, the
  // other end hears it, and the connection ends.
  const auto rest = session->files.begin() + static_cast<long>(std::min(session->current, session->files.size()));
  const bool stopped = std::any_of(rest, session->files.end(),
                                   [](TransFile* f) { return f->stopped_ == TransFile::Stop::kHere; });
  if (stopped && session->link != nullptr) {
    for (size_t i = session->current; i < session->files.size(); ++i) {
      TransFile* file = session->files[i];
      file->stopTell_ = false;
      if (file->state_ != State::kDone && file->state_ != State::kEnded) EndStopped(file, TransFile::Stop::kHere);
    }
    if (session->link->Connected()) session->link->Stop(session->upload);
    endSession(false);
    return;
  }
  if (!session->started) {
    session->started = true;
    session->link = std::make_unique<GrenmoLink>([this] { Wake(); });
    GrenmoLink* link = session->link.get();
    if (!session->upload) {
      session->saveDir = NewSaveDir(session->token);
      if (session->saveDir.empty()) {
        endSession(true);  // nowhere to put them
        return;
      }
      link->SetSaveDir(session->saveDir);
      link->SetReceiveLimit(static_cast<int>(session->files.size()));
    }
    for (TransFile* file : session->files) SetState(file, State::kConnecting);
    session->since = now;
    if (!link->Connect(session->host, session->port, session->token, ConnectSeconds())) {
      endSession(true);
      return;
    }
  }
  GrenmoLink* link = session->link.get();
  if (link == nullptr) return;
  if (session->current >= session->files.size()) {
    // A download lets the sender close first (see StepLive).
    if (session->upload || link->Broken() || Elapsed(now, session->since) >= kCloseGraceMs) endSession(false);
    return;
  }
  TransFile* file = session->files[session->current];
  if (session->upload) {
    if (link->Connected() && !session->currentStarted) {
      if (!link->SendFile(file->path_)) {
        endSession(true);
        return;
      }
      session->currentStarted = true;
      SetState(file, State::kMoving);
      Raise(file, grenmo::kEventBegin);
    }
    if (session->currentStarted) {
      // The link counts the bytes of every file it sent: this file's are
      // those past the files before it.
      uint64_t before = 0;
      for (size_t i = 0; i < session->current; ++i) before += session->files[i]->size_;
      const uint64_t sent = link->Bytes();
      file->done_ = sent > before ? std::min(sent - before, file->size_) : 0;
    }
    if (link->SentFiles() > static_cast<int>(session->current)) {
      file->done_ = file->size_;
      SetState(file, State::kDone);
      Raise(file, grenmo::kEventOffline);
      ++session->current;
      session->currentStarted = false;
      session->since = now;
      if (session->current >= session->files.size()) {
        // Everything is on the server: the peer hears of it.
        std::vector<std::string> names;
        for (TransFile* sent : session->files) names.push_back(sent->name_);
        offers->emplace_back(list->Key(), OfflineOfferText(names));
        endSession(false);
        return;
      }
    }
  } else {
    // Whether the link has ended is read before what it brought: a file's
    // end event comes before the link's end on the same thread (and before
    // the sender hears the file is complete), so every file that arrived
    // before the link ended is seen below.
    const bool broken = link->Broken();
    file->done_ = link->Bytes();
    if (link->BegunFiles() > static_cast<int>(session->current) && file->state_ == State::kConnecting) {
      SetState(file, State::kMoving);
      Raise(file, grenmo::kEventBegin);
    }
    while (session->current < session->files.size() &&
           link->ReceivedFiles() > static_cast<int>(session->current)) {
      TransFile* got = session->files[session->current];
      const std::string staged = link->ReceivedPath(static_cast<int>(session->current));
      // The session's save folder stays for the files after this one.
      const bool last = session->current + 1 == session->files.size();
      got->path_ = Deliver(staged, fs::path(staged).filename().string(), last);
      got->done_ = got->size_ = FileSize(got->path_);
      SetState(got, got->path_.empty() ? State::kFailed : State::kDone);
      Raise(got, got->path_.empty() ? grenmo::kEventFailed : grenmo::kEventOffline);
      ++session->current;
      session->since = now;
    }
    if (session->current >= session->files.size()) return;  // closed on a later round
    if (broken || link->Refused() || Elapsed(now, session->since) >= OfferTimeout()) endSession(true);
    return;
  }
  if (link->Broken() || link->Refused() || Elapsed(now, session->since) >= OfferTimeout()) endSession(true);
}
