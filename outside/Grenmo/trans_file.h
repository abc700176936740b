// Grenmo: the file-transfer library. Its singleton ManageTransFile keeps
// one TransForUser list per peer (key: peer account "?" peer id) and each
// list one TransFile per file. The bytes go straight between the two
// programs over the transport's file connection (the client build Marlisk,
// export 4); what the two sides must agree on beforehand goes through the
// main window and the messaging server as the owner window's messages
// (below). A worker thread of the manager starts, watches and ends the
// connections; the transport's threads only report to it.
//
// Live files (both users signed in):
//   sender    TransForUser::OfferFile(path): the file waits behind a file
//             connection bound on this side; the owner window is sent
//             WM_LIVE_TRANS_QUERY with the offer (OfferBody).
//   receiver  the server's 2481 reaches InsertTransForUser with the offer
//             (text "host?name", port, token, size): a receiving TransFile,
//             event 14; the same offer again (same peer, host, port and
//             token) while the first is still open adds nothing. AcceptFile
//             connects to the sender with the token as handshake data; the
//             sender's side raises 11 once the receiver is connected, and
//             its owner answers StartSendFile. Once the sender is signed in
//             again after a lost link, his owner sends again the offers no
//             receiver came for (WaitingOffers).
// Offline files (through the server's offline-file store):
//   sender    TransForUser::OfferOfflineFiles(paths): the owner window is
//             sent WM_SEND_2319 (peer key, count). The answer reaches
//             InsertTransForUser (text "host", port, token, count) and then
//             InitAllTransFile(stem, count): the files go up to the store
//             one after another on one connection, then the owner window is
//             sent WM_SEND_2436 with the offer text (OfflineOfferText).
//             Once signed in again after a lost link, the owner asks again
//             for the files still waiting for the store's answer
//             (WaitingOfflineFiles).
//   receiver  the server's 2320 reaches InsertTransForUser the same way;
//             the owner creates one transfer per file (CreateTranssFile)
//             and names it (InitTransFile "s<stem><i>", "d<stem><i>"); once
//             every announced file is named, the files come down on one
//             connection.
// Received files land in the receive folder (SetReceiveDir) under their
// safe base name, made unique (" (1)", " (2)", ...) when taken; they are
// written to a private staging folder inside it first, one save folder per
// connection. A save folder goes once its connection has ended, whatever
// became of its files (a stopped or failed file's partial copy with it);
// those a program ended midway left behind go when the receive folder is
// set again (the next sign-in). The staging folder and each save folder
// are made new as folders of their own and used and removed only while
// they are: a link found there is never followed, only said (standard
// error) and left alone, and with the staging folder a link nothing is
// received. Names from the
// peer or the server are reduced to a base name; "..", separators, control
// bytes and drive letters are refused, and nothing is written outside the
// folder.
// Paths of files (OfferFile, OfferOfflineFiles, ReceivedPath) are native;
// names (View::name, the event texts, the offers) are the system's text
// (GBK), as the messaging server and the peer get them; SetReceiveDir takes
// a path of the system.
//
// Events (WM_TRANS_FILE posted to the transfer's window: wParam the event
// text, a std::string whose first two characters are the code, followed by
// the file's name; lParam the TransFile). Each code is raised at most once
// per transfer; its text and the transfer live as long as the manager:
//   11 sender: the receiver is connected; the owner calls StartSendFile
//   12 the bytes started moving
//   13 the file is complete on this side
//   14 receiver: a peer offers a file
//   15 the transfer failed (link lost, refused, nothing came in time)
//   16 sender: the receiver refused the file (a live file: at once, the
//      receiver's refusal comes over the file connection, GrenmoLink::Decline)
//   17 the transfer was stopped on its way, on this side (CancelFile) or by
//      the peer: the side that stops tells the other over the file
//      connection (the sender's stop or the receiver's), and both rows say
//      who stopped it
//   21 receiver: the offer ended before it was taken (withdrawn or timed
//      out); the owner calls ReceSendWithLiveMsg
//   22 an offline file is stored on the server (sender) or fetched from it
//      (receiver)
// Time-outs (platform settings): "grenmo_offer" (default 300 s) bounds how
// long an offer waits to be taken, how long a taken file may take to start
// and how long a live file on its way may go without a byte moving (its
// link kept up: event 15); "grenmo_connect" (default 10 s) bounds a connection attempt.
//
// Threads: every operation may be called on any thread; one lock per
// manager guards the lists (lock_). Events are posted, never sent.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/afx.h"

