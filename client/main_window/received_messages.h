// What the main window keeps of the messages the server sends the user:
// the received-system-messages window and the count of unread server
// notices that the deal window shows.
#pragma once

#include <atomic>
#include <memory>

#include "client/main_window/kept_window.h"
#include "outside/Palvorn/show_disp_sys_msg.h"

class CDocketMsgWnd;
class SelectImBook;

struct ReceivedMessages {
  // The received-system-messages window: UI thread, made on first use.
  std::unique_ptr<ShowDispSysMsg> list;
  // Raised by the receive threads (server notices), lowered on the UI
  // thread; the deal window reads it by address.
  std::atomic<int> unreadServerNotices{0};
};

// The address-book request: the contact it is about and the group picker
// that shows its answer (UI thread).
struct AddressBookPick {
  CString contact;
  KeptWindow<SelectImBook> picker;
};
