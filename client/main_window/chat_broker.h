// Opening chat windows (user-interface thread). Each returns the chat
// window, registered in g_ChatWindowMap, or null when none could be opened.
#pragma once

#include "platform/afx.h"

// A person's window (key account "?" id); null, with nothing opened, for a
// person the local store does not hold.
CWnd* OpenChatByKey(const CString& account, const CString& id, CWnd* parent, int n);
// The window of a partner company or the trade chat (key name "?" n).
CWnd* OpenPersonChat(const CString& name, CWnd* parent, int n);
// A group's window (key group number "?" group kind).
CWnd* OpenGroupChat(const CString& number, const CString& kind, const CString& name, CWnd* parent);
// Every open group window reads its members and their states from the
// store again, as a window opened now reads them: after the store took the
// states of a (re-)sign-in, an open window shows what a fresh one would.
void RefreshOpenGroupChats();
