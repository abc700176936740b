// While a meeting or multi-party call runs, the media component and the
// chat windows ask the main window to relay speaking and sound control and
// the meeting chat to the server, to open or move media surfaces and to
// record; the relayed codes of the other participants go back to the
// component. Each handler converts its arguments, makes one call or sends
// one packet, and returns.
//
// Relays (no receiver; the text unchanged, the component's own):
//   WM_MEETING_SAY_CTRL0 / 1            2511 / 2512
//   WM_MEETING_SAY_MODE  flag nonzero   2514, else 2513
//   WM_MEETING_SOUND_CTRL mode 1        2516, else 2515
// and back: 2511/2512 say control 0/1, 2513/2514 say mode 0/1, 2515 sound
// 2, 2516 sound 1, 2318 meeting chat. The controls come to the component
// only from the host of the meeting their first field names (the
// dispatcher asks FromMeetingHost); the component takes a chat line only
// for the meeting that runs, from one who is in it.
//
// Meeting chat record (2318), little-endian:
//   0      4  int32 atoi(text1)
//   4     60  the character-format block, unchanged
//   64     4  L: length of text3 "<T>" text4, plus 1
//   68     L  that text and a zero byte
//   68+L   4  int32 atoi(text2)
//   72+L M+1  text5 and a zero byte
//
// Recording: mode other than 1 starts (atoi of the text); mode 1 stops
// with fields 1 to 4 of the text (name = field 1 then field 2, number =
// field 3) and writes one chat-log row of kind "70" (content field 2 [F]
// field 4 [F] time [F] field 1 [F]); a failed stop shows a message box and
// writes nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <memory>
#include <string>

#include "client/main_window/main_wnd.h"
#include "client/main_window/own_packets.h"
#include "client/events/media_fields.h"
#include "protocol/command_codes.h"
#include "client/session/client_globals.h"
#include "outside/Yarrick/yarrick_manage.h"
#include "platform/text/gbk.h"

using media_fields::Fields;
using namespace protocol;

namespace {

const CString* TextObject(WPARAM wParam) { return reinterpret_cast<const CString*>(wParam); }

void PutInt32(std::string& out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((bits >> shift) & 0xFF));
}

// The bytes of a meeting chat record (layout above).
std::string EncodeMeetingChat(const MeetingChatSendRecord& record) {
  const CString joined = record.text3 + "<T>" + record.text4;
  std::string bytes;
  PutInt32(bytes, std::atoi(record.text1.GetString()));
  bytes.append(reinterpret_cast<const char*>(record.format.data()), record.format.size());
  PutInt32(bytes, joined.GetLength() + 1);
  bytes.append(joined.GetString(), static_cast<size_t>(joined.GetLength()));
  bytes.push_back('\0');
  PutInt32(bytes, std::atoi(record.text2.GetString()));
  bytes.append(record.text5.GetString(), static_cast<size_t>(record.text5.GetLength()));
  bytes.push_back('\0');
  return bytes;
}

}  // namespace

// ---- window messages (user-interface thread) ----------------------------------------

LRESULT CMainWnd::OnCloseMeetingPanel(WPARAM, LPARAM) { return g_MediaUI.CloseVideoMeetingPanel(this); }

LRESULT CMainWnd::OnMeetingAddMemberUi(WPARAM wParam, LPARAM) {
  const char* chars = reinterpret_cast<const char*>(wParam);
  g_MediaUI.AddNewAddMediaMeetingManInterface(chars != nullptr ? CString(chars) : CString());
  return 0;
}

LRESULT CMainWnd::OnSendMeetingChat(WPARAM wParam, LPARAM) {
  const auto* record = reinterpret_cast<const MeetingChatSendRecord*>(wParam);
  if (m_pMainClient == nullptr || record == nullptr) return -1;
  const std::string bytes = EncodeMeetingChat(*record);
  // A line the link does not take stays with the panel, which says so.
  if (!own_packets::Send(m_pMainClient, MSG_USER_MEETINGCHAT, bytes.data(), static_cast<int>(bytes.size())))
    return -1;
  return 0;
}

LRESULT CMainWnd::OnMultiVideoStart(WPARAM wParam, LPARAM lParam) {
  const auto* rows = reinterpret_cast<const MediaRowDataList*>(wParam);
  const auto* pointers = reinterpret_cast<const std::list<void*>*>(lParam);
  if (rows == nullptr || rows->empty() || pointers == nullptr || pointers->size() < 3) return -1;
  auto it = pointers->begin();
  const auto* rect = static_cast<const CRect*>(*it++);
  auto* window = static_cast<CWnd*>(*it++);
  const auto* text = static_cast<const CString*>(*it);
  g_MediaUI.Media_MulitiVideoInterFace(*rows, this, rect != nullptr ? *rect : CRect(), window,
                                       text != nullptr ? *text : CString(), &g_UserDb);
  return 0;
}

LRESULT CMainWnd::OnMultiVoiceAnswer(WPARAM wParam, LPARAM lParam) {
  const char* chars = reinterpret_cast<const char*>(wParam);
  if (chars == nullptr) return 0;
  const CString text(chars);
  g_MediaUI.Medai_ReceiveAgreeOrRejcetMulitiSoundInterface(Fields(text).Int(1), text,
                                                           reinterpret_cast<CWnd*>(lParam), this);
  return 0;
}

