// DemoChat: what a demo client does in a chat run, read from the settings
// once its sign-in's data has loaded:
//
//   demo_chat_peer        the person to chat with, account "?" id
//                         (e.g. "80001#1000?1004"); no chat run without it
//   demo_chat_texts       texts to send him, separated by "|" (UTF-8)
//   demo_chat_picture     a picture file to send him after the texts
//   demo_chat_group       a group key, number "?" kind, and
//   demo_chat_group_text  a text to send to that group
//   demo_chat_send_after  how many messages to receive before sending
//                         (default 0: send at once)
//   demo_chat_expect      how many messages to receive before the report
//   demo_chat_wait        time-out in ms for the messages (default 30000)
//   demo_chat_call        "voice" or "video": once the texts are out, call
//                         the peer, talk demo_chat_call_ms (default 1000)
//                         and hang up
//   demo_chat_answer      "1": accept the peer's call
//   demo_chat_file        a file to send the peer once the call is over
//   demo_chat_take_files  "1": take the files the peer offers
//   demo_chat_expect_call "1": a call with the peer must have run and ended
//   demo_chat_expect_file "1": a file from the peer must have come
//
// It opens the peer's chat window (through his notice when messages are
// already waiting, as a click on it would), types and sends through the
// chat windows as a person would, clicks the chat window's and the call
// surface's buttons for calls and files, counts the messages that arrive
// (new rows from the peer in the chat log), and then reports the chat log
// rows of the run, the calls and the files, and the chat windows' pictures.
#pragma once

#include <string>
#include <vector>

#include "platform/afx.h"

class CMainWnd;

class DemoChat {
 public:
  // The run's settings; Enabled() is false without a peer.
  DemoChat();
  bool Enabled() const { return !m_PeerAccount.IsEmpty(); }

  // Once loaded: notes where the chat log stands and opens the windows.
  void Start(CMainWnd& wnd);
  // Each tick: sends when its turn came; true once the run is over (all
  // messages expected have come, or the time-out passed).
  bool Tick(CMainWnd& wnd);

  // The chat log rows written since Start (UTF-8 lines) and the chat
  // windows to be saved as pictures (name, window).
  std::vector<std::string> LogLines() const;
  // The calls and files of the run with the peer (UTF-8 lines).
  std::vector<std::string> MediaLines() const;
  std::vector<std::pair<std::string, HWND>> Windows() const;
  bool TimedOut() const { return m_bTimedOut; }

 private:
  int Received() const;
  void Send(CMainWnd& wnd);
  // One step of the call and the file; true once their part is over.
  bool MediaStep();

  CString m_PeerAccount;
  CString m_PeerId;
  std::vector<CString> m_Texts;  // GBK
  std::string m_Picture;
  CString m_GroupNumber;
  CString m_GroupKind;
  CString m_GroupText;  // GBK
  int m_nSendAfter = 0;
  int m_nExpect = 0;
  DWORD m_dwWaitMs = 30000;

  long long m_nFirstRow = 0;  // the chat log's last row id at Start
  DWORD m_dwStarted = 0;
  DWORD m_dwSentAt = 0;
  bool m_bSent = false;
  bool m_bTimedOut = false;

  // Calls and files.
  enum class CallStep { kNone, kRinging, kTalking, kDone };
  CString m_CallKind;  // "voice", "video" or empty
  DWORD m_dwCallMs = 1000;
  bool m_bAnswer = false;
  std::string m_File;
  bool m_bTakeFiles = false;
  bool m_bExpectCall = false;
  bool m_bExpectFile = false;
  CallStep m_CallStep = CallStep::kNone;
  DWORD m_dwCallStepAt = 0;
  bool m_bFileSent = false;
  bool m_bCallSeen = false;  // a call with the peer ran here
  std::vector<std::string> m_CallLines;
};
