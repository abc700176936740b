// The pictures of chat messages: the per-user "MessageImage" folder where
// sent and received pictures lie under their own file names, the safe form
// of a file name that comes from a peer, and bounded reads and writes.
//
// A name from outside is reduced to its last path component and refused
// when that is empty, "." or "..", holds a control character or is longer
// than kMaxNameBytes. A received picture is written whole to a new
// temporary file in the folder (created exclusively, never through a link,
// mode 0600, hidden by a leading "." and named with a ':' that no outside
// name holds) and then renamed to its own name, never over an existing
// file: a client that dies while writing leaves no cut picture under that
// name, and the temporaries such clients left are removed the first time
// the folder is written again. So a peer can neither leave the folder nor
// overwrite an earlier picture: when its name is taken by other bytes it
// is stored under a fresh name ("name(1).png", ...), and the messages that
// arrive from then on show that name; pictures are refused above the size
// the "chat_picture_max_bytes" setting allows (16 MiB by default).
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

// Writes a received or sent picture into the folder under its safe name,
// or under a fresh name when that one holds other bytes; true too when the
// same bytes are there already, and `storedAs` (when given) takes the name
// it lies under. False (nothing written) for a refused name or a picture
// too large.
bool SavePicture(const CString& name, std::string_view bytes, CString* storedAs = nullptr);

// The name a received picture of `name` was last stored under (`name`
// itself when it kept it).
CString StoredPictureName(const CString& name);

// A chat text whose picture references ("<IMG>name</IMG>") name the
// pictures as they were stored.
CString ShowStoredPictures(const CString& text);

}  // namespace chat_files