LRESULT CMainWnd::OnMultiPanelMove(WPARAM wParam, LPARAM) {
  const char* chars = reinterpret_cast<const char*>(wParam);
  if (chars == nullptr) return 0;
  const Fields in{CString(chars)};
  // The panel's window is not known to the main window.
  g_MediaUI.Media_MoveMutilPanelPos(media_fields::RectOf(in[1], in[2], in[3], in[4]), nullptr);
  return 0;
}

LRESULT CMainWnd::OnMultiVoiceUserOffline(WPARAM wParam, LPARAM lParam) {
  const auto* texts = reinterpret_cast<const MediaTexts*>(wParam);
  if (texts == nullptr || texts->size() < 2) return 0;
  g_MediaUI.Media_UserNotOnlineExitMulitSound(reinterpret_cast<CWnd*>(lParam), this, *std::next(texts->begin()),
                                              texts->front());
  return 0;
}

LRESULT CMainWnd::OnSendMeetingSayMode(WPARAM wParam, LPARAM lParam) {
  const auto* flag = reinterpret_cast<const unsigned char*>(wParam);
  const CString* text = TextObject(static_cast<WPARAM>(lParam));
  if (flag == nullptr || text == nullptr) return 0;
  m_Media.Send(*flag != 0 ? MSG_USER_MEETINGSAYMODE1 : MSG_USER_MEETINGSAYMODE0, *text);
  return 0;
}

LRESULT CMainWnd::OnSendMeetingSayCtrl0(WPARAM wParam, LPARAM) {
  if (const CString* text = TextObject(wParam)) m_Media.Send(MSG_USER_MEETINGSAYCTRL0, *text);
  return 0;
}

LRESULT CMainWnd::OnSendMeetingSayCtrl1(WPARAM wParam, LPARAM) {
  if (const CString* text = TextObject(wParam)) m_Media.Send(MSG_USER_MEETINGSAYCTRL1, *text);
  return 0;
}

LRESULT CMainWnd::OnSendMeetingSoundCtrl(WPARAM wParam, LPARAM lParam) {
  const CString* text = TextObject(wParam);
  const auto* mode = reinterpret_cast<const int*>(lParam);
  if (text == nullptr || mode == nullptr) return 0;
  m_Media.Send(*mode == 1 ? MSG_USER_MEETINGSOUND1 : MSG_USER_MEETINGSOUND2, *text);
  return 0;
}

LRESULT CMainWnd::OnMediaRecord(WPARAM wParam, LPARAM lParam) {
  const CString* text = TextObject(wParam);
  if (text == nullptr) return 0;
  if (static_cast<int>(lParam) != 1) {
    g_MediaUI.Media_StartRecord(std::atoi(text->GetString()));
    return 0;
  }
  const Fields in(*text);
  if (g_MediaUI.Media_StopRecord(in[1] + in[2], in.Int(3)) != 0) {
    g_YarrickMgr.ShowMessageBox(GBK("音视频录制失败,请检查视频设备是否损坏!"), 0, this, true);
    return 0;
  }
  const CString now = ChatLog::Now();
  const CString sep = kFieldSeparator;
  std::vector<CString> row = {g_SelfInfo.account, media_fields::Number(g_SelfInfo.userId), g_SelfInfo.account,
                              media_fields::Number(g_SelfInfo.userId), CString(), now,
                              in[2] + sep + in[4] + sep + now + sep + in[1] + sep, "70", "0"};
  ManageDb db(g_UserDb);
  db.ExeOrders(SO_WriteChatMsg, &row);
  return 0;
}

// ---- relayed codes of the other participants (receive-dispatch thread) -------------

bool CMainWnd::FromMeetingHost(CString& body, CString& account, __int64& id) {
  const CString key = Fields(body)[1];
  const std::string sender = media_fields::PersonKey(account, id);
  if (m_Media.Book().IsHost(key.str(), sender)) return true;
  std::fprintf(stderr, "meeting control of %s from %s, who does not host it; ignored\n", key.GetString(),
               sender.c_str());
  return false;
}

void CMainWnd::OnMeetingSayCtrl0(CString& body) { g_MediaUI.Media_VideoMeetingSayCtrl(body, 0); }
void CMainWnd::OnMeetingSayCtrl1(CString& body) { g_MediaUI.Media_VideoMeetingSayCtrl(body, 1); }
void CMainWnd::OnMeetingSayMode(CString& body, int mode) { g_MediaUI.Media_ChangeSayMode(body, mode); }
void CMainWnd::OnMeetingSoundCtrl(CString& body, int ctrl) { g_MediaUI.Media_OpenStopSoudnCtrl(body, ctrl); }
void CMainWnd::OnMeetingChatMsg(CString& account, __int64& id, const char* raw, int length) {
  // The sender as the local store keeps him (his whole id), under whose
  // name the component shows the line.
  g_MediaUI.Media_ReceiveMediaMeetingChatMsg(account, ResolveUserId(account, id), raw, length);
}
