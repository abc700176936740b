// Sending chat messages: the texts and pictures the chat windows hand the
// main window, packed and sent on the links, with their chat-log rows and
// the recent-contacts update; and a text the server sends back, which is
// taken back from the log and told in its window.
//
// Wire formats (texts GBK without a terminating zero; integers
// little-endian; FS the field separator, RE the record end):
//   14 / 2414 (main)  60-byte font block; time; "<T>"; text
//                     receiver: the peer's account and number
//   2348 (main)       group number; FS; group kind; FS; 60-byte font block;
//                     i32 L; L bytes of time "<T>" text; i32 member count;
//                     member list (account "?" id FS, every member but the
//                     user); no receiver
//   2057 (second)     file name; FS; the file's bytes; receiver: the peer
//   2061 (second)     group number; RE; group kind; RE; member list; RE;
//                     file name; RE; the file's bytes; no receiver
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/main_window/chat_files.h"
#include "client/main_window/chat_font.h"
#include "client/main_window/main_wnd.h"
#include "client/main_window/own_packets.h"
#include "client/session/server_link.h"
#include "protocol/command_codes.h"
#include "protocol/user_id.h"
#include "client/session/client_globals.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "outside/Yarrick/chat_text.h"
#include "outside/Yarrick/yarrick_manage.h"
#include "platform/fs/fs.h"

using namespace protocol;