class ManageTransFile;
class TransForUser;
class GrenmoLink;

namespace grenmo {

constexpr int kEventStartSend = 11;
constexpr int kEventBegin = 12;
constexpr int kEventComplete = 13;
constexpr int kEventOffered = 14;
constexpr int kEventFailed = 15;
constexpr int kEventRefused = 16;
constexpr int kEventStopped = 17;
constexpr int kEventOfferEnded = 21;
constexpr int kEventOffline = 22;

// At most this many files in one offline offer.
constexpr int kMaxOfflineFiles = 64;

// The safe base name of a name from outside, or "" when it is refused:
// the part after the last separator (split by character in the system's
// text: platform::fs::SplitPath), without "." or "..", control bytes, a
// drive letter or more than 200 bytes.
std::string SafeName(const std::string& name);
// A name stem of the server (letters, digits, '_' and '-' only, 1 to 64
// bytes).
bool SafeStem(const std::string& stem);

}  // namespace grenmo

class TransFile {
 public:
  enum class Role { kSendLive, kReceiveLive, kSendOffline, kReceiveOffline };
  enum class State { kWaiting, kOffered, kConnecting, kMoving, kDone, kFailed, kEnded };

  // What a list draws of a transfer.
  struct View {
    std::string name;
    uint64_t size = 0;
    uint64_t done = 0;
    State state = State::kWaiting;
    bool sending = false;
    bool refused = false;  // sender: the receiver refused it
    bool stopped = false;      // stopped on its way (state kEnded)
    bool stoppedByPeer = false;  // ... by the other side
  };

  TransFile(TransForUser* list, Role role);
  ~TransFile();
  TransFile(const TransFile&) = delete;
  TransFile& operator=(const TransFile&) = delete;

  // Names a transfer of an offline pick-up: the file's name in the store
  // and here (the received file keeps the name its sender gave it).
  void InitTransFile(const CString& source, const CString& destination);
  // Sender: the receiver is connected (event 11); the bytes go.
  void StartSendFile();
  // Receiver: the offer ended (event 21); the transfer ends here too.
  void ReceSendWithLiveMsg();
  // The peer key of the transfer's list.
  CString GetDuser() const;

  // Receiver of a live offer: take it (the user's "receive"); false when
  // the offer is no longer open.
  bool AcceptFile();
  // Either side: stop the transfer. A live offer not taken yet is refused;
  // a transfer on its way (connecting or moving) is stopped, and the peer
  // told (event 17 on both sides).
  void CancelFile();

  View Snapshot() const;
  Role GetRole() const { return role_; }
  // Where the received file lies once complete (empty before).
  std::string ReceivedPath() const;

  // True while the transfer draws in a chat window's list; an offline
  // pick-up that the main window creates clears it and names itself as
  // the window its events go to.
  bool m_bByte = true;
  CWnd* m_pWnd = nullptr;

 private:
  friend class TransForUser;
  friend class ManageTransFile;

  std::string EventText(int code) const;

  TransForUser* const list_;
  const Role role_;
  // Guarded by the manager's lock_ unless atomic.
  State state_ = State::kWaiting;
  std::string name_;        // the base name shown and sent
  std::string path_;        // sender: the file; receiver: the file once complete
  std::string source_, destination_;  // an offline pick-up's names
  uint64_t size_ = 0;
  std::atomic<uint64_t> done_{0};
  std::array<std::string, 12> events_;  // texts of codes 11..22, written once
  unsigned raised_ = 0;                 // bits of the codes raised
  DWORD since_ = 0;                     // tick of the last state change (moving: of the last byte)
  std::unique_ptr<GrenmoLink> link_;    // a live transfer's own connection
  std::string saveDir_;                 // receiver: its link's save folder
  enum class Stop { kNone, kHere, kPeer };
  Stop stopped_ = Stop::kNone;
  bool stopTell_ = false;  // stopped here: the peer is to be told
  bool stopTold_ = false;  // ... and was: the link waits for the peer to close
  // A live offer: where the sender waits (this side, when it sends).
  std::string host_;
  int port_ = 0;
  int token_ = 0;
  bool startAsked_ = false;
  bool declining_ = false;  // receiver: refused while offered; the sender is to be told
};

