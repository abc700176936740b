// PictureDecoder: reads the picture files a chat view shows on a thread of
// its own, so that a large picture, or a file that claims to be one and
// takes long to refuse, never holds the user-interface thread.
//
// The view asks for a file by its path and the size its header claims
// (Request); the thread reads it, scales it down to the size the view shows it at most (a picture is never
// kept larger than that) and posts the view `message` once a result is
// ready; the view takes the results on that message (TakeResults). A path
// asked for again before its result was taken is read once. The results
// are the decoder's until taken, so a view gone before it took them loses
// nothing to a leak. The thread is started with the first request and
// joined when the decoder goes.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/afx.h"

namespace estrivel {

// The width and height a picture file's header claims (PNG or BMP), read
// from its first bytes; false for a file that is no PNG or BMP or is not
// there.
bool PictureFileSize(const std::string& nativePath, CSize* size);

class PictureDecoder {
 public:
  // A file as it was when it was read: its size, time and file number.
  struct Stamp {
    long long bytes = 0;
    long long modifiedNs = 0;
    unsigned long long fileNumber = 0;
    bool operator==(const Stamp&) const = default;
  };
  // The stamp of a file, or false when it is not there.
  static bool StampOf(const std::string& nativePath, Stamp* stamp);

  struct Result {
    CString path;                     // as asked for
    bool there = false;               // the file was there when read
    Stamp stamp;                      // then
    CSize size;                       // the picture's own size
    CSize shown;                      // the size it was scaled to
    std::unique_ptr<CBitmap> bitmap;  // null: no picture
  };

  // Posts `message` to `target` when results are ready; scales a picture to
  // fit maxWidth x maxHeight.
  PictureDecoder(HWND target, UINT message, int maxWidth, int maxHeight);
  ~PictureDecoder();
  PictureDecoder(const PictureDecoder&) = delete;
  PictureDecoder& operator=(const PictureDecoder&) = delete;

  void Request(const CString& path, CSize claimed);
  std::vector<Result> TakeResults();

 private:
  void Run();
  struct Wanted {
    CString path;
    CSize claimed;
  };
  Result Decode(const Wanted& wanted) const;

  const HWND m_hTarget;
  const UINT m_nMessage;
  const int m_nMaxWidth;
  const int m_nMaxHeight;
  std::mutex m_Lock;
  std::condition_variable m_Wake;
  std::deque<Wanted> m_Waiting;   // GUARDED_BY(m_Lock)
  std::vector<Result> m_Done;     // GUARDED_BY(m_Lock)
  bool m_bStopping = false;       // GUARDED_BY(m_Lock)
  std::thread m_Thread;           // GUARDED_BY(m_Lock): started with the first request
};

}  // namespace estrivel
