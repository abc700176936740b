/*
 * Carries out the client's helper operations on top of the platform's windows, drawing, files and
 * host lookup. Many of them add a Call to one process-wide record that tests read or empty; text
 * helpers such as DeleteZeros and the reply-table readers do not. The record and the list of
 * disabled windows each have their own lock, because the helper objects hold no state. Packet
 * texts are GBK, so the code that looks for separators steps through them character by character,
 * and the two reply-table readers share one walk over the records.
 */
#include "outside/Yarrick/yarrick_manage.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "outside/Nollivar/base64.h"
#include "outside/Yarrick/chat_text.h"
#include "outside/Yarrick/sound_player.h"
#include "outside/Yarrick/yarrick_record.h"
#include "platform/fs/fs.h"
#include "platform/gdi/scoped_select.h"
#include "platform/net/winsock.h"
#include "platform/text/gbk.h"
#include "outside/Corbelin/palette/skin_palette.h"

using skin::default_picture::kBackground;
using skin::default_picture::kFigure;

namespace yarrick {
namespace {

// One lock guards both the calls and the resolver.
struct Record {
  std::mutex lock;
  std::vector<Call> calls;
  HostResolver resolver;
};

Record& TheRecord() {
  static Record* record = new Record();  // lives to the very end of the process
  return *record;
}

// The windows EnableApplication(false) disabled, and how deep the calls nest.
struct DisabledWindows {
  std::mutex lock;
  // The number of EnableApplication(false) calls not yet matched by a true. While it is 0 the
  // window list is empty.
  int depth = 0;
  std::vector<HWND> windows;
};

DisabledWindows& TheDisabledWindows() {
  static DisabledWindows* state = new DisabledWindows();
  return *state;
}

}  // namespace

// Returns a copy and leaves the record as it is; TakeCalls empties it.
std::vector<Call> Calls() {
  std::lock_guard<std::mutex> guard(TheRecord().lock);
  return TheRecord().calls;
}

std::vector<Call> TakeCalls() {
  std::lock_guard<std::mutex> guard(TheRecord().lock);
  std::vector<Call> calls;
  // Swapping under the lock reads and empties the record in one step, so a call recorded by
  // another thread meanwhile is not lost.
  calls.swap(TheRecord().calls);
  return calls;
}

void RecordCall(Call call) {
  std::lock_guard<std::mutex> guard(TheRecord().lock);
  TheRecord().calls.push_back(std::move(call));
}

void SetHostResolver(HostResolver resolver) {
  std::lock_guard<std::mutex> guard(TheRecord().lock);
  TheRecord().resolver = std::move(resolver);
}

namespace {

// Hands out a copy so that the resolver runs without the lock. A resolver that itself records a
// call would otherwise wait on the lock its own thread holds.
HostResolver CurrentResolver() {
  std::lock_guard<std::mutex> guard(TheRecord().lock);
  return TheRecord().resolver;
}

// The system's resolver: the first IPv4 address of the name.
std::string ResolveWithSystem(const std::string& host) {
  // The entry and the text of inet_ntoa live in storage of the library that a later call may
  // overwrite, so both are copied here at once.
  hostent* entry = gethostbyname(host.c_str());
  if (entry == nullptr || entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr) {
    return std::string();
  }
  in_addr address{};
  std::memcpy(&address, entry->h_addr_list[0], sizeof(address));
  return inet_ntoa(address);
}

// ---- separators of packet bodies (GBK: a lead byte and its trail byte are
// one character, so a separator is only found at a character boundary) ----

constexpr char kFieldSep[] = "\xA6\xCC\xA1\xEA";
// Differs from kFieldSep in the last byte alone, and all three marks begin with A6 CC, so a mark
// has to be compared in full.
constexpr char kRowSep[] = "\xA6\xCC\xA1\xE8";
constexpr char kRecordEnd[] = "\xA6\xCC\x3F";

// The parameter is unsigned because a plain char may be signed, and bytes from 0x80 up would then
// compare as negative.
bool IsLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// A lead byte at the very end counts as one byte, so a walk does not step past the end of a
// cut-off text.
int CharLength(const std::string& s, size_t i) {
  return IsLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
}

bool MatchesAt(const std::string& s, size_t i, const char* token) {
  size_t n = std::strlen(token);
  return i + n <= s.size() && s.compare(i, n, token) == 0;
}

// Position of `token` at a character boundary at or after `from`, or npos.
size_t FindAtBoundary(const std::string& s, const char* token, size_t from) {
  // from must itself be a character boundary. In B0 A6 CC A1 EA, starting at 0, the walk stops at
  // 0, 2 and 4, so the mark's bytes at offset 1 are not taken for a separator.
  for (size_t i = from; i < s.size(); i += CharLength(s, i)) {
    if (MatchesAt(s, i, token)) return i;
  }
  return std::string::npos;
}

// ---- Base64 (standard alphabet, padding optional, white space skipped) ----

bool DecodeBase64(const std::string& text, std::string* out) { return CBase64::decode(text, out) && !out->empty(); }

// The default picture: 40 x 40, a light background with a head and shoulders.
HBITMAP MakeDefaultPicture() {
  constexpr int kSize = 40;
  HDC dc = ::CreateCompatibleDC(nullptr);
  HBITMAP bitmap = ::CreateCompatibleBitmap(dc, kSize, kSize);
  {
    // The blocks end the selections before the brush and the DC are deleted, as GDI objects must
    // not be deleted while selected.
    ScopedSelect use_bitmap(dc, bitmap);
    RECT all{0, 0, kSize, kSize};
    HBRUSH background = ::CreateSolidBrush(kBackground);
    ::FillRect(dc, &all, background);
    ::DeleteObject(background);
    HBRUSH figure = ::CreateSolidBrush(kFigure);
    {
      ScopedSelect use_brush(dc, figure);
      // Without a pen the shapes have no outline. The shoulders reach down to 41, past the 40
      // pixels of the picture, so its lower edge cuts them off.
      ScopedSelect no_pen(dc, ::GetStockObject(NULL_PEN));
      ::RoundRect(dc, 13, 6, 28, 21, 15, 15);  // head
      ::RoundRect(dc, 6, 23, 35, 41, 16, 16);  // shoulders
    }
    ::DeleteObject(figure);
  }
  ::DeleteDC(dc);
  // The caller owns the bitmap; LoadLogoBmpFromStr attaches it to a CBitmap.
  return bitmap;
}

}  // namespace
}  // namespace yarrick

