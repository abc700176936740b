// File transfer and offline files: the main window is the bridge between
// the file-transfer library (outside/Grenmo) and the messaging server. The
// library's requests go out through the request senders (2481, 2319, 2436);
// the server's answers are registered with the library here; offers and
// transfer events reach the peer's chat window, or become notices while it
// is closed.
//
// Bodies (reply_table.h has the separators):
//   2481, 2319, 2320  a reply table, the row separator, then fields each
//                     followed by the field separator. Of the table only
//                     the first record counts: its text (field 1) and three
//                     numbers (fields 2 to 4), handed to
//                     ManageTransFile::InsertTransForUser as (field 1,
//                     field 2, field 4, field 3, peer key). 2481's first
//                     field is the peer key, which has to name the header's
//                     sender (the offer is his), and its field 3 the file's
//                     size, read whole (64-bit: a file may be 2 GiB or more);
//                     2319's and 2320's are the file count and the name
//                     stem.
//   2436              the offer's names, the row separator, a reply table
//                     whose first record's field 1 goes in front of the
//                     names ("field~names").
// Names from the server are checked before they reach the library: a stem
// that is not plain letters, digits, '_' and '-' creates no transfer, and
// at most grenmo::kMaxOfflineFiles transfers come of one answer.
//
// Notices: kind 65 (offline files: the offer text, peer name and id, item
// "离线文件") and kind 67 (a file offered now: "向您传送文件"). A kind-67
// message's extra is a key into the attachments holding the event text and
// the transfer (FileOfferNotice); m_Files.offerNotices maps the key to the
// transfer so that event 21 finds the message of its transfer.
//
// Threads: OnLiveTransFiles, OnOfflineTransFiles and OnOfflineFileNotice
// run on the receive-dispatch thread and call the library directly (it
// guards itself); OnTransFile and OpenFileTransferNotice run on the
// user-interface thread, the only one that touches m_Files.offerNotices.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "client/main_window/chat_broker.h"
#include "client/main_window/main_wnd.h"
#include "client/session/client_globals.h"
#include "client/session/tarnex_client_app.h"
#include "outside/Dastrum/msg_box_manage.h"
#include "outside/Grenmo/trans_file.h"
#include "platform/text/gbk.h"
#include "protocol/user_id.h"

namespace {

// What a kind-67 notice keeps: the library's event text and its transfer
// (both live as long as the library).
struct FileOfferNotice {
  WPARAM event = 0;
  TransFile* file = nullptr;
};

// Splits a transfer answer at its first row separator: the table's first
// record and the fields after it. False when the table has no record.
bool SplitAnswer(const CString& body, ReplyRow* record, std::vector<CString>* fields) {
  const int mark = body.Find(kRowSeparator);
  CString table = mark >= 0 ? body.Left(mark) : body;
  CString rest = mark >= 0 ? body.Mid(mark + kRowSeparatorLength) : CString();
  for (int at = rest.Find(kFieldSeparator); at >= 0; at = rest.Find(kFieldSeparator)) {
    fields->push_back(rest.Left(at));
    rest = rest.Mid(at + kFieldSeparatorLength);
  }
  ReplyTable parsed;
  if (parsed.Parse(table).GetSize() < 1) return false;
  *record = parsed.GetRow(0);
  while (record->size() < 4) record->push_back(CString());
  return true;
}

CString Field(const std::vector<CString>& fields, size_t index) {
  return index < fields.size() ? fields[index] : CString();
}

// True when a key "account?id" names the packet's sender.
bool NamesSender(const CString& key, const CString& account, __int64 id) {
  CString keyAccount;
  CString keyId;
  user_id::SplitKey(key, &keyAccount, &keyId);
  return key.Find('?') > 0 && keyAccount == account && user_id::IsIdText(keyId) &&
         user_id::Same(user_id::FromText(keyId), id);
}

// Restores a minimised chat window.
void RestoreIfMinimised(HWND window) {
  if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
}

}  // namespace

// ---- the library ------------------------------------------------------------

void CMainWnd::InitFileTransfer() {
  m_Files.library = ManageTransFile::Instance();
  m_Files.library->SetOwner(this);
  m_Files.library->SetReceiveDir((PerUserFolder() + "RecvFile").str());
}

void CMainWnd::EndFileTransfer() {
  if (m_Files.library == nullptr || m_Files.library->GetOwner() != this) return;
  m_Files.library->SetOwner(nullptr);
  m_Files.library->EndAll();
}

