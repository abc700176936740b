// MsgBoxManage: the queue of unread notices and its new-message pop-up
// (CNewMessageBox, new_message_box.h). The main window owns one for the
// whole run; whoever announces something queues it here, and opening a
// notice takes it out.
//
// Items. A notice item (define_by_wmk::MsgItemInfo) is named by its symbol
// and its kind; the kind is the kind text of the message that started it,
// read as a number. text1 is the item's title. A symbol is compared as the
// client compares keys: when its second part (after the first "?") is a
// person's id, that id counts as the low 32 bits a packet header carries,
// so "80001#1000?6000000002" from a list and "80001#1000?1705032706" from a
// received header name the same item (user_id::NormalizeKey); the item
// keeps the symbol it was started with. Items are kept in the order
// they were started: the oldest unread item is the next one. Messages are
// kept oldest first; a queued message is a copy of the caller's, and its
// extra pointer is copied as it stands (the queue never frees an extra: the
// opener that reads it frees it).
//
// Ownership of what the queue hands out:
//  - GetAMsg, GetMsgBySymbol and GetMsg hand out copies that the caller owns. The
//    queue remembers how many messages each handed-out copy held, and
//    DelFromMsgQueue(symbol, kind) then removes exactly those: a message a
//    receive thread queued under the same item after the copy was taken
//    stays queued as an unread item instead of being freed unseen.
//  - GetOneMsgBySymbol hands out the queue's own item, locked: the queue's
//    lock is held while the LockedMsgItem lives, so the caller may change the
//    item's messages in place from any thread. Keep the handle short: change
//    the messages and let it go; make no window call (SendMessage, dialogs)
//    and never delete that item from the queue while holding it.
//
// Senders. Each item is counted against the person whose packet started it
// (NoticeFrom::sender, a peer key account "?" id compared as keys are);
// without one given, the person its symbol names for the kinds that are
// one person's (a chat text, a call, offline files, a file offer), else
// the item's own symbol. An item may also name what its sender asks of the
// user (NoticeFrom::ask: his friend request, his application to one
// group): his newer item of the same kind and ask takes the place of his
// older one, so that asking again adds no notice.
//
// Bounds. Whatever peers send, an item keeps at most kMaxItemMessages
// messages and about kMaxItemBytes of them; past either, its oldest
// messages go (the newest always stays). One sender's items are at most
// kMaxItemsPerSender and about kMaxBytesPerSender: past either, his own
// oldest items go. The queue keeps at most kMaxItems items and about
// kMaxBytes of them all (their symbols, titles and messages); past either,
// the oldest item of whoever keeps the most goes (in bytes when past the
// bytes). So one sender's flood never pushes out another's notice: only
// his own give way. Never does the item just queued to go, nor one a
// LockedMsgItem holds. Each item that goes unread is one line on standard
// error, naming its kind and sender and the bound it passed. A copy handed
// out keeps what it holds, and removing it removes only those of its
// messages still queued. An extra of a message that went is never read
// (its owner bounds what it keeps for extras).
//
// Threads. Every queue operation may be called on any thread; the queue
// guards itself with one lock (m_Lock). Window work happens on the thread
// of the owner window only (the user-interface thread): MsgCreateDastrum,
// DisplayMsgBox, GetMsgRect and the destructor. A change made on another
// thread only posts a refresh to the pop-up, which re-reads the queue on its
// own thread.
//
// Showing the pop-up. Where the desktop has a tray, the owner shows it
// (DisplayMsgBox) while the cursor rests on its tray icon. Where there is
// none, nothing else would tell the person of a notice that arrives live:
// such a notice (pop-up flag true) shows the pop-up by itself, without
// taking the keyboard; a replayed one (false) only joins the list. The
// pop-up is made on the owner's thread: when it does not exist yet, the
// queue posts the owner WM_CREATE_NOTICE_POPUP, whose handler calls
// MsgCreateDastrum. A clicked entry posts the owner WM_OPEN_MSG_BY_KEY with
// a new CString holding the entry's symbol (the owner's handler frees it)
// and lParam 0. The pop-up hides itself once the queue is empty.
#pragma once

#include <atomic>
#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "protocol/shared_records.h"
#include "protocol/window_messages.h"
#include "platform/afx.h"

class CNewMessageBox;
class Dorvane;
struct NoticeRow;


class MsgBoxManage;

