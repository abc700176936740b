// The main window as its panels' host: the chat windows they ask for open
// with the main window as their parent.
#include "client/main_window/chat_broker.h"
#include "client/main_window/main_wnd.h"

CWnd* CMainWnd::OpenChatWithPerson(const CString& account, const CString& id, int n) {
  return OpenChatByKey(account, id, this, n);
}

CWnd* CMainWnd::OpenChatWithGroup(const CString& number, const CString& kind, const CString& name) {
  return OpenGroupChat(number, kind, name, this);
}

CWnd* CMainWnd::OpenChatByName(const CString& name, int n) { return OpenPersonChat(name, this, n); }
