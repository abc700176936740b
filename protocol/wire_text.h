// Texts of people and peers inside packet bodies and records.
//
// Packet bodies join their fields with three marks (reply_table.h), each a
// "μ" (A6 CC) followed by one more character:
//
//   μ￡  A6 CC A1 EA   field separator
//   μ?   A6 CC 3F      record end
//   μ¤  A6 CC A1 E8   row separator
//
// and a chat text gives meaning to its picture markup ("<IMG>name</IMG>").
// The wire has no escape for any of them, and a person can type every one.
// Two rules keep a text from changing the shape of what it travels in:
//
// 1. A field of a request (a name, a remark, an introduction, a keyword, a
//    signature, ...) is refused before anything is sent when it holds a mark:
//    FindWireMark names the mark, RefusalText says so to the person. Nothing
//    of the request leaves.
//
// 2. A chat text, which must reach its reader whole, travels in its carried
//    form. After a "μ" or a "<", a carry space (the ideographic space "　",
//    A1 A1) is put in wherever the next character would make a mark or a
//    tag, or is itself a carry space:
//
//      "μ" followed by "?", "￡", "¤" or "　"        -> "μ　" and that character
//      "<" followed by an ASCII letter, "/" or "　"  -> "<　" and that character
//
//    Reading drops the carry space after every "μ" and "<" (ReadCarried), so
//    ReadCarried(Carry(t)) == t for every text t. A carried text holds no
//    mark and no tag that the person typed; the picture markup the sender
//    adds itself stays as it is. A peer that does not read the carried form
//    shows "μ　?" or "<　IMG>": the person's words with a space in them.
//    ReadCarried leaves a text that holds no carry space unchanged, so an
//    older peer's raw text reads as it came.
//
// Every scan steps over GBK characters as a whole: bytes that look like a
// mark but straddle two characters are none.
#pragma once

#include "platform/text/cstring.h"

namespace wire_text {

// The first mark the text holds at a character boundary ("μ￡", "μ?" or
// "μ¤", as GBK bytes), or an empty text when it holds none.
CString FindWireMark(const CString& text);

// The message that refuses a typed field: names the field (`what`, GBK, may
// be empty) and the characters it may not hold.
CString RefusalText(const CString& what);

// The carried form of a person's chat text, and its reading.
CString Carry(const CString& text);
CString ReadCarried(const CString& carried);

// The marks in raw text put into their carried form: "μ" followed by "?",
// "￡" or "¤" becomes "μ　" and that character; nothing else changes. For a
// server that stores a text it received raw, so that a text can never end
// the record or field it is stored in. Applying it twice changes nothing
// more.
CString CarryMarks(const CString& raw);

}  // namespace wire_text