namespace {

constexpr char kTimeMark[] = "<T>";

void AppendInt32(std::string& out, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void AppendFont(std::string& out, const CHARFORMATA& font) { out += yarrick::EncodeFontBlock(font); }

// A key's two parts, before and after its first "?".
std::pair<CString, CString> SplitKey(const CString& key) {
  const int mark = key.Find('?');
  if (mark < 0) return {key, CString()};
  return {key.Left(mark), key.Mid(mark + 1)};
}


// The pictures of one person or group: the first path is the key; the
// chat window gets the stored copies back in `paths`. Each picture goes by
// its content name: the sender's copy lies under it, and the packet and the
// text that shows the picture name it, so a receiver that had another
// picture of the same file name keeps both apart. What the second link sends
// is kept until it is taken (SendKeptPicture).
std::vector<PictureOutbox::Picture> PicturesToSend(CMainWnd& wnd, std::vector<CString>* paths,
                                                   std::vector<CString>* names, bool group) {
  std::vector<PictureOutbox::Picture> pictures;
  if (paths == nullptr || names == nullptr || paths->empty()) return pictures;
  const CString key = paths->front();
  const auto [first, second] = SplitKey(key);
  CString members;
  if (group) wnd.GetGroupMemberList(first, second, members);
  std::vector<CString> copies;
  for (size_t i = 1; i < paths->size() && i - 1 < names->size(); ++i) {
    std::string bytes;
    if (!chat_files::ReadPicture((*paths)[i], &bytes)) continue;
    const CString name = chat_files::PictureNameFor((*names)[i - 1], bytes);
    if (name.IsEmpty()) continue;
    // A file of that name that holds other bytes stays; this one then
    // takes a fresh name, and that name goes out.
    CString stored;
    if (!chat_files::SavePicture(name, bytes, &stored)) continue;
    PictureOutbox::Picture picture;
    picture.peer = key;
    picture.copy = chat_files::MessageImageFolder() + "\\" + stored;
    copies.push_back(picture.copy);
    if (group) {
      picture.code = MSG_USER_GROUPIMAGE;
      picture.head = first.str() + kRecordEnd + second.str() + kRecordEnd + members.str() + kRecordEnd +
                     stored.str() + kRecordEnd;
    } else {
      picture.code = MSG_USER_PERSONIMAGE;
      picture.head = stored.str() + kFieldSeparator;
      picture.receiverAccount = first;
      picture.receiverId = user_id::ToHeader(user_id::FromText(second));
    }
    pictures.push_back(std::move(picture));
  }
  // The chat window shows the copies.
  *paths = std::move(copies);
  return pictures;
}

}  // namespace

// ---- texts -----------------------------------------------------------------

LRESULT CMainWnd::OnSendChatText(WPARAM wParam, LPARAM lParam) {
  auto* msg = reinterpret_cast<define_by_wmk::ChatMsg*>(wParam);
  auto* key = reinterpret_cast<CString*>(lParam);
  if (m_pMainClient == nullptr || msg == nullptr || key == nullptr) return -1;
  // The person chat's flag character: "0" typed by the user ("1" marks an
  // automatic reply, which puts its own in front).
  if (msg->kind == "2") msg->message = "0" + msg->message;
  // A text the link does not take is neither shown nor kept as sent: the
  // chat window keeps it in its edit field and says it was not sent.
  if (!SendChatText(*msg, *key)) {
    if (msg->kind == "2") msg->message = msg->message.Mid(1);
    return -1;
  }
  AddRecentPerson(*key);
  return 0;
}

bool CMainWnd::SendChatText(define_by_wmk::ChatMsg& msg, const CString& key) {
  const auto [account, number] = SplitKey(key);
  const LONGLONG peer = user_id::FromText(number);
  std::string body;
  AppendFont(body, msg.font);
  body += msg.time.str() + kTimeMark + msg.message.str();
  const WORD code = msg.kind == "68" ? MSG_USER_TRADECHATMSG : MSG_USER_CHATMSG;
  const bool sent = SendKeptText(code, body, account, user_id::ToHeader(peer));
  // Only a text the link took is filed as sent (an automatic reply too).
  if (!sent) return false;
  // The row holds the text without its flag character.
  if (msg.kind == "2" || msg.kind == "68") msg.message = msg.message.Mid(1);
  msg.senderAccount = account;
  msg.senderId = user_id::UserIdText(peer);
  StorePersonMessage(msg, 0, 1);
  return sent;
}

// A person or trade text the server sent back, as it came, for nobody can
// receive it (receive-dispatch thread). Its row is taken back from the log,
// and the window that sent it says so: the person's window, or the
// company's, which the trade number in front of the text names.
void CMainWnd::OnChatTextReturned(WORD code, CString& receiverAccount, __int64& receiverId, const char* raw,
                                  int length) {
  const CString text = raw != nullptr && length > 0 ? CString(raw, length) : CString();
  if (text.GetLength() < yarrick::kFontBlockSize ||
      text.str().find(kTimeMark, static_cast<size_t>(yarrick::kFontBlockSize)) == std::string::npos) {
    return;
  }
  define_by_wmk::ChatMsg msg;
  CYarrickManage().ResolveChatMsg(text, msg);
  const bool trade = code == MSG_USER_TRADECHATMSG;
  msg.kind = trade ? "68" : "2";
  // The row was filed as SendChatText files it: without the character in
  // front (the person text's flag, the trade number), under the receiver.
  const CString lead = msg.message.Left(1);
  msg.message = msg.message.Mid(1);
  msg.senderAccount = receiverAccount;
  msg.senderId = user_id::UserIdText(receiverId);
  const CString window = trade ? receiverAccount + "?" + lead : user_id::PeerKey(receiverAccount, receiverId);
  std::fprintf(stderr, "%s text to %s?%s sent %s: returned by the server, nobody can receive it; taken back\n",
               trade ? "trade" : "person", msg.senderAccount.GetString(), msg.senderId.GetString(),
               msg.time.GetString());
  std::fflush(stderr);
  RunOnUiThread([this, msg, window] {
    m_ChatLog.TakeBack(ChatLog::PersonRow(msg, false, true, g_SelfInfo.account, user_id::UserIdText(g_SelfInfo.userId)));
    if (HWND chat = g_ChatWindowMap.Find(window)) {
      define_by_wmk::ChatMsg shown = msg;
      ::SendMessage(chat, WM_CHAT_TEXT_RETURNED, reinterpret_cast<WPARAM>(&shown), 0);
    }
  });
}

bool CMainWnd::SendKeptText(WORD code, const std::string& body, const CString& account, LONG id, bool keepUntaken) {
  std::string wire = own_packets::Pack(code, body.data(), static_cast<int>(body.size()), account, id);
  if (wire.empty()) return false;
  std::shared_ptr<SendReceipt> receipt;
  const bool taken = m_pMainClient != nullptr &&
                     m_pMainClient->SendWithReceipt(wire.data(), static_cast<int>(wire.size()), &receipt) != 0;
  if (taken || keepUntaken) m_Outbox.Keep(std::move(receipt), std::move(wire));
  return taken;
}

void CMainWnd::ResendUnacknowledgedTexts() {
  if (m_pMainClient == nullptr) return;
  for (std::string& wire : m_Outbox.TakeUnacknowledged()) {
    std::shared_ptr<SendReceipt> receipt;
    // One the link does not take now waits for the next time it is back.
    m_pMainClient->SendWithReceipt(wire.data(), static_cast<int>(wire.size()), &receipt);
    m_Outbox.Keep(std::move(receipt), std::move(wire));
  }
}

int CMainWnd::GetGroupMemberList(const CString& number, const CString& kind, CString& list) {
  ManageDb db(g_UserDb);
  std::vector<CString> args = {number, kind};
  int count = 0;
  if (!db.ExeOrders(SO_GetGroupMemberBU, &args)) return count;
  const auto* rows = static_cast<const RecordSet*>(db.GetRecordSet());
  if (rows == nullptr || rows->empty()) return count;
  count = static_cast<int>(rows->size()) - 1;
  for (const std::vector<CString>& row : *rows) {
    if (row.size() < 2) continue;
    if (row[0] == g_SelfInfo.account && user_id::Same(user_id::FromText(row[1]), g_SelfInfo.userId)) continue;
    list += row[0] + "?" + row[1] + kFieldSeparator;
  }
  return count;
}

LRESULT CMainWnd::OnSendGroupText(WPARAM wParam, LPARAM lParam) {
  auto* msg = reinterpret_cast<define_by_wmk::ChatMsg*>(wParam);
  auto* key = reinterpret_cast<CString*>(lParam);
  if (m_pMainClient == nullptr || msg == nullptr || key == nullptr) return -1;
  auto [number, kind] = SplitKey(*key);
  CString members;
  const int count = GetGroupMemberList(number, kind, members);
  const std::string text = msg->time.str() + kTimeMark + msg->message.str();
  std::string body = number.str() + kFieldSeparator + kind.str() + kFieldSeparator;
  AppendFont(body, msg->font);
  AppendInt32(body, static_cast<int32_t>(text.size()));
  body += text;
  AppendInt32(body, count);
  body += members.str();
  // As for a person text: what the link does not take stays with the
  // chat window, unsent and unfiled.
  if (!SendKeptText(MSG_USER_GROUPCHATMSG, body, CString(), -1)) return -1;
  AddRecentGroup(*key);
  msg->senderAccount = g_SelfInfo.account;
  msg->senderId = user_id::UserIdText(g_SelfInfo.userId);
  StoreGroupMessage(*msg, number, kind, 1);
  return 0;
}

// ---- pictures --------------------------------------------------------------

LRESULT CMainWnd::OnSendChatImage(WPARAM wParam, LPARAM lParam) {
  for (PictureOutbox::Picture& picture : PicturesToSend(*this, reinterpret_cast<std::vector<CString>*>(wParam),
                                                        reinterpret_cast<std::vector<CString>*>(lParam), false))
    SendKeptPicture(std::move(picture));
  return 0;
}

LRESULT CMainWnd::OnSendGroupImage(WPARAM wParam, LPARAM lParam) {
  for (PictureOutbox::Picture& picture : PicturesToSend(*this, reinterpret_cast<std::vector<CString>*>(wParam),
                                                        reinterpret_cast<std::vector<CString>*>(lParam), true))
    SendKeptPicture(std::move(picture));
  return 0;
}

void CMainWnd::SendKeptPicture(PictureOutbox::Picture picture) {
  // The copy is read again for each send: what is kept is its path.
  std::string body;
  if (!chat_files::ReadPicture(picture.copy, &body)) {
    std::fprintf(stderr, "picture %s is gone from the picture folder; not sent again\n", picture.copy.GetString());
    return;
  }
  body.insert(0, picture.head);
  const std::string wire = own_packets::Pack(picture.code, body.data(), static_cast<int>(body.size()),
                                             picture.receiverAccount, picture.receiverId);
  if (wire.empty()) return;
  std::shared_ptr<SendReceipt> receipt;
  IServerLink* link = m_SecondLink.Link();
  // One the link does not take now goes once it is signed in again.
  if (link != nullptr) link->SendWithReceipt(wire.data(), static_cast<int>(wire.size()), &receipt);
  m_PictureOutbox.Keep(std::move(receipt), std::move(picture));
}

void CMainWnd::ResendUnacknowledgedPictures() {
  for (PictureOutbox::Picture& picture : m_PictureOutbox.TakeUnacknowledged()) SendKeptPicture(std::move(picture));
}

// ---- the chat font ---------------------------------------------------------

LRESULT CMainWnd::OnSaveChatFont(WPARAM wParam, LPARAM) {
  const auto* font = reinterpret_cast<const CHARFORMATA*>(wParam);
  if (font == nullptr) return -1;
  ManageDb db(g_UserDb);
  std::vector<CString> args = {chat_font::Format(*font)};
  db.ExeOrders(SO_UpdateChatFont, &args);
  return 0;
}