// The queue's own item with the queue locked (see GetOneMsgBySymbol).
// Empty (false) when no such item is queued; an empty handle holds no lock.
class LockedMsgItem {
 public:
  LockedMsgItem() = default;
  LockedMsgItem(LockedMsgItem&& other) noexcept;
  LockedMsgItem& operator=(LockedMsgItem&& other) noexcept;
  LockedMsgItem(const LockedMsgItem&) = delete;
  LockedMsgItem& operator=(const LockedMsgItem&) = delete;
  // Unlocks the queue and has the pop-up show the change.
  ~LockedMsgItem();

  explicit operator bool() const { return m_pItem != nullptr; }
  define_by_wmk::MsgItemInfo* get() const { return m_pItem; }
  define_by_wmk::MsgItemInfo* operator->() const { return m_pItem; }
  define_by_wmk::MsgItemInfo& operator*() const { return *m_pItem; }

 private:
  friend class MsgBoxManage;
  LockedMsgItem(MsgBoxManage* queue, std::unique_lock<std::recursive_mutex> lock,
                define_by_wmk::MsgItemInfo* item);
  void Release();

  MsgBoxManage* m_pQueue = nullptr;
  std::unique_lock<std::recursive_mutex> m_Lock;
  define_by_wmk::MsgItemInfo* m_pItem = nullptr;
};

// Who a notice is from, as the queue's bounds count it (see the top).
struct NoticeFrom {
  // The person whose packet made it: account "?" id.
  CString sender;
  // What he asks of the user; empty when the notice asks nothing.
  CString ask;
};

class MsgBoxManage {
 public:
  using ItemCopies = std::vector<std::unique_ptr<define_by_wmk::MsgItemInfo>>;
  static constexpr size_t kMaxItemMessages = 1000;
  static constexpr size_t kMaxItemBytes = 4u << 20;
  static constexpr size_t kMaxItems = 1000;
  static constexpr size_t kMaxBytes = 16u << 20;
  static constexpr size_t kMaxItemsPerSender = kMaxItems / 4;
  static constexpr size_t kMaxBytesPerSender = kMaxBytes / 4;

  // `owner` (the main window) gets the pop-up's clicks; it may be null.
  explicit MsgBoxManage(CWnd* owner);
  // On the owner's thread: destroys the pop-up and frees every item.
  ~MsgBoxManage();
  MsgBoxManage(const MsgBoxManage&) = delete;
  MsgBoxManage& operator=(const MsgBoxManage&) = delete;

  // The user database. The queue itself lives in memory only; the pop-up
  // reads the names of its rows' persons and groups from the store.
  void SetDb(Dorvane* db);

  // Copies `msg` into the unread item of (symbol, kind of msg), started at
  // the end of the queue when missing, as its newest message. `popup` says
  // whether the notice arrived live (true) or was replayed (false); both are
  // queued alike and a shown pop-up lists both, but only a live one shows
  // the pop-up by itself, and only where the desktop has no tray.
  void CreateMsgBox(const CString& symbol, const define_by_wmk::ChatMsg& msg, bool popup);
  // The same; `title` becomes the item's title.
  void CreateMsgBox(const CString& symbol, const define_by_wmk::ChatMsg& msg,
                    const CString& title, bool popup);
  // The same, the item (when started here) counted against `from`.
  void CreateMsgBox(const CString& symbol, const define_by_wmk::ChatMsg& msg, bool popup,
                    const NoticeFrom& from);
  void CreateMsgBox(const CString& symbol, const define_by_wmk::ChatMsg& msg,
                    const CString& title, bool popup, const NoticeFrom& from);

  // True while an unread item is queued.
  bool HasNoReadData() const;
  // The items queued, and what they hold as counted against kMaxBytes.
  size_t ItemCount() const;
  size_t HeldBytes() const;
  // A copy of the oldest unread item, or null.
  std::unique_ptr<define_by_wmk::MsgItemInfo> GetAMsg();
  // Appends copies of every item of `symbol`, in queue order, to `items`.
  void GetMsgBySymbol(const CString& symbol, ItemCopies* items);
  // A copy of the item of (symbol, kind), or null; handed out as GetAMsg's.
  std::unique_ptr<define_by_wmk::MsgItemInfo> GetMsg(const CString& symbol, int kind);
  // The queued item of (symbol, kind), locked; empty when none.
  LockedMsgItem GetOneMsgBySymbol(const CString& symbol, int kind);

