#include "testing/messaging_server/offline_files.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "protocol/command_codes.h"
#include "protocol/reply_table.h"
#include "testing/messaging_server/offline_file_connection.h"

namespace msgserver {

namespace fs = std::filesystem;
using namespace protocol;

namespace {

constexpr char kStoreHost[] = "127.0.0.1";
constexpr int kMaxFiles = 64;

// The GBK fields of a body, each followed by the field separator.
std::vector<std::string> RawFields(const std::string& body) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t at = body.find(kFieldSeparator); at != std::string::npos; at = body.find(kFieldSeparator, start)) {
    fields.push_back(body.substr(start, at - start));
    start = at + kFieldSeparatorLength;
  }
  return fields;
}

std::string OneRecord(const std::vector<std::string>& fields) {
  std::string text = "nCount=1|Ret1=";
  for (const std::string& field : fields) text += field + kFieldSeparator;
  return text + kRecordEnd;
}

// The 2319 and 2320 body of an offer.
std::string OfferBody(const OfflineFileStore::Offer& offer) {
  return OneRecord({offer.host, std::to_string(offer.port), std::to_string(offer.count), std::to_string(offer.token)}) +
         kRowSeparator + std::to_string(offer.count) + kFieldSeparator + offer.stem + kFieldSeparator;
}

int NewToken() {
  static std::mutex lock;
  static std::mt19937 random{std::random_device{}()};
  std::lock_guard<std::mutex> hold(lock);
  return static_cast<int>(random() & 0x7FFFFFFF) | 1;
}

}  // namespace

// One upload or download (its state guarded by the store's lock_).
struct OfflineFileStore::Session {
  int64_t sender = 0;
  int64_t receiver = 0;
  Offer offer;
  bool upload = true;
  bool finished = false;  // upload: every file is here; download: all sent
  bool failed = false;
  std::vector<std::string> files;  // the stored files, in upload order
  size_t next = 0;                 // download: the next file to send
  std::unique_ptr<OfflineFileConnection> link;
  std::chrono::steady_clock::time_point brokenAt;  // upload: when its link was first seen down
};

OfflineFileStore::OfflineFileStore() {
  folder_ = (fs::temp_directory_path() / ("offline_files_" + std::to_string(::getpid()) + "_" +
                                          std::to_string(reinterpret_cast<uintptr_t>(this))))
                .string();
  std::error_code ec;
  fs::create_directories(folder_, ec);
  worker_ = std::thread([this] { Run(); });
}

OfflineFileStore::~OfflineFileStore() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    quit_ = true;
  }
  wake_.notify_all();
  worker_.join();
  std::vector<std::unique_ptr<OfflineFileConnection>> links;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& session : sessions_) links.push_back(std::move(session->link));
  }
  links.clear();
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

OfflineFileStore::Offer OfflineFileStore::OpenUpload(int64_t sender, int64_t receiver, int count) {
  auto session = std::make_unique<Session>();
  session->sender = sender;
  session->receiver = receiver;
  session->offer.host = kStoreHost;
  session->offer.count = std::clamp(count, 1, kMaxFiles);
  session->offer.token = NewToken();
  {
    std::lock_guard<std::mutex> hold(lock_);
    session->offer.stem = "f" + std::to_string(++next_) + "_";
  }
  const std::string dir = folder_ + "/" + session->offer.stem;
  std::error_code ec;
  fs::create_directories(dir, ec);
  session->link = std::make_unique<OfflineFileConnection>([this] { wake_.notify_all(); });
  session->offer.port = session->link->Listen(kStoreHost, session->offer.token, dir, session->offer.count);
  Offer offer = session->offer;
  if (offer.port == 0) return offer;
  std::lock_guard<std::mutex> hold(lock_);
  sessions_.push_back(std::move(session));
  return offer;
}