using yarrick::Call;
using yarrick::RecordCall;

int CYarrickManage::ShowMessageBox(const CString& text, UINT type, CWnd* owner, bool notice) {
  UINT buttons = notice ? MB_OK : MB_OKCANCEL;
  HWND owner_window = owner != nullptr ? owner->GetSafeHwnd() : nullptr;
  // The low four bits of type are replaced, so a caller cannot choose the buttons there: 16 with a
  // notice stays 0x10, and 0 with a question becomes 1.
  int answer = ::MessageBox(owner_window, text, GBK("提示"), (type & ~0xFu) | buttons);
  RecordCall(Call{"ShowMessageBox", std::string(text.GetString(), text.GetLength()), answer});
  return answer;
}

// An empty last part of the split path means that the folder already ends in a separator, so none
// is added. An empty folder gives a lone backslash.
CString CYarrickManage::GetExeFilePath() {
  CString folder(platform::fs::ProgramFolder());
  // By character: "誠" ends in the byte of '\'.
  if (folder.IsEmpty() || !platform::fs::SplitPath(folder.str()).back().empty()) folder += '\\';
  return folder;
}

CString CYarrickManage::FromWWWGetIp(const CString& host) {
  std::string name(host.GetString(), host.GetLength());
  // Trim: configured names may carry white space.
  size_t first = name.find_first_not_of(" \t\r\n");
  size_t last = name.find_last_not_of(" \t\r\n");
  // A name of nothing but white space becomes empty, skips the lookup and is recorded with result
  // 0.
  name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
  std::string address;
  if (!name.empty()) {
    in_addr parsed{};
    // inet_pton accepts just the full form with four numbers; a short form such as "10.1" is
    // looked up like a name.
    if (inet_pton(AF_INET, name.c_str(), &parsed) == 1) {
      address = name;
    } else if (yarrick::HostResolver resolver = yarrick::CurrentResolver()) {
      address = resolver(name);
    } else {
      address = yarrick::ResolveWithSystem(name);
    }
  }
  RecordCall(Call{"FromWWWGetIp", name, address.empty() ? 0 : 1});
  return CString(address);
}

