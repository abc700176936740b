#include "outside/Corbelin/typed_field.h"

#include "platform/text/gbk.h"
#include "protocol/wire_text.h"

namespace typed_field {

bool Refused(CWnd* dialog, CWnd* field, const CString& text, const CString& what) {
  if (wire_text::FindWireMark(text).IsEmpty()) return false;
  const HWND owner = dialog != nullptr ? dialog->GetSafeHwnd() : nullptr;
  ::MessageBox(owner, wire_text::RefusalText(what), GBK("提示"), MB_OK | MB_ICONWARNING);
  if (field != nullptr && ::IsWindow(field->GetSafeHwnd())) field->SetFocus();
  return true;
}

}  // namespace typed_field