std::vector<OfflineFileStore::Offer> OfflineFileStore::TakeFinished(int64_t sender, int64_t receiver) {
  std::vector<std::unique_ptr<Session>> downloads;
  std::vector<std::unique_ptr<OfflineFileConnection>> dead;
  {
    std::unique_lock<std::mutex> hold(lock_);
    // The sender hears that his last file is complete a moment before the
    // store has put it away: an upload of the pair still open gets a
    // little time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
      bool open = false;
      for (auto& session : sessions_) {
        if (!session->upload || session->sender != sender || session->receiver != receiver) continue;
        CheckUpload(session.get(), &dead);
        open = open || (!session->finished && !session->failed);
      }
      if (!open || std::chrono::steady_clock::now() >= deadline) break;
      wake_.wait_for(hold, std::chrono::milliseconds(50));
    }
    for (auto& session : sessions_) {
      if (!session->upload || !session->finished || session->sender != sender || session->receiver != receiver)
        continue;
      auto download = std::make_unique<Session>();
      download->sender = sender;
      download->receiver = receiver;
      download->upload = false;
      download->offer = session->offer;
      download->offer.token = NewToken();
      download->files = std::move(session->files);
      if (session->link != nullptr) dead.push_back(std::move(session->link));
      session->upload = false;  // taken: the session goes on the next round
      session->failed = true;
      downloads.push_back(std::move(download));
    }
  }
  dead.clear();
  std::vector<Offer> offers;
  for (auto& download : downloads) {
    download->link = std::make_unique<OfflineFileConnection>([this] { wake_.notify_all(); });
    download->offer.port = download->link->Listen(kStoreHost, download->offer.token, std::string(), 0);
    if (download->offer.port == 0) continue;
    offers.push_back(download->offer);
    std::lock_guard<std::mutex> hold(lock_);
    sessions_.push_back(std::move(download));
  }
  wake_.notify_all();
  return offers;
}

size_t OfflineFileStore::StoredFiles() const {
  std::lock_guard<std::mutex> hold(lock_);
  size_t n = 0;
  for (const auto& session : sessions_) n += session->files.size();
  return n;
}

void OfflineFileStore::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  while (!quit_) {
    wake_.wait_for(hold, std::chrono::milliseconds(50));
    if (quit_) break;
    std::vector<std::unique_ptr<OfflineFileConnection>> dead;
    Step(&dead);
    // Connections end outside the lock: their callbacks may wait for it.
    hold.unlock();
    dead.clear();
    hold.lock();
  }
}

void OfflineFileStore::CheckUpload(Session* session, std::vector<std::unique_ptr<OfflineFileConnection>>* dead) {
  OfflineFileConnection* link = session->link.get();
  if (link == nullptr || session->failed) return;
  if (!session->finished) {
    const std::vector<std::string> got = link->Received();
    if (static_cast<int>(got.size()) >= session->offer.count) {
      session->files = got;
      session->finished = std::none_of(got.begin(), got.end(), [](const std::string& p) { return p.empty(); });
      session->failed = !session->finished;
    } else if (link->Broken()) {
      // The news of the last file can come a moment after the close.
      const auto now = std::chrono::steady_clock::now();
      if (session->brokenAt == std::chrono::steady_clock::time_point()) session->brokenAt = now;
      if (now - session->brokenAt < std::chrono::seconds(1)) return;
      session->failed = true;
      dead->push_back(std::move(session->link));
      return;
    }
  }
  // The sender closes once he has heard that his last file is complete: a
  // store that closed first could beat that news to him.
  if (session->link != nullptr && (session->failed || link->Broken())) dead->push_back(std::move(session->link));
}

void OfflineFileStore::Step(std::vector<std::unique_ptr<OfflineFileConnection>>* dead) {
  for (auto& session : sessions_) {
    OfflineFileConnection* link = session->link.get();
    if (link == nullptr || session->failed) continue;
    if (session->upload) {
      CheckUpload(session.get(), dead);
      continue;
    }
    // A download: one file after another once the receiver is there.
    if (link->Broken()) {
      session->failed = true;
      dead->push_back(std::move(session->link));
      continue;
    }
    if (!link->Connected()) continue;
    if (static_cast<size_t>(link->SentFiles()) >= session->files.size()) {
      session->finished = true;
      session->failed = true;  // done: the session goes
      dead->push_back(std::move(session->link));
      continue;
    }
    if (session->next == static_cast<size_t>(link->SentFiles()) && session->next < session->files.size()) {
      if (!link->SendFile(session->files[session->next])) {
        session->failed = true;
        dead->push_back(std::move(session->link));
        continue;
      }
      ++session->next;
    }
  }
  // Sessions that ended go, except finished uploads not taken yet.
  sessions_.erase(std::remove_if(sessions_.begin(), sessions_.end(),
                                 [](const auto& s) { return s->failed && s->link == nullptr; }),
                  sessions_.end());
}