void CYarrickManage::EnableApplication(bool enable) {
  RecordCall(Call{"EnableApplication", enable ? "1" : "0", 0});
  auto& state = yarrick::TheDisabledWindows();
  std::vector<HWND> to_enable;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    if (!enable) {
      ++state.depth;
      // A nested false scans again, so windows opened since the last one are disabled too. Those
      // already disabled fail the test below and are not listed twice.
      for (HWND hwnd : platform::ui::AllWindows()) {
        bool top_level = (::GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD) == 0;
        if (top_level && ::IsWindowEnabled(hwnd)) {
          ::EnableWindow(hwnd, FALSE);
          state.windows.push_back(hwnd);
        }
      }
      return;
    }
    if (state.depth == 0) return;  // nothing of ours is disabled
    // For false, false, true, true the depth runs 1, 2, 1, 0, and the windows come back at the
    // last step.
    if (--state.depth > 0) return;
    // Empties the shared list under the lock, so that the next run of calls starts afresh.
    to_enable.swap(state.windows);
  }
  for (HWND hwnd : to_enable) {
    // A window may have been destroyed while it was disabled.
    if (::IsWindow(hwnd)) ::EnableWindow(hwnd, TRUE);
  }
}

void CYarrickManage::InidUserSysSet(int power, const std::vector<int>& values,
                                    const std::vector<CString>& texts,
                                    define_by_wmk::SysSetInfo* info) {
  RecordCall(Call{"InidUserSysSet", std::to_string(power), static_cast<int>(values.size())});
  if (info == nullptr) return;
  // Each flag is one bit of power: 9 is 8 + 1, which means sounds on and always on top.
  info->soundsOn = (power & 0x8) != 0;
  info->alwaysOnTop = (power & 0x1) != 0;
  info->flag3 = (power & 0x2) != 0;
  info->flag4 = (power & 0x4) != 0;
  info->setting12 = power;
  // Applies a setting by its number counted from 1, and does nothing when the list is too short
  // for it. Numbers 6, 8 and 10 are not used below.
  auto at = [&values](size_t number, auto apply) {
    if (number >= 1 && number <= values.size()) apply(values[number - 1]);
  };
  at(1, [info](int v) { info->closeChoice = v; });
  at(2, [info](int v) { info->sendKey = v; });
  at(3, [info](int v) { info->setting8 = v; });
  at(4, [info](int v) { info->setting9 = v; });
  at(5, [info](int v) { info->flag2 = v != 0; });
  at(7, [info](int v) { info->setting10 = v; });
  at(9, [info](int v) { info->autoLogin = v; });
  at(11, [info](int v) { info->setting11 = v; });
  at(12, [info](int v) { info->setting14 = v; });
  at(13, [info](int v) { info->showClosePrompt = v; });
  if (texts.size() > 0) info->busyReply = texts[0];
  if (texts.size() > 1) info->awayReply = texts[1];
}

