// CYarrickManage: the client's helper for message boxes, paths, server
// addresses, pictures, sounds, chat texts and settings.
//
// Callers make a short-lived object (or use the one global instance) and
// call one operation. The object keeps no state of its own; what must
// outlive a call (the windows that EnableApplication disabled) is kept
// process-wide.
//
// Everything a person would see or hear goes through the platform: message
// boxes through MessageBox (answered by the platform's message-box
// answerer in tests and headless runs); sounds are recorded, not played.
// Every call is recorded for tests (yarrick_record.h).
#pragma once

#include <vector>

#include "platform/afx.h"
#include "protocol/shared_records.h"

class CYarrickManage {
 public:
  CYarrickManage() = default;
  ~CYarrickManage() = default;
  CYarrickManage(const CYarrickManage&) = delete;
  CYarrickManage& operator=(const CYarrickManage&) = delete;

  // A modal message box with `text`; returns the button pressed. A notice
  // (notice = true) offers OK; a question (notice = false) offers OK and
  // Cancel, so 2 (IDCANCEL) means the user declined. `type` adds the icon
  // bits (16: the error icon). No owner: null.
  int ShowMessageBox(const CString& text, UINT type, CWnd* owner, bool notice);

  // The program's folder, ending in a backslash.
  CString GetExeFilePath();

  // The dotted address a link connects to for a configured server name or
  // address: a dotted address stays as it is, a name is looked up. The
  // empty text when the name cannot be resolved.
  CString FromWWWGetIp(const CString& host);

  // false: every top-level window of the process is disabled, so the user
  // cannot act on the client's windows while a request waits; true: the
  // windows disabled that way are enabled again. Calls nest: the windows
  // come back with the last true of a run of falses.
  void EnableApplication(bool enable);

  // Fills the settings record from the stored values:
  //  power   the user setting value (bits: 0x8 sounds on, 0x1 always on top,
  //          0x2 flag 3, 0x4 flag 4); also kept as setting 12.
  //  values  the numbered settings 1 to 13 in order (index = number - 1):
  //          1 close choice, 2 send key, 3 -> setting 8 (idle time),
  //          4 -> setting 9 (idle state), 5 -> flag 2 (away reply on),
  //          7 -> setting 10 (theme), 9 automatic login, 11 -> setting 11
  //          (notice display time), 12 -> setting 14 (hide on capture),
  //          13 show close prompt. A value that is missing keeps the field.
  //  texts   the automatic replies in id order: busy reply, away reply.
  void InidUserSysSet(int power, const std::vector<int>& values, const std::vector<CString>& texts,
                      define_by_wmk::SysSetInfo* info);

  // Loads a user's picture from its stored text (Base64 of a BMP or PNG
  // file) into `bitmap`. The empty text gives the default picture; a text
  // that is no picture gives the default picture when defaultOnError, else
  // leaves the bitmap as it was and returns FALSE.
  BOOL LoadLogoBmpFromStr(CBitmap& bitmap, const CString& text, bool defaultOnError);

  // Fills the font, time and message of `msg` from a received chat text
  // (layout in chat_text.h); the other fields are the receiver's.
  void ResolveChatMsg(const CString& text, define_by_wmk::ChatMsg& msg);

  // Plays a sound file: recorded, and heard when the machine has a sound
  // system (sound_player.h); TRUE when the file exists.
  BOOL PlayLocalSound(const CString& path);

  // Replaces every pixel of the bitmap by its grey value.
  BOOL ChangeBitmapToGray(CBitmap& bitmap);

  // An id text without its leading zeros ("007" -> "7", "000" -> "0"),
  // sign kept; surrounding white space removed.
  CString DeleteZeros(const CString& text);

  // The text without the separator signs of packet bodies (field and row
  // separators, record ends) and without `sign`.
  CString ReplaceSeparateSign(const CString& text, const CString& sign);

  // Writes `length` bytes to the file at `path` (replacing it). FALSE when
  // the bytes are missing or the file cannot be written.
  BOOL ChangeBinaryToIcon(int length, const BYTE* bytes, const CString& path);

  // Reply-table texts ("nCount=<n>|Ret1=...<end>Ret2=...<end>", or the
  // records alone, "Ret1=...<end>Ret2=..."): the record count (how many
  // records follow one another in the text, whatever count it claims; 0
  // when it has none), and the text of record `index` (1-based; empty when
  // there is none).
  int GetResultSum(const CString& text);
  CString DecStringRow(const CString& text, int index);
};