class TransForUser {
 public:
  TransForUser(ManageTransFile* manager, const CString& key);
  ~TransForUser();
  TransForUser(const TransForUser&) = delete;
  TransForUser& operator=(const TransForUser&) = delete;

  // The chat window with this peer shows the live transfers.
  void InitTransLiveFiles(bool show);
  // Sender: the store's answer names the stem and count; the waiting
  // offline files go up.
  void InitAllTransFile(const CString& stem, int count);
  // A new transfer of this list (receiving: true).
  TransFile* CreateTranssFile(bool receiving);

  // Sender side, from a chat window or a test: offer a file now / leave
  // files on the server. False when nothing could be offered.
  TransFile* OfferFile(const std::string& path);
  bool OfferOfflineFiles(const std::vector<std::string>& paths);

  const CString& Key() const { return key_; }
  bool LiveShown() const { return liveShown_.load(); }
  // Every transfer of the list, oldest first.
  std::vector<TransFile*> Files() const;

 private:
  friend class ManageTransFile;
  friend class TransFile;

  // One offline connection of the list (up or down), guarded by lock_.
  struct OfflineSession {
    std::string host;
    int port = 0;
    int token = 0;
    int count = 0;
    std::string stem;
    bool upload = false;
    bool started = false;
    std::vector<TransFile*> files;  // in order
    size_t current = 0;
    bool currentStarted = false;
    std::unique_ptr<GrenmoLink> link;
    std::string saveDir;  // a download's save folder
    DWORD since = 0;
  };

  ManageTransFile* const manager_;
  const CString key_;
  std::atomic<bool> liveShown_{false};
  std::vector<std::unique_ptr<TransFile>> files_;  // guarded by manager's lock_
  std::vector<TransFile*> waitingOffline_;         // guarded by manager's lock_
  OfflineSession pending_;                         // the last answer's session
  std::vector<std::unique_ptr<OfflineSession>> sessions_;  // guarded by manager's lock_
};

class ManageTransFile {
 public:
  // The program's manager (made on first use, lives for the run).
  static ManageTransFile* Instance();

  ManageTransFile();
  ~ManageTransFile();
  ManageTransFile(const ManageTransFile&) = delete;
  ManageTransFile& operator=(const ManageTransFile&) = delete;

  // The window that gets the events and the requests (the main window).
  void SetOwner(CWnd* owner);
  // Ends every transfer and offline session and closes their connections
  // (their threads are joined before this returns); the lists stay. The
  // main window calls it when it goes, so that no connection of the
  // program's manager outlives the program's own teardown.
  void EndAll();
  CWnd* GetOwner() const { return owner_.load(); }
  // The folder received files go to (created when missing).
  void SetReceiveDir(const std::string& dir);
  std::string GetReceiveDir() const;
  // The address peers reach this side's offers at (default 127.0.0.1).
  void SetHost(const std::string& host);

  // Registers what the server answered for a peer (see the top): the
  // peer's list, made when missing; null for an empty key or an answer that
  // cannot be used. `amount` is a live file's size (whole, 64-bit) or an
  // offline answer's count.
  TransForUser* InsertTransForUser(const CString& text, int port, int token, long long amount, const CString& key);
  TransForUser* FindTransForUser(const CString& key) const;
  // The peer's list, made when missing (a chat window offering files);
  // null for a text that is no peer key.
  TransForUser* GetTransForUser(const CString& key);

  // Every list, in key order (for drawing).
  std::vector<TransForUser*> Lists() const;

