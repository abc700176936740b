// UpdateChecker: asks the update server whether a newer version exists and
// acts on the answer (start the updater, ask the user first, or go on).
//
// The checker has its own link and a receiver thread of its own that takes
// the link's thread messages: an answer to the update question (2424) is
// parsed and signals the reply event; the loss of the link also ends the
// wait, as no answer. Packets of other codes are dropped.
//
// The answer to 2424 is two parts joined by the row separator: a reply
// table T1, then a text T2 whose record 1 holds the download server's
// address and port (each followed by the field separator). T1 with one
// record means "update now" with the updater values in fields 1-3 of
// record 1; with two records the decision is field 2 of record 1 ("0"
// update now, "1" ask the user, other go on) and the updater values are
// fields 1-3 of record 2. Any other count, like no answer at all, means
// the update server could not be used.
#pragma once

#include <atomic>
#include <memory>

#include "client/session/server_link.h"
#include "platform/afx.h"

class UpdateChecker {
 public:
  // Results of Run.
  static constexpr int kUpdaterPath = 0;  // the updater was started, or the start-up ends
  static constexpr int kNoServer = 2;     // no update server configured
  static constexpr int kNoAnswer = 3;     // no connection, or no usable answer in time
  static constexpr int kGoOn = 4;         // no update, or the user declined

  UpdateChecker();
  ~UpdateChecker();
  UpdateChecker(const UpdateChecker&) = delete;
  UpdateChecker& operator=(const UpdateChecker&) = delete;

  void SetSplashWnd(CWnd* splash) { m_pSplash = splash; }

  int Run();
  int LoadConfig();
  int SendCheck();
  void ParseReply(const CString& text);
  int Decide();
  int StartUpdater();
  void StoreServerInfo();

  // What the answer said (read after the wait).
  const CString& GetDecision() const { return m_strDecision; }
  const CString& GetUpdaterCommand() const { return m_strUpdaterCmd; }
  bool HasAnswer() const { return m_bAnswer.load(); }
  // The updater's process id, -1 when none was started.
  int GetUpdaterPid() const { return m_nUpdaterPid; }

  // True for a version text the updater may be started with: 1 to 32
  // characters, digits and dots, beginning with a digit.
  static bool IsVersionText(const CString& text);
  // The updater program of the program folder.
  static CString UpdaterPath();

 private:
  class Receiver;
  void OnPacket(UINT code, WPARAM packet);

  // Configuration: installed version, update server address and port text.
  CString m_strVersion;
  CString m_strHost;
  CString m_strPort;
  std::unique_ptr<Receiver> m_pReceiver;
  std::unique_ptr<IServerLink> m_pLink;
  HANDLE m_hReply = nullptr;  // auto-reset
  // Updater values: command line, second value, package size.
  CString m_strUpdaterCmd;
  CString m_strSecond;
  CString m_strPackageSize;
  bool m_bUpdaterValues = false;
  // Download server values: address and port.
  CString m_strDownHost;
  CString m_strDownPort;
  bool m_bDownloadValues = false;
  CString m_strDecision;
  std::atomic<bool> m_bAnswer{false};
  CWnd* m_pSplash = nullptr;
  int m_nUpdaterPid = -1;
};