void ServeOfflineFiles(MessagingScript& script, std::shared_ptr<CompanyState> state) {
  auto store = std::make_shared<OfflineFileStore>();

  script.Answer(MSG_USER_LIVETRANSFILES, [state](const ReceivedPacket& request) {
    const int64_t sender = state->CheckedSender(request);
    const std::vector<std::string> f = RawFields(request.body);
    if (sender == 0 || f.size() < 6) return std::vector<Reply>{};
    // The offer's fields go into a record of the answer: one that holds a
    // record end or a row separator would end it early and name what
    // follows, so the offer goes nowhere.
    for (size_t i = 2; i < 6; ++i) {
      if (f[i].find(kRecordEnd) != std::string::npos || f[i].find(kRowSeparator) != std::string::npos)
        return std::vector<Reply>{};
    }
    const int64_t receiver = state->PersonOf(f[0], std::strtoll(f[1].c_str(), nullptr, 10));
    if (receiver == 0) return std::vector<Reply>{};
    Reply offer(MSG_USER_LIVETRANSFILES, OneRecord({f[2], f[3], f[4], f[5]}) + kRowSeparator + request.fromAccount +
                                             "?" + std::to_string(sender) + kFieldSeparator);
    offer.fromAccount = request.fromAccount;
    offer.fromUserId = request.fromUserId;
    return state->Timed(MSG_USER_LIVETRANSFILES, state->DeliverToMainLink(receiver, offer, nullptr));
  });

  script.Answer(MSG_USER_OFFLINEFILESEND, [state, store](const ReceivedPacket& request) {
    const int64_t sender = state->CheckedSender(request);
    const int64_t receiver = state->PersonOf(request.toAccount, request.toUserId);
    if (sender == 0 || receiver == 0) return std::vector<Reply>{};
    const OfflineFileStore::Offer offer = store->OpenUpload(sender, receiver, std::atoi(request.body.c_str()));
    if (offer.port == 0) return std::vector<Reply>{};
    // The request sent back, as a real server does: the asker's own header,
    // his peer in the receiver fields.
    Reply answer(MSG_USER_OFFLINEFILESEND, OfferBody(offer));
    answer.fromAccount = request.fromAccount;
    answer.fromUserId = request.fromUserId;
    answer.toAccount = request.toAccount;
    answer.toUserId = request.toUserId;
    return state->Timed(MSG_USER_OFFLINEFILESEND, {answer});
  });

  script.Answer(MSG_USER_OFFLINEFILE, [state, store](const ReceivedPacket& request) {
    const int64_t sender = state->CheckedSender(request);
    const int64_t receiver = state->PersonOf(request.toAccount, request.toUserId);
    if (sender == 0 || receiver == 0) return std::vector<Reply>{};
    Reply notice(MSG_USER_OFFLINEFILE, request.body);
    notice.fromAccount = request.fromAccount;
    notice.fromUserId = request.fromUserId;
    notice.toAccount = request.toAccount;
    notice.toUserId = request.toUserId;
    std::vector<Reply> replies = state->DeliverOrKeep(receiver, notice);
    for (const OfflineFileStore::Offer& offer : store->TakeFinished(sender, receiver)) {
      Reply files(MSG_USER_OFFLINEFILERECV, OfferBody(offer));
      files.fromAccount = request.fromAccount;
      files.fromUserId = request.fromUserId;
      files.toAccount = request.toAccount;
      files.toUserId = request.toUserId;
      for (Reply& packet : state->DeliverOrKeep(receiver, files)) replies.push_back(std::move(packet));
    }
    return state->Timed(MSG_USER_OFFLINEFILE, std::move(replies));
  });
}

}  // namespace msgserver
