// A window that hosts a panel in a test in place of the main window: it
// opens chat windows as the main window does (through the chat broker,
// with itself as their parent), looks friends up as the main window does, and keeps
// the other calls it was asked for.
#pragma once

#include <string>
#include <vector>

#include "client/main_window/chat_broker.h"
#include "client/main_window/main_wnd.h"
#include "client/panels/panel_host.h"

class TestPanelHost : public CWnd, public PanelHost {
 public:
  CWnd* HostWnd() override { return this; }
  CWnd* OpenChatWithPerson(const CString& account, const CString& id, int n) override {
    return OpenChatByKey(account, id, this, n);
  }
  CWnd* OpenChatWithGroup(const CString& number, const CString& kind, const CString& name) override {
    return OpenGroupChat(number, kind, name, this);
  }
  CWnd* OpenChatByName(const CString& name, int n) override { return OpenPersonChat(name, this, n); }
  bool HasFriend(const CString& account, const CString& idText) override {
    return CMainWnd::IsFriend(account, idText);
  }
  void OpenCategoryWnd(const define_by_wmk::CMemberInfo&, const CString& key, const CString&, int mode) override {
    calls.push_back("category " + key.str() + " " + std::to_string(mode));
  }
  void GetCurrentUserLimit(const CString& account, const CString& idText) override {
    calls.push_back("rights " + account.str() + "?" + idText.str());
  }
  void RequestCompanyData(const CString& enterprise) override { calls.push_back("company " + enterprise.str()); }
  void SendAddressBookChoice(CString selection) override { calls.push_back("address book " + selection.str()); }

  std::vector<std::string> calls;  // what was asked beyond chats and friends
};
