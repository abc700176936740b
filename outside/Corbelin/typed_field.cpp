#include "outside/Corbelin/typed_field.h"

#include "platform/text/gbk.h"
#include "protocol/wire_text.h"

namespace typed_field {

namespace {

void Refuse(CWnd* dialog, CWnd* field, const CString& message) {
  const HWND owner = dialog != nullptr ? dialog->GetSafeHwnd() : nullptr;
  ::MessageBox(owner, message, GBK("提示"), MB_OK | MB_ICONWARNING);
  if (field != nullptr && ::IsWindow(field->GetSafeHwnd())) field->SetFocus();
}

}  // namespace

bool Refused(CWnd* dialog, CWnd* field, const CString& text, const CString& what) {
  if (wire_text::FindWireMark(text).IsEmpty()) return false;
  Refuse(dialog, field, wire_text::RefusalText(what));
  return true;
}

bool RefusedInQuestionForm(CWnd* dialog, CWnd* field, const CString& text, const CString& what) {
  if (Refused(dialog, field, text, what)) return true;
  // No GBK character has '?' as its second byte, so a byte search finds
  // only the character itself.
  if (text.Find('?') < 0) return false;
  Refuse(dialog, field, what + GBK("不能含有字符 \"?\"。请修改后再试。"));
  return true;
}

}  // namespace typed_field