BOOL CYarrickManage::LoadLogoBmpFromStr(CBitmap& bitmap, const CString& text, bool defaultOnError) {
  RecordCall(Call{"LoadLogoBmpFromStr", std::to_string(text.GetLength()), 0});
  HBITMAP picture = nullptr;
  std::string bytes;
  if (!text.IsEmpty() &&
      yarrick::DecodeBase64(std::string(text.GetString(), text.GetLength()), &bytes)) {
    picture = platform::gdi::LoadBitmapFromMemory(bytes.data(), bytes.size());
  }
  if (picture == nullptr) {
    // The empty text means that no picture is stored, so it goes on to the default picture even
    // when defaultOnError is false.
    if (!text.IsEmpty() && !defaultOnError) return FALSE;
    picture = yarrick::MakeDefaultPicture();
    if (picture == nullptr) return FALSE;
  }
  // The old picture is given up only now that a new one is at hand, so the failures above leave
  // bitmap unchanged.
  bitmap.DeleteObject();
  return bitmap.Attach(picture);
}

void CYarrickManage::ResolveChatMsg(const CString& text, define_by_wmk::ChatMsg& msg) {
  RecordCall(Call{"ResolveChatMsg", std::to_string(text.GetLength()), 0});
  yarrick::ParseChatMsgText(text, msg);
}

BOOL CYarrickManage::PlayLocalSound(const CString& path) {
  BOOL exists = !path.IsEmpty() && ::PathFileExists(path);
  RecordCall(Call{"PlayLocalSound", std::string(path.GetString(), path.GetLength()), exists});
  // Heard where the machine has a sound system; recorded in any case.
  if (exists) yarrick::PlaySoundFile(platform::fs::ToNative(path.str()));
  // Tells whether the file exists; whether a player could be started is not passed on.
  return exists;
}

BOOL CYarrickManage::ChangeBitmapToGray(CBitmap& bitmap) {
  RecordCall(Call{"ChangeBitmapToGray", std::string(), 0});
  BITMAP info{};
  if (bitmap.GetSafeHandle() == nullptr || bitmap.GetBitmap(&info) == 0) return FALSE;
  HDC dc = ::CreateCompatibleDC(nullptr);
  // A bitmap can be selected into one DC at a time, so this fails while another DC holds it.
  HGDIOBJ old = ::SelectObject(dc, bitmap.GetSafeHandle());
  if (old == nullptr) {  // selected elsewhere
    ::DeleteDC(dc);
    return FALSE;
  }
  for (int y = 0; y < info.bmHeight; ++y) {
    for (int x = 0; x < info.bmWidth; ++x) {
      COLORREF c = ::GetPixel(dc, x, y);
      // The weights add up to 100, so white stays 255 and the result fits a byte. The division
      // rounds down.
      int grey = (GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11) / 100;
      ::SetPixel(dc, x, y, RGB(grey, grey, grey));
    }
  }
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
  return TRUE;
}

CString CYarrickManage::DeleteZeros(const CString& text) {
  CString trimmed = text;
  trimmed.Trim();
  std::string s(trimmed.GetString(), trimmed.GetLength());
  std::string sign;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    // A minus is kept for later and a plus is dropped: "+5" gives "5".
    if (s[0] == '-') sign = "-";
    s.erase(0, 1);
  }
  size_t first = s.find_first_not_of('0');
  // No digit other than zero is left: "-000" gives "0" without its sign, and a lone "-" gives the
  // empty text.
  if (first == std::string::npos) {
    s = s.empty() ? s : "0";
    sign.clear();
  } else {
    s.erase(0, first);
  }
  return CString(sign + s);
}

CString CYarrickManage::ReplaceSeparateSign(const CString& text, const CString& sign) {
  std::string s(text.GetString(), text.GetLength());
  std::string out;
  out.reserve(s.size());
  std::string drop(sign.GetString(), sign.GetLength());
  for (size_t i = 0; i < s.size();) {
    if (yarrick::MatchesAt(s, i, yarrick::kFieldSep) || yarrick::MatchesAt(s, i, yarrick::kRowSep)) {
      // Both separators are four bytes long; the record end below is three.
      i += 4;
      continue;
    }
    if (yarrick::MatchesAt(s, i, yarrick::kRecordEnd)) {
      i += 3;
      continue;
    }
    // An empty sign would match at each position without moving i, and the loop would not end.
    if (!drop.empty() && s.compare(i, drop.size(), drop) == 0) {
      i += drop.size();
      continue;
    }
    // Copies whole characters, so the next comparison starts at a character and not at a trail
    // byte.
    int n = yarrick::CharLength(s, i);
    out.append(s, i, n);
    i += n;
  }
  return CString(out);
}