  // Removes and frees the item of (symbol, kind), less the messages queued
  // under it after a copy of it was last handed out (see the top).
  void DelFromMsgQueue(const CString& symbol, int kind);
  // Removes and frees only the message at `index` (0 = oldest) of the item;
  // an item left without messages goes with it.
  void DelFromMsgQueue(const CString& symbol, int kind, int index);

  // Owner's thread. Shows (creating it when needed) or hides the pop-up.
  void DisplayMsgBox(bool show);
  // Owner's thread. False when no pop-up shows, else its screen rectangle.
  bool GetMsgRect(CRect* rect) const;
  // Owner's thread. The pop-up window, created (hidden) on first use.
  CNewMessageBox* MsgCreateDastrum();

 private:
  friend class CNewMessageBox;
  friend class LockedMsgItem;

  static constexpr size_t kNeverHandedOut = static_cast<size_t>(-1);
  struct QueuedItem {
    define_by_wmk::MsgItemInfo item;
    // The symbol as symbols are compared (see the top).
    CString key;
    // Messages held by the last copy of this item handed to a reader.
    size_t handedOut = kNeverHandedOut;
    // What the item counts against kMaxBytes, as last counted.
    size_t bytes = 0;
    // Its sender as keys are compared, and what he asks (see the top).
    CString from;
    CString ask;
  };
  using Queue = std::list<QueuedItem>;
  // What one sender's items hold.
  struct Share {
    size_t items = 0;
    size_t bytes = 0;
  };

  void Enqueue(const CString& symbol, const define_by_wmk::ChatMsg& msg, const CString* title,
               bool popup, const NoticeFrom* from);
  Queue::iterator Find(const CString& symbol, int kind);
  // Lets an item's oldest messages go while it holds more than it may.
  static void KeepWithinBounds(QueuedItem& queued);
  // Counts again what an item holds (after a change of its messages).
  void Recount(QueuedItem& queued);
  void Erase(Queue::iterator it);
  bool IsLocked(const QueuedItem& queued) const;
  // Takes out the sender's older items of the same kind and ask as `newest`.
  void ReplaceAsked(const QueuedItem& newest);
  bool OverShare(const CString& from) const;
  // Lets items go while the sender of `newest` or the queue holds more
  // than it may (see the top), never `newest` nor a locked one.
  void KeepQueueWithinBounds(const QueuedItem* newest);
  // A LockedMsgItem lets its item go (with the lock still held).
  void Unlocked(define_by_wmk::MsgItemInfo* item);
  std::unique_ptr<define_by_wmk::MsgItemInfo> HandOut(QueuedItem& queued);
  // The pop-up's rows, read under the lock, then named from the store
  // outside it (pop-up's thread): a person's row by his name, a group's by
  // the group's name, a group line's or an offline file's sender by his.
  std::vector<NoticeRow> GetNoticeRows() const;
  // Posts one refresh to the pop-up, if there is one and none is pending;
  // without a pop-up, asks the owner for one when a notice wants it shown.
  void NoteChanged();
  // Called by the pop-up when it takes the posted refresh.
  void RefreshTaken() { m_bRefreshPosted.store(false); }
  // Whether a live notice asked for the pop-up since the last call.
  bool TakeShowWanted() { return m_bShowWanted.exchange(false); }

  CWnd* const m_pOwner;
  // Recursive, so the holder of a LockedMsgItem may still queue on its thread.
  mutable std::recursive_mutex m_Lock;
  Queue m_Items;                    // GUARDED_BY(m_Lock), oldest first
  size_t m_Bytes = 0;               // GUARDED_BY(m_Lock), the items' bytes in all
  std::map<CString, Share> m_Shares;  // GUARDED_BY(m_Lock), by sender, of m_Items
  // Items LockedMsgItem handles hold (a holder may queue on its thread).
  std::vector<const define_by_wmk::MsgItemInfo*> m_Locked;  // GUARDED_BY(m_Lock)
  Dorvane* m_pDb = nullptr;         // GUARDED_BY(m_Lock), the names of persons' notices
  HWND m_hPopup = nullptr;          // GUARDED_BY(m_Lock), for posting refreshes
  std::atomic<bool> m_bRefreshPosted{false};
  // A live notice arrived where there is no tray: the pop-up shows itself
  // at its next refresh.
  std::atomic<bool> m_bShowWanted{false};
  // WM_CREATE_NOTICE_POPUP is on its way to the owner.
  std::atomic<bool> m_bCreationAsked{false};
  std::unique_ptr<CNewMessageBox> m_pPopup;  // owner's thread only
};
