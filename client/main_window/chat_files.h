// The pictures of chat messages: the per-user "MessageImage" folder where
// sent and received pictures lie under their own file names, the name a
// picture goes by between clients, the safe form of a file name that comes
// from a peer, and bounded reads and writes.
//
// A picture goes by its content name: the stem of its file name, "-", the
// first 16 hexadecimal digits of the SHA-256 of its bytes, and its
// extension ("green_box-3fa94c1e02b7d6a8.png"). The sender keeps his copy
// under that name and the name travels with the bytes and in the text that
// shows them, so every side agrees on it without asking the others, and two
// different pictures of one file name never meet under one name. A
// received picture whose name is in that form is kept under it only when
// its bytes are the ones the name gives (else under the content name of the
// bytes it holds), so every such name the client writes holds the bytes it
// names, and a text that names it shows them whether it comes before its
// picture or after it, or without it.
//
// A name from outside is reduced to its last path component and refused
// when that is empty, "." or "..", holds a control character or is longer
// than kMaxNameBytes. A received picture is written whole to a new
// temporary file in the folder (created exclusively, never through a link,
// mode 0600, hidden by a leading "." and named with a ':' that no outside
// name holds) and then renamed to its own name, never over an existing
// file: a client that dies while writing leaves no cut picture under that
// name, and the temporaries such clients left are removed the first time
// the folder is written again (only files of their own, and only when the
// folder is no link: a linked folder is written to, never swept, and no
// file there is ever replaced). So a peer can neither leave the folder nor
// overwrite an earlier picture: when its name is taken by other bytes it
// is stored under a fresh name ("name(<16 hexadecimal digits>).png", made
// without looking at the folder, never made twice). A peer that names its
// pictures otherwise (a client that sends the files' own names) has its
// pictures kept under their content names, and each text paired with its
// pictures by sender and name, in the order they come and only while the
// numbers of texts and pictures agree: a text that comes first shows a
// fresh name, under which its picture is linked once it comes. A picture
// that is refused counts as come (its text shows the grey box); one that
// does not come in time, or too many waiting, put that sender's pairs of
// that name in doubt for a while, and texts then show the grey box rather
// than a picture that may be another message's. No file is read while the
// pairs are looked at. Pictures are refused above the size the
// "chat_picture_max_bytes" setting allows (16 MiB by default).
#pragma once

#include <string>
#include <string_view>

#include "platform/afx.h"

namespace chat_files {

constexpr int kMaxNameBytes = 200;

// The folder (no trailing separator).
CString MessageImageFolder();

// The safe base name of `name`, or an empty text when it is refused.
CString SafeFileName(const CString& name);

// The largest picture sent or kept.
size_t MaxPictureBytes();

// Reads a whole picture file; false when it does not open or is too large.
bool ReadPicture(const CString& path, std::string* bytes);

// The content name of a picture of file name `name` (its base name is
// used) holding `bytes`; a name that is already the content name of those
// bytes stays as it is. Empty when `name` is refused.
CString PictureNameFor(const CString& name, std::string_view bytes);

// Whether a (safe) name is in the form of a content name, whatever bytes
// it names.
bool IsContentName(const CString& name);

// Writes a sent picture into the folder under its safe name, or under a
// fresh name when that one holds other bytes (read once to compare); true too when the same bytes
// are there already, and `storedAs` (when given) takes the name it lies
// under. False (nothing written) for a refused name or a picture too large.
bool SavePicture(const CString& name, std::string_view bytes, CString* storedAs = nullptr);

// Keeps a picture the peer `sender` (his key, account "?" id) sent under
// `name`, as the file comment says; false when nothing was written.
bool ReceivePicture(const CString& sender, const CString& name, std::string_view bytes);

// A chat text the peer `sender` sent, whose picture references
// ("<IMG>name</IMG>") name the pictures as they are kept.
CString ShowReceivedPictures(const CString& sender, const CString& text);

}  // namespace chat_files