// Signed in again (user-interface thread): the live offers no receiver came
// for go again. One sent as the link went may never have reached him, and
// one that did may have been taken while the two could not reach each
// other; his client takes an offer it still holds open only once. The
// offline files whose store answer never came are asked for again (their
// request or its answer went with the link); they go up once, with the
// first answer that comes. (Their offer, 2436, waits in the outbox.)
void CMainWnd::OfferWaitingFilesAgain() {
  if (m_Files.library == nullptr) return;
  for (const std::string& body : m_Files.library->WaitingOffers())
    OnLiveTransQuery(reinterpret_cast<WPARAM>(body.c_str()), 0);
  for (auto& [peer, count] : m_Files.library->WaitingOfflineFiles())
    OnSend2319(reinterpret_cast<WPARAM>(&peer), count);
}

// ---- the server's answers (receive-dispatch thread) ---------------------------

void CMainWnd::OnLiveTransFiles(CString& body, CString& account, __int64& id) {
  ReplyRow record;
  std::vector<CString> fields;
  if (m_Files.library == nullptr || !SplitAnswer(body, &record, &fields)) return;
  // The offer is the header's sender's. The key the server writes after
  // the table (his whole id, as chat windows know him) has to name him; one
  // that names anybody else (a field of the offer that carried a record end
  // and a row separator into the answer) makes the offer nobody's.
  const CString key = Field(fields, 0);
  if (!NamesSender(key, account, id)) {
    std::fprintf(stderr, "live file offer from %s naming \"%s\" after its table; ignored\n",
                 user_id::PeerKey(account, id).GetString(), key.GetString());
    return;
  }
  TransForUser* list = m_Files.library->InsertTransForUser(record[0], define_by_wmk::AtoiText(record[1]),
                                                        define_by_wmk::AtoiText(record[3]),
                                                        std::strtoll(record[2].GetString(), nullptr, 10), key);
  if (list != nullptr && g_ChatWindowMap.Find(key) != nullptr) list->InitTransLiveFiles(true);
}

void CMainWnd::OnOfflineTransFiles(CString& body, CString& account, __int64& id, int* marker) {
  ReplyRow record;
  std::vector<CString> fields;
  if (m_Files.library == nullptr || marker == nullptr || !SplitAnswer(body, &record, &fields)) return;
  const int count = define_by_wmk::AtoiText(Field(fields, 0));
  const CString stem = Field(fields, 1);
  CString key;
  key.Format("%s%s%d", account.GetString(), "?", static_cast<int>(id));
  TransForUser* list = m_Files.library->InsertTransForUser(record[0], define_by_wmk::AtoiText(record[1]),
                                                        define_by_wmk::AtoiText(record[3]),
                                                        define_by_wmk::AtoiText(record[2]), key);
  if (list == nullptr) return;
  if (*marker == kOfflineFilesReceived) {
    // The stem names files here: only a plain one, and never more files
    // than one offer may hold.
    if (!grenmo::SafeStem(stem.str())) return;
    const int n = count < grenmo::kMaxOfflineFiles ? count : grenmo::kMaxOfflineFiles;
    for (int i = 0; i < n; ++i) {
      TransFile* file = list->CreateTranssFile(true);
      if (file == nullptr) break;
      file->m_bByte = false;
      file->m_pWnd = this;
      CString source;
      CString destination;
      source.Format("s%s%d", stem.GetString(), i);
      destination.Format("d%s%d", stem.GetString(), i);
      file->InitTransFile(source, destination);
    }
  } else if (*marker == kOfflineFilesSent) {
    if (g_ChatWindowMap.Find(key) != nullptr) list->InitAllTransFile(stem, count);
  }
}

void CMainWnd::OnOfflineFileNotice(CString& body, CString& account, __int64& id) {
  // The names are the sender's file names; the table after them is the
  // server's and holds no row separator. So the names end at the last one.
  const size_t last = body.str().rfind(kRowSeparator);
  const int mark = last == std::string::npos ? -1 : static_cast<int>(last);
  CString shown = mark >= 0 ? body.Left(mark) : body;
  if (mark >= 0) {
    std::string rest = body.Mid(mark + kRowSeparatorLength).str();
    ReplyTable table;
    if (table.ParseStd(rest).GetSize() > 0) shown = table.FieldAt(0, 0) + "~" + shown;
  }
  CString key;
  key.Format("%s%s%I64d", account.GetString(), "?", id);
  if (HWND window = g_ChatWindowMap.Find(key)) {
    RestoreIfMinimised(window);
    ::SendMessage(window, WM_OFFLINE_FILE, reinterpret_cast<WPARAM>(&shown), 1);
    return;
  }
  if (m_pMsgBoxManage != nullptr) {
    define_by_wmk::ChatMsg msg;
    msg.message = shown;
    msg.kind = "65";
    msg.senderAccount = account;
    // His whole id, under which his chat opens and the notice names him.
    msg.senderId = user_id::UserIdText(ResolveUserId(account, id));
    m_pMsgBoxManage->CreateMsgBox(key + "?65", msg, GBK("离线文件"), false);
  }
  TrayIcon::StartFlash(*this);
}