  // The bodies of WM_LIVE_TRANS_QUERY for the live files this side offers
  // that no receiver has come for yet (each peer's oldest first): an offer sent as the
  // link to the server went may never have reached its receiver, and one
  // that did may have been taken while the two could not reach each other.
  // The owner sends them again once it is signed in again; each offer's
  // wait starts anew.
  std::vector<std::string> WaitingOffers();
  // The offline files this side offers that wait for the store's answer
  // (2319), by peer: his key and how many wait. A request sent as the link
  // to the server went, or its answer, may have been lost with it; the
  // owner asks again once it is signed in again. An answer that comes late
  // besides finds the files gone up with the first (InitAllTransFile), so
  // they go up once.
  std::vector<std::pair<CString, int>> WaitingOfflineFiles() const;

  // The body of WM_LIVE_TRANS_QUERY for an offer: the receiver's account,
  // his id, then the record the receiver's 2481 carries (text, port, size,
  // token), each followed by the field separator.
  static std::string OfferBody(const CString& peerKey, const std::string& host, const std::string& name, int port,
                               uint64_t size, int token);
  // The offer text of WM_SEND_2436: the names joined by ";", the row
  // separator, then a one-record table with the count text.
  static std::string OfflineOfferText(const std::vector<std::string>& names);

 private:
  friend class TransForUser;
  friend class TransFile;
  friend class GrenmoLink;

  void Raise(TransFile* file, int code);  // under lock_
  void SetState(TransFile* file, TransFile::State state);  // under lock_
  // Ends a transfer as stopped (here or by the peer): event 17.
  void EndStopped(TransFile* file, TransFile::Stop by);  // under lock_
  void Wake();
  void Run();
  void Step();  // one round of the worker, under lock_
  // Links that ended and the save folders that go once they are destroyed.
  struct Ended {
    std::vector<std::unique_ptr<GrenmoLink>> links;
    std::vector<std::string> saveDirs;
  };
  void StepLive(TransFile* file, DWORD now, Ended* dead);
  // Offline offers to announce once the lock is let go: peer key, text.
  using Offers = std::vector<std::pair<CString, std::string>>;
  void StepOffline(TransForUser* list, TransForUser::OfflineSession* session, DWORD now,
                   Ended* dead, Offers* offers);
  // `last`: no more files come into the staged file's save folder, which
  // goes too, with whatever the transfer left in it.
  std::string Deliver(const std::string& staged, const std::string& name, bool last);  // under lock_
  std::string StagingDir() const;
  // The staging folder, made when missing; false (said) when something
  // other than a folder stands there, a link among them: it is left alone.
  bool StagingReady() const;  // under lock_
  // A new save folder of a transfer's own inside the staging folder, made;
  // "" when none could be made (no staging folder: nothing is received).
  std::string NewSaveDir(int token);  // under lock_
  static constexpr int kSaveDirAttempts = 16;
  // Destroys the links, then removes the save folders (each only when it
  // is a folder directly inside a staging folder).
  static void Bury(Ended* dead);
  // The folders inside the staging folder that no running connection owns
  // (what a program ended midway left).
  std::vector<std::string> Leftovers() const;  // under lock_

  mutable std::recursive_mutex lock_;
  std::atomic<CWnd*> owner_{nullptr};
  std::string receiveDir_;  // guarded by lock_
  std::string host_ = "127.0.0.1";  // guarded by lock_
  unsigned saveDirs_ = 0;  // save folders made so far; guarded by lock_
  std::map<CString, std::unique_ptr<TransForUser>> lists_;  // guarded by lock_
  // The worker's wake-up (plain primitives: the program's manager is never
  // destroyed, so its worker must not lean on anything torn down at exit).
  std::mutex wakeLock_;
  std::condition_variable wakeCond_;
  bool woken_ = false;  // guarded by wakeLock_
  // Connections the worker took out of the lists and is closing outside
  // lock_: EndAll waits for them, so none outlives it.
  std::mutex buryLock_;
  std::condition_variable buried_;
  int burying_ = 0;  // guarded by buryLock_; counted under lock_ too
  std::atomic<bool> quit_{false};
  std::thread worker_;
};
