// A field a person types that travels as a field of a request (a name, an
// introduction, a keyword, a signature, a message). The wire has no escape
// for its marks (protocol/wire_text.h): a text that holds one is refused
// before anything is sent, and the field keeps it to be corrected.
#pragma once

#include "platform/afx.h"

namespace typed_field {

// True when `text` holds a mark: the person is told so in a message box
// over `dialog` that names the field (`what`, GBK), and `field` (may be
// null) has the focus again. False, with nothing shown, for a sound text.
bool Refused(CWnd* dialog, CWnd* field, const CString& text, const CString& what);

// As Refused, for a field that also travels among the fields joined by "?"
// (a group's name, in the invitations and notices of the group): a "?" in
// it is refused too, with a message that names it.
bool RefusedInQuestionForm(CWnd* dialog, CWnd* field, const CString& text, const CString& what);

}  // namespace typed_field
