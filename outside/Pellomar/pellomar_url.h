// The addresses of the platform's web pages. A module's address is a
// template that names the user with three placeholders:
//   {$0} the user id in decimal   {$1} the user token (DriectEncode)
//   {$2} the employee number
// Every value put into an address is percent-encoded (each byte outside
// the unreserved characters A-Z a-z 0-9 - . _ ~ becomes %XX), so that a
// value can never add a parameter, a path or a scheme to the address; only
// an http or https address is ever opened.
#pragma once

#include "platform/text/cstring.h"

namespace pellomar {

CString PercentEncode(const CString& value);
// Replaces every `placeholder` in `text` with `value` percent-encoded.
CString ReplaceEncoded(const CString& text, const char* placeholder, const CString& value);
// The template with its three placeholders filled.
CString FillUrlTemplate(const CString& urlTemplate, const CString& userId, const CString& token,
                        const CString& employeeNumber);

}  // namespace pellomar
