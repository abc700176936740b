// Bitmaps and icons from files and from the resource folder.
#include <mutex>
#include <string>
#include <sys/stat.h>

#include "platform/fs/fs.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/image_files.h"

namespace platform::gdi {

namespace {

std::mutex& FolderLock() {
  static std::mutex lock;
  return lock;
}

// Empty means no folder has been set. Touch it only while holding FolderLock().
std::string& FolderSetting() {
  static std::string folder;
  return folder;
}

std::mutex& HookLock() {
  static std::mutex lock;
  return lock;
}

ImageFileHook& HookSetting() {  // GUARDED_BY(HookLock())
  static ImageFileHook hook;
  return hook;
}

// Tells the hook, if there is one, that `path` was looked for.
void LookedFor(const std::string& path, bool read) {
  // The hook is copied under the lock and called after its release, so it may itself call
  // SetImageFileHook without deadlock, and a slow hook does not hold up other threads.
  ImageFileHook hook;
  {
    std::lock_guard<std::mutex> guard(HookLock());
    hook = HookSetting();
  }
  if (hook) hook(path, read);
}

// Directories do not count, which matters for the candidate without an extension: a folder of that
// name must not be taken for the picture.
bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file behind a resource: the first of the candidate names that exists.
std::string ResourceFile(LPCSTR name, UINT type) {
  // A name that is a whole path is taken as it stands.
  std::string base;
  // A numeric id becomes a file name in the resource folder: 101 gives "101", to which the
  // extensions below are added.
  if (IS_INTRESOURCE(name)) {
    base = ResourceFolder() + "/" + std::to_string(reinterpret_cast<ULONG_PTR>(name));
  } else {
    base = platform::fs::ToNative(name);
    if (base.empty() || base[0] != '/') base = ResourceFolder() + "/" + base;
  }
  const char* const bitmap_ext[] = {".bmp", ".png", ""};
  const char* const icon_ext[] = {".ico", ".png", ""};
  // Cursors share the icon list. The bare name comes last, so a name that already has its
  // extension is still found.
  for (const char* ext : type == IMAGE_BITMAP ? bitmap_ext : icon_ext) {
    if (IsFile(base + ext)) return base + ext;
  }
  return std::string();
}

}  // namespace

// A call already under way on another thread works on its own copy and may still run the old hook
// after this returns.
void SetImageFileHook(ImageFileHook hook) {
  std::lock_guard<std::mutex> guard(HookLock());
  HookSetting() = std::move(hook);
}

void SetResourceFolder(const std::string& native_path) {
  std::lock_guard<std::mutex> guard(FolderLock());
  FolderSetting() = native_path;
}

// Copies the bytes before decoding, so the caller's buffer is not needed afterwards. Returns null
// when they decode as neither BMP nor PNG.
HBITMAP LoadBitmapFromMemory(const void* data, size_t size) {
  if (!data || size == 0) return nullptr;
  const auto* bytes = static_cast<const unsigned char*>(data);
  Canvas picture;
  if (!DecodeBitmapImage(std::vector<unsigned char>(bytes, bytes + size), &picture)) {
    return nullptr;
  }
  return new Bitmap(std::move(picture));
}

std::string ResourceFolder() {
  {
    std::lock_guard<std::mutex> guard(FolderLock());
    // Returned by value, so the copy is made while the lock is still held.
    if (!FolderSetting().empty()) return FolderSetting();
  }
  return platform::fs::ToNative(platform::fs::ProgramFolder()) + "res";
}

}  // namespace platform::gdi

using platform::gdi::Bitmap;
using platform::gdi::Canvas;
using platform::gdi::Icon;

HANDLE LoadImage(HINSTANCE, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
  if (!name || (type != IMAGE_BITMAP && type != IMAGE_ICON && type != IMAGE_CURSOR)) {
    return nullptr;
  }
  std::string path;
  if (flags & LR_LOADFROMFILE) {
    // A numeric id is not a pointer to text and must not reach ToNative.
    if (IS_INTRESOURCE(name)) return nullptr;
    path = platform::fs::ToNative(name);
  } else {
    path = platform::gdi::ResourceFile(name, type);
  }
  if (path.empty()) return nullptr;
  Canvas picture;
  if (type == IMAGE_BITMAP) {
    const bool read = platform::gdi::LoadBitmapFile(path, &picture);
    // Comes before the failure return so that the hook also hears of files that could not be read.
    // Icons and resource lookups are not reported.
    if (flags & LR_LOADFROMFILE) platform::gdi::LookedFor(path, read);
    if (!read) return nullptr;
    // A side of 0 keeps the picture's own, not its proportions: cx 64 and cy 0 turn 100x50 into
    // 64x50.
    if ((cx > 0 || cy > 0) && (cx != picture.Width() || cy != picture.Height())) {
      picture = platform::gdi::ScaleCanvas(picture, cx > 0 ? cx : picture.Width(),
                                           cy > 0 ? cy : picture.Height());
    }
    return reinterpret_cast<HANDLE>(new Bitmap(std::move(picture)));
  }
  // The default size applies only when both sides are 0 and the flag is set. Without the flag the
  // zeros go on to LoadIconFile, which then takes the largest entry at its own size.
  if (cx == 0 && cy == 0 && (flags & LR_DEFAULTSIZE)) {
    cx = 32;
    cy = 32;
  }
  if (!platform::gdi::LoadIconFile(path, cx, cy, &picture)) return nullptr;
  return reinterpret_cast<HANDLE>(new Icon(std::move(picture)));
}

HBITMAP LoadBitmap(HINSTANCE instance, LPCSTR name) {
  return reinterpret_cast<HBITMAP>(LoadImage(instance, name, IMAGE_BITMAP, 0, 0, 0));
}

HICON LoadIcon(HINSTANCE instance, LPCSTR name) {
  return reinterpret_cast<HICON>(LoadImage(instance, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
}

BOOL DestroyIcon(HICON icon) {
  if (!icon) return FALSE;
  // The handle is the Icon object itself, so it must not be used again after this.
  delete icon;
  return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
  if (!dc || !icon) return FALSE;
  const Canvas& image = icon->image();
  platform::gdi::Target t = dc->target();
  platform::gdi::BlendImage(t, x, y, image.Width(), image.Height(), image);
  return TRUE;
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH flicker,
                UINT flags) {
  if (!dc || !icon) return FALSE;
  const Canvas& image = icon->image();
  // Each side is settled separately: 0 means 32 with DI_DEFAULTSIZE, otherwise the icon's own
  // size.
  if (cx == 0) cx = (flags & DI_DEFAULTSIZE) ? 32 : image.Width();
  if (cy == 0) cy = (flags & DI_DEFAULTSIZE) ? 32 : image.Height();
  platform::gdi::Target t = dc->target();
  // The box is filled before blending, so the brush colour shows through the transparent parts of
  // the icon. A hollow brush leaves the background as it was.
  if (flicker && !flicker->hollow()) {
    t.FillBox({x, y, x + cx, y + cy}, platform::gdi::PixelFromColour(flicker->colour()));
  }
  platform::gdi::BlendImage(t, x, y, cx, cy, image);
  return TRUE;
}
