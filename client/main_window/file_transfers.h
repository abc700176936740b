// FileTransfers: the file-transfer library's manager as the main window
// uses it (taken at construction; it lives for the run) and the kind-67
// notices queued for its transfers: the attachment key of each with the
// transfer it names, so that a transfer's end finds its notice. The
// library guards itself; the notice map is the user-interface thread's.
#pragma once

#include <map>

#include "outside/Grenmo/trans_file.h"

struct FileTransfers {
  ManageTransFile* library = nullptr;
  std::map<void*, TransFile*> offerNotices;
};
