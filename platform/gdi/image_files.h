// Reading the program's picture files: Windows bitmaps (.bmp), PNG and icon
// files (.ico).
//
// Supported forms:
// - BMP: 1, 4, 8, 16, 24 and 32 bits per pixel, uncompressed or with bit
//   fields, bottom-up or top-down, with the 40-byte or a later (V4, V5) info
//   header. A bitmap is opaque (a 32-bit bitmap's fourth byte is ignored).
// - PNG: any form libpng reads, with its alpha.
// - ICO: entries stored as PNG or as a device-independent bitmap with its AND
//   mask (32-bit entries use their alpha; others are opaque where the mask is 0).
// A picture of more than kMaxPicturePixels (platform/gdi/canvas.h) is refused
// from its header, before any of it is decoded.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/canvas.h"

namespace platform::gdi {

// Decodes a whole .bmp file image.
bool DecodeBmp(const std::vector<unsigned char>& file, Canvas* out);

// Decodes a PNG held in memory.
bool DecodePngMemory(const unsigned char* data, size_t size, Canvas* out);

// Decodes an .ico file image, choosing the entry for the wanted size: an entry
// of exactly that size (the deepest colour if several), else the smallest one
// larger, else the largest. A wanted size of 0 chooses the largest entry. The
// chosen picture is scaled to the wanted size when it differs.
bool DecodeIco(const std::vector<unsigned char>& file, int want_w, int want_h, Canvas* out);

// Decodes a BMP or PNG file image (told apart by its first bytes) as an
// opaque bitmap.
bool DecodeBitmapImage(const std::vector<unsigned char>& file, Canvas* out);

// Reads a picture file as a bitmap: DecodeBitmapImage of the file's bytes.
bool LoadBitmapFile(const std::string& path, Canvas* out);

// Reads a picture file as an icon: ICO, or a BMP or PNG taken as a one-entry
// icon; scaled to the wanted size as DecodeIco says.
bool LoadIconFile(const std::string& path, int want_w, int want_h, Canvas* out);

// A hook called on the loading thread each time LoadImage has looked for a
// bitmap file by its path (LR_LOADFROMFILE): the native path and whether the
// picture was read. A test makes a file arrive at the moment a window looks
// for it (a received picture that another thread saves while a window paints).
using ImageFileHook = std::function<void(const std::string& path, bool read)>;
void SetImageFileHook(ImageFileHook hook);  // empty: no hook

}  // namespace platform::gdi
