/*
 * Finds out how large a picture claims to be from its first bytes, and turns picture files into
 * scaled bitmaps on one worker thread. Requests wait in a queue under m_Lock; the worker takes
 * them in order, decodes with the lock released, and gathers results until TakeResults empties
 * them. A posted window message tells the target that the gathered results are no longer empty.
 * Destruction sets m_bStopping and joins the worker, dropping requests still queued.
 */
#include "outside/Estrivel/picture_decoder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "platform/fs/fs.h"

namespace estrivel {

namespace {

unsigned long BigEndian32(const unsigned char* b) {
  return (static_cast<unsigned long>(b[0]) << 24) | (static_cast<unsigned long>(b[1]) << 16) |
         (static_cast<unsigned long>(b[2]) << 8) | b[3];
}

unsigned long LittleEndian32(const unsigned char* b) {
  return (static_cast<unsigned long>(b[3]) << 24) | (static_cast<unsigned long>(b[2]) << 16) |
         (static_cast<unsigned long>(b[1]) << 8) | b[0];
}

// The size a picture of `size` is scaled to so that it fits max x max.
CSize Fitted(CSize size, int maxWidth, int maxHeight) {
  if (size.cx <= 0 || size.cy <= 0) return CSize(0, 0);
  double scale = 1.0;
  if (size.cx > maxWidth) scale = static_cast<double>(maxWidth) / size.cx;
  // Tests the height already reduced for the width, so this can only shrink the scale further and
  // the width still fits. 1000 x 800 into 240 x 160: 0.24 gives a height of 192, so the scale
  // becomes 0.2 and the result 200 x 160.
  if (size.cy * scale > maxHeight) scale = static_cast<double>(maxHeight) / size.cy;
  // The floor of 1 keeps a very flat picture visible: 5000 x 2 at 0.048 would otherwise get height
  // 0.
  return CSize(std::max(1, static_cast<int>(size.cx * scale)), std::max(1, static_cast<int>(size.cy * scale)));
}

}  // namespace

// Decodes no pixels, so the answer is only a claim and may be zero in either direction. On false,
// *size is left as it was.
bool PictureFileSize(const std::string& nativePath, CSize* size) {
  unsigned char head[26] = {};
  std::FILE* file = std::fopen(nativePath.c_str(), "rb");
  if (file == nullptr) return false;
  const size_t read = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (read >= 24 && std::equal(kPng, kPng + 8, head) && std::equal(head + 12, head + 16, "IHDR")) {
    const unsigned long w = BigEndian32(head + 16), h = BigEndian32(head + 20);
    if (w > 0x7FFFFFFFUL || h > 0x7FFFFFFFUL) return false;
    *size = CSize(static_cast<int>(w), static_cast<int>(h));
    return true;
  }
  if (read >= 26 && head[0] == 'B' && head[1] == 'M') {
    // A 12-byte info header holds 16-bit sizes, the longer ones signed 32-bit sizes.
    if (LittleEndian32(head + 14) == 12) {
      *size = CSize(head[18] | (head[19] << 8), head[20] | (head[21] << 8));
      return true;
    }
    const long long w = static_cast<int>(LittleEndian32(head + 18));
    // A negative height marks rows stored top to bottom. Widening before the absolute value lets
    // -2147483648 be clamped to 2147483647 instead of overflowing.
    const long long h = static_cast<int>(LittleEndian32(head + 22));
    *size = CSize(static_cast<int>(std::min<long long>(std::llabs(w), 0x7FFFFFFF)),
                  static_cast<int>(std::min<long long>(std::llabs(h), 0x7FFFFFFF)));
    return true;
  }
  return false;
}

bool PictureDecoder::StampOf(const std::string& nativePath, Stamp* stamp) {
  struct stat file {};
  if (::stat(nativePath.c_str(), &file) != 0) return false;
  *stamp = Stamp{static_cast<long long>(file.st_size),
                 static_cast<long long>(file.st_mtim.tv_sec) * 1000000000LL + file.st_mtim.tv_nsec,
                 static_cast<unsigned long long>(file.st_ino)};
  return true;
}

PictureDecoder::PictureDecoder(HWND target, UINT message, int maxWidth, int maxHeight)
    : m_hTarget(target), m_nMessage(message), m_nMaxWidth(maxWidth), m_nMaxHeight(maxHeight) {}

PictureDecoder::~PictureDecoder() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_bStopping = true;
    // Moved out so that the join happens without m_Lock, which the worker needs to finish. A
    // decode under way is waited for.
    thread = std::move(m_Thread);
  }
  m_Wake.notify_all();
  if (thread.joinable()) thread.join();
}

void PictureDecoder::Request(const CString& path, CSize claimed) {
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_bStopping) return;
    m_Waiting.push_back({path, claimed});
    if (!m_Thread.joinable()) m_Thread = std::thread(&PictureDecoder::Run, this);
  }
  m_Wake.notify_all();
}

std::vector<PictureDecoder::Result> PictureDecoder::TakeResults() {
  std::lock_guard<std::mutex> guard(m_Lock);
  std::vector<Result> taken;
  taken.swap(m_Done);
  return taken;
}

void PictureDecoder::Run() {
  for (;;) {
    Wanted wanted;
    {
      std::unique_lock<std::mutex> lock(m_Lock);
      m_Wake.wait(lock, [this] { return m_bStopping || !m_Waiting.empty(); });
      if (m_bStopping) return;
      wanted = std::move(m_Waiting.front());
      m_Waiting.pop_front();
    }
    Result result = Decode(wanted);
    bool first = false;
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      if (m_bStopping) return;
      // Only the result that ends an empty m_Done posts; three finished before TakeResults cost
      // one message, and the next after it posts again.
      first = m_Done.empty();
      m_Done.push_back(std::move(result));
    }
    // One message for the results gathered before the view took them.
    if (first) ::PostMessage(m_hTarget, m_nMessage, 0, 0);
  }
}

// Runs without m_Lock, so it may read only its argument and the const members.
PictureDecoder::Result PictureDecoder::Decode(const Wanted& wanted) const {
  Result result;
  result.path = wanted.path;
  const CString& path = wanted.path;
  // The file as it is before it is read: one not there yet may still come
  // before it is read (another thread saves received pictures).
  result.there = StampOf(platform::fs::ToNative(path.str()), &result.stamp);
  // Without a usable claim, 0 x 0 makes LoadImage keep the file's own size.
  const bool sized = wanted.claimed.cx > 0 && wanted.claimed.cy > 0;
  const CSize claimed = wanted.claimed;
  const CSize shown = sized ? Fitted(claimed, m_nMaxWidth, m_nMaxHeight) : CSize(0, 0);
  // Read straight at the shown size: the whole picture lives only while it
  // is scaled.
  HANDLE image = ::LoadImage(nullptr, path.GetString(), IMAGE_BITMAP, shown.cx, shown.cy, LR_LOADFROMFILE);
  // The result still carries path, there and stamp, which tell a missing file from one that does
  // not decode.
  if (image == nullptr) return result;
  result.bitmap = std::make_unique<CBitmap>();
  result.bitmap->Attach(reinterpret_cast<HBITMAP>(image));
  BITMAP info{};
  result.bitmap->GetBitmap(&info);
  result.size = sized ? claimed : CSize(info.bmWidth, info.bmHeight);
  result.shown = CSize(info.bmWidth, info.bmHeight);
  return result;
}

}  // namespace estrivel
