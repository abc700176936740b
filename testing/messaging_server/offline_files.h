// ServeOfflineFiles: the test messaging server's part in file transfer. The
// bytes of a live file go straight between the two clients; the server only
// passes the offer on. Offline files lie in the server's offline-file store
// (OfflineFileStore) between the sender's upload and the receiver's next
// sign-in. Codes by their names in protocol/command_codes.h:
//
//   2481 live offer (no receiver in the header; body: receiver account,
//        receiver id, text, port, size, token, each followed by the field
//        separator) -> 2481 to the receiver's main link when he is signed
//        in: a one-record table (text, port, size, token), the row
//        separator, the sender's key (account "?" id) and the field
//        separator; nothing otherwise, and nothing for an offer whose
//        text, port, size or token holds a record end or row separator
//   2319 offline upload (receiver in the header, body the file count)
//        -> 2319 to the sender, his own header and the receiver fields as
//        they came (the request sent back, as a real server does): a one-record
//        table (store address, port, count, token), the row separator, the
//        count and the name stem, each followed by the field separator; the
//        store then takes that many files on one file connection that
//        presents the token. A count outside 1 to 64 is cut to that range.
//   2436 offline offer (receiver in the header) -> relayed as it came, and
//        for each finished upload from the sender to the receiver a 2320
//        with the sender in the header (the 2319 layout), both to the
//        receiver's main link, or kept until his main window reports
//        (CompanyState::DeliverOrKeep). The receiver fetches the files on
//        one file connection that presents the 2320's token; they come in
//        upload order under the names they were sent with.
// Each request is taken only from a signed-in user's link whose header names
// him (CompanyState::CheckedSender); a request naming nobody known goes
// nowhere.
//
// The store keeps its files in a fresh temporary folder, removed with it;
// each received name is reduced to its safe base name by the transport.
// One worker thread drives the file connections.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/messaging_server/company_state.h"
#include "testing/messaging_server/messaging_script.h"

namespace msgserver {

class OfflineFileConnection;

class OfflineFileStore {
 public:
  // Where a client takes or leaves files.
  struct Offer {
    std::string host;
    int port = 0;
    int token = 0;
    int count = 0;
    std::string stem;
  };

  OfflineFileStore();
  ~OfflineFileStore();
  OfflineFileStore(const OfflineFileStore&) = delete;
  OfflineFileStore& operator=(const OfflineFileStore&) = delete;

  // Opens an upload of count files from sender to receiver; port 0 when no
  // file connection could be made.
  Offer OpenUpload(int64_t sender, int64_t receiver, int count);
  // Takes the finished uploads from sender to receiver, each opened for
  // download.
  std::vector<Offer> TakeFinished(int64_t sender, int64_t receiver);
  // Files held now (for tests).
  size_t StoredFiles() const;
  std::string Folder() const { return folder_; }

 private:
  struct Session;
  void Run();
  // Under lock_; connections that ended go to dead, to be destroyed
  // without the lock.
  void Step(std::vector<std::unique_ptr<OfflineFileConnection>>* dead);
  void CheckUpload(Session* session, std::vector<std::unique_ptr<OfflineFileConnection>>* dead);

  std::string folder_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  bool quit_ = false;                              // guarded by lock_
  int next_ = 0;                                   // guarded by lock_
  std::vector<std::unique_ptr<Session>> sessions_;  // guarded by lock_
  std::thread worker_;
};

// Serves 2481, 2319 and 2436 through the store it makes; the store lives as
// long as the script's responders.
void ServeOfflineFiles(MessagingScript& script, std::shared_ptr<CompanyState> state);

}  // namespace msgserver
