// The pictures of chat messages: the per-user "MessageImage" folder where
// sent and received pictures lie under their own file names, the safe form
// of a file name that comes from a peer, and bounded reads and writes.
//
// A name from outside is reduced to its last path component and refused
// when that is empty, "." or "..", holds a control character or is longer
// than kMaxNameBytes. A received picture is written only when no file of
// that name exists (created exclusively, never through a link, mode 0600),
// so a peer can neither leave the folder nor overwrite an earlier picture;
// pictures are refused above the size the "chat_picture_max_bytes" setting
// allows (16 MiB by default).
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

// Writes a received picture into the folder under its safe name; false
// (nothing written) for a refused name, a picture too large, or a name
// already taken.
bool SavePicture(const CString& name, std::string_view bytes);

}  // namespace chat_files