BOOL CYarrickManage::ChangeBinaryToIcon(int length, const BYTE* bytes, const CString& path) {
  RecordCall(Call{"ChangeBinaryToIcon", std::string(path.GetString(), path.GetLength()), length});
  if (bytes == nullptr || length <= 0 || path.IsEmpty()) return FALSE;
  std::string native = platform::fs::ToNative(std::string(path.GetString(), path.GetLength()));
  // The pointer closes the file on each way out.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(native.c_str(), "wb"), &std::fclose);
  if (!file) return FALSE;
  size_t written = std::fwrite(bytes, 1, static_cast<size_t>(length), file.get());
  // fwrite may leave bytes in the buffer, so a full disk can show up only at the flush.
  return written == static_cast<size_t>(length) && std::fflush(file.get()) == 0;
}

namespace {

// Where the records of a reply table start: after "nCount=<n>|", or at the
// start of a text that is its records alone ("Ret1=..."). npos for neither.
size_t FirstRecord(const std::string& s) {
  if (s.compare(0, 7, "nCount=") == 0) {
    // The number before the bar is not read; a table without a bar has no records.
    const size_t bar = s.find('|');
    return bar == std::string::npos ? std::string::npos : bar + 1;
  }
  return s.compare(0, 5, "Ret1=") == 0 ? 0 : std::string::npos;
}

// Walks the records "Ret1=", "Ret2=", ... in order from `pos`; calls
// visit(number, value) for each until it returns false. Returns the number of
// records walked.
template <class Visit>
int WalkRecords(const std::string& s, size_t pos, Visit visit) {
  int record = 1;
  for (; pos < s.size(); ++record) {
    const std::string head = "Ret" + std::to_string(record) + "=";
    // The numbers must follow without a gap: after "Ret1=" a "Ret3=" ends the walk, and so does
    // any other text.
    if (s.compare(pos, head.size(), head) != 0) break;
    const size_t start = pos + head.size();
    const size_t end = yarrick::FindAtBoundary(s, yarrick::kRecordEnd, start);
    // Without an end mark the value runs to the end of the text, and this is the last record. A
    // visitor that stops the walk still has its record counted.
    if (!visit(record, s.substr(start, end == std::string::npos ? std::string::npos : end - start))) return record;
    if (end == std::string::npos) return record;
    pos = end + std::strlen(yarrick::kRecordEnd);
  }
  // record is already the number of the next one: after two complete records it is 3, so 2 is
  // returned.
  return record - 1;
}

}  // namespace

int CYarrickManage::GetResultSum(const CString& text) {
  // The records the text holds, one after another; the count a table
  // claims is not trusted.
  const std::string s(text.GetString(), text.GetLength());
  const size_t first = FirstRecord(s);
  // The visitor does not stop the walk, so the result is the number of records in the text.
  return first == std::string::npos ? 0 : WalkRecords(s, first, [](int, const std::string&) { return true; });
}

CString CYarrickManage::DecStringRow(const CString& text, int index) {
  std::string s(text.GetString(), text.GetLength());
  if (index < 1) return CString();
  const size_t first = FirstRecord(s);
  if (first == std::string::npos) return CString();
  CString found;
  // Passes over the records before index, keeps the value of the matching one and stops there.
  // When the walk ends sooner, found stays empty.
  WalkRecords(s, first, [&](int record, const std::string& value) {
    if (record != index) return true;
    found = CString(value);
    return false;
  });
  return found;
}