// ---- the library's events (user-interface thread) ------------------------------

LRESULT CMainWnd::OnTransFile(WPARAM wParam, LPARAM lParam) {
  const auto* event = reinterpret_cast<const std::string*>(wParam);
  if (event == nullptr) return -1;
  auto* file = reinterpret_cast<TransFile*>(lParam);
  const int code = std::atoi(event->substr(0, 2).c_str());
  if (code <= 10 || code > 22 || file == nullptr) return 0;
  const CString peer = file->GetDuser();
  const HWND window = g_ChatWindowMap.Find(peer);
  switch (code) {
    case 11:
      file->StartSendFile();
      break;
    case 14:
      if (window != nullptr) {
        RestoreIfMinimised(window);
        ::PostMessage(window, WM_TRANS_FILE, wParam, lParam);
        break;
      }
      if (m_pMsgBoxManage != nullptr) {
        define_by_wmk::ChatMsg msg;
        msg.message = GBK("向您传送文件");
        msg.kind = "67";
        const int mark = peer.Find('?');
        msg.senderAccount = mark >= 0 ? peer.Left(mark) : peer;
        if (mark >= 0) {
          msg.senderId = user_id::UserIdText(ResolveUserId(msg.senderAccount, user_id::FromText(peer.Mid(mark + 1))));
        }
        msg.extra = m_Attachments.Put(std::make_unique<FileOfferNotice>(FileOfferNotice{wParam, file}), peer);
        m_Files.offerNotices[msg.extra] = file;
        m_pMsgBoxManage->CreateMsgBox(peer, msg, true);
      }
      TrayIcon::StartFlash(*this);
      break;
    case 18:
    case 19:
    case 20:
      break;
    case 21:
      if (window != nullptr) {
        ::PostMessage(window, WM_TRANS_FILE, wParam, lParam);
      } else if (m_pMsgBoxManage != nullptr) {
        // The offer's notice goes, if it is still queued.
        MsgBoxManage::ItemCopies items;
        m_pMsgBoxManage->GetMsgBySymbol(peer, &items);
        for (const auto& item : items) {
          if (item == nullptr || item->kind != 67) continue;
          int index = 0;
          for (const auto& msg : item->messages) {
            auto found = msg != nullptr ? m_Files.offerNotices.find(msg->extra) : m_Files.offerNotices.end();
            if (found != m_Files.offerNotices.end() && found->second == file) {
              m_Attachments.Take<FileOfferNotice>(msg->extra);
              m_Files.offerNotices.erase(found);
              m_pMsgBoxManage->DelFromMsgQueue(peer, 67, index);
              if (!m_pMsgBoxManage->HasNoReadData()) StopTrayFlash();
              break;
            }
            ++index;
          }
        }
      }
      file->ReceSendWithLiveMsg();
      break;
    default:  // 12, 13, 15, 16, 17, 22
      if (window != nullptr) ::PostMessage(window, WM_TRANS_FILE, wParam, lParam);
      break;
  }
  return 0;
}

void CMainWnd::OpenFileTransferNotice(const define_by_wmk::MsgItemInfo& item) {
  const int mark = item.symbol.Find('?');
  const CString account = mark >= 0 ? item.symbol.Left(mark) : item.symbol;
  // The window opens on the peer's whole id (the store knows him by it); the
  // symbol may carry only its low 32 bits.
  const CString id =
      mark >= 0 ? user_id::UserIdText(ResolveUserId(account, user_id::FromText(item.symbol.Mid(mark + 1)))) : CString();
  for (const auto& msg : item.messages) {
    if (msg == nullptr || msg->extra == nullptr) continue;
    m_Files.offerNotices.erase(msg->extra);
    const std::shared_ptr<FileOfferNotice> offer = m_Attachments.Take<FileOfferNotice>(msg->extra);
    msg->extra = nullptr;
    if (offer == nullptr || offer->file == nullptr) continue;
    OpenChatByKey(account, id, this, 1);
    if (HWND window = g_ChatWindowMap.Find(offer->file->GetDuser())) {
      ::PostMessage(window, WM_TRANS_FILE, offer->event, reinterpret_cast<LPARAM>(offer->file));
    }
  }
}
