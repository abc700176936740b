// The address-book group picker as the main window makes and fills it.
// AddToAddressBook makes the picker (hidden) when there is none and asks
// the server for the groups; their answer (2504) arrives posted as
// WM_ADDRBOOK_LIST: one record per group, field 0 the group id in decimal,
// field 1 its name enciphered with the text cipher (shown as received when
// the cipher library is missing). The picker hands the choice back through
// SendAddressBookChoice, which forgets it; a late answer for a picker that
// is gone is dropped.
//
// UI thread only.
#include <cstdlib>
#include <memory>

#include "client/main_window/main_wnd.h"
#include "client/panels/addr_book_picker/select_im_book.h"

SelectImBook* CMainWnd::GetAddressBookPicker() const {
  return m_AddressBook.picker.Get();
}

SelectImBook* CMainWnd::EnsureAddressBookPicker(int sourceType) {
  if (SelectImBook* open = GetAddressBookPicker()) return open;
  m_AddressBook.picker.Forget();
  auto* picker = new SelectImBook(nullptr);
  picker->SetMainWnd(this);
  picker->SetSourceType(sourceType);
  if (!picker->Create(SelectImBook::kTemplateId, this)) {
    // A window that was made deletes the picker as it goes.
    if (picker->GetSafeHwnd() != nullptr) {
      picker->DestroyWindow();
    } else {
      delete picker;
    }
    return nullptr;
  }
  picker->ShowWindow(SW_HIDE);
  m_AddressBook.picker.Keep(picker);
  return picker;
}

LRESULT CMainWnd::OnAddrBookList(WPARAM wParam, LPARAM) {
  const std::unique_ptr<CString> answer(reinterpret_cast<CString*>(wParam));
  if (answer == nullptr) return -1;
  SelectImBook* picker = GetAddressBookPicker();
  if (picker == nullptr) return 0;
  ReplyTable table;
  CString text = *answer;
  table.Parse(text);
  for (int i = 0; i < table.GetSize(); ++i) {
    const ReplyRow& row = table.GetRow(i);
    if (row.size() < 2) continue;
    picker->AddGroupItem(m_TextCipher.Decipher(row[1]), std::atoi(row[0].GetString()));
  }
  picker->ShowWindow(SW_SHOW);
  return 0;
}
