// Block transfers, memory device contexts, and bitmaps and icons read from
// PNG, BMP and ICO files.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <vector>

#include "platform/gdi/afxgdi.h"
#include "platform/gdi/image_files.h"
#include "platform/gdi/tests/allocation_watch.h"
#include "platform/gdi/tests/gdi_fixture.h"

namespace platform::gdi {
namespace {

using testing::AllocationWatch;
using testing::MemoryDc;
using testing::TempPath;
constexpr COLORREF kWhite = RGB(255, 255, 255);

void Put16(std::vector<unsigned char>* b, uint32_t v) {
  b->push_back(v & 0xFF);
  b->push_back((v >> 8) & 0xFF);
}
void Put32(std::vector<unsigned char>* b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// BITMAPINFOHEADER for a picture of width x height at bpp.
void PutInfoHeader(std::vector<unsigned char>* b, int width, int height, int bpp, int colours) {
  Put32(b, 40);
  Put32(b, static_cast<uint32_t>(width));
  Put32(b, static_cast<uint32_t>(height));
  Put16(b, 1);
  Put16(b, static_cast<uint32_t>(bpp));
  Put32(b, 0);  // BI_RGB
  Put32(b, 0);
  Put32(b, 2835);
  Put32(b, 2835);
  Put32(b, static_cast<uint32_t>(colours));
  Put32(b, 0);
}

void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A 24-bit bottom-up BMP of 3 x 2 pixels (rows padded to 12 bytes).
std::vector<unsigned char> Bmp24(const COLORREF (&pixels)[2][3]) {
  std::vector<unsigned char> b = {'B', 'M'};
  const uint32_t stride = 12;
  Put32(&b, 14 + 40 + stride * 2);
  Put32(&b, 0);
  Put32(&b, 14 + 40);
  PutInfoHeader(&b, 3, 2, 24, 0);
  for (int y = 1; y >= 0; --y) {  // bottom row first
    for (int x = 0; x < 3; ++x) {
      b.push_back(GetBValue(pixels[y][x]));
      b.push_back(GetGValue(pixels[y][x]));
      b.push_back(GetRValue(pixels[y][x]));
    }
    for (uint32_t pad = 9; pad < stride; ++pad) b.push_back(0);
  }
  return b;
}

TEST(BlitTest, BitBltCopiesTheBlockAndClipsAtTheEdges) {
  MemoryDc src(10, 10);
  MemoryDc dst(10, 10);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) SetPixel(src.dc(), 2 + x, 2 + y, RGB(10 * x, 10 * y, 7));
  }
  ASSERT_TRUE(BitBlt(dst.dc(), 5, 6, 3, 3, src.dc(), 2, 2, SRCCOPY));
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(dst.At(5 + x, 6 + y), RGB(10 * x, 10 * y, 7));
  }
  EXPECT_EQ(dst.At(4, 6), kWhite);
  EXPECT_EQ(dst.At(8, 6), kWhite);
  EXPECT_EQ(dst.At(5, 9), kWhite);
  // Partly outside the target: the rest lands, nothing faults.
  ASSERT_TRUE(BitBlt(dst.dc(), 8, 8, 3, 3, src.dc(), 2, 2, SRCCOPY));
  EXPECT_EQ(dst.At(9, 9), RGB(10, 10, 7));
  // Copy within one surface takes the source before it is overwritten.
  ASSERT_TRUE(BitBlt(src.dc(), 3, 2, 3, 1, src.dc(), 2, 2, SRCCOPY));
  EXPECT_EQ(src.At(3, 2), RGB(0, 0, 7));
  EXPECT_EQ(src.At(4, 2), RGB(10, 0, 7));
  EXPECT_EQ(src.At(5, 2), RGB(20, 0, 7));
}

// Moving a block within one surface (as a view scrolls its picture): every
// pixel lands as it stood before the copy, whichever way the block moves.
TEST(BlitTest, BitBltWithinOneSurfaceReadsEachPixelBeforeItIsOverwritten) {
  struct Move {
    int dx, dy, sx, sy;
  };
  const Move moves[] = {{0, 0, 0, 3}, {0, 3, 0, 0}, {1, 0, 0, 2}, {0, 2, 1, 0}, {2, 1, 0, 0}};
  auto original = [](int x, int y) { return RGB(20 * x, 20 * y, 9); };
  for (const Move& m : moves) {
    SCOPED_TRACE(::testing::Message() << "to " << m.dx << "," << m.dy << " from " << m.sx << "," << m.sy);
    MemoryDc surface(10, 10);
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 10; ++x) SetPixel(surface.dc(), x, y, original(x, y));
    }
    ASSERT_TRUE(BitBlt(surface.dc(), m.dx, m.dy, 7, 7, surface.dc(), m.sx, m.sy, SRCCOPY));
    for (int y = 0; y < 7; ++y) {
      for (int x = 0; x < 7; ++x) ASSERT_EQ(surface.At(m.dx + x, m.dy + y), original(m.sx + x, m.sy + y));
    }
    EXPECT_EQ(surface.At(9, 9), original(9, 9));
  }
}

TEST(BlitTest, StretchBltNearestAndHalftone) {
  MemoryDc src(4, 4);
  SetPixel(src.dc(), 0, 0, RGB(200, 0, 0));
  SetPixel(src.dc(), 1, 0, RGB(0, 200, 0));
  SetPixel(src.dc(), 0, 1, RGB(0, 0, 200));
  SetPixel(src.dc(), 1, 1, RGB(100, 100, 100));
  MemoryDc big(8, 8);
  ASSERT_TRUE(StretchBlt(big.dc(), 0, 0, 4, 4, src.dc(), 0, 0, 2, 2, SRCCOPY));
  EXPECT_EQ(big.At(0, 0), RGB(200, 0, 0));
  EXPECT_EQ(big.At(1, 1), RGB(200, 0, 0));
  EXPECT_EQ(big.At(2, 1), RGB(0, 200, 0));
  EXPECT_EQ(big.At(3, 3), RGB(100, 100, 100));
  EXPECT_EQ(big.At(4, 0), kWhite);

  MemoryDc small(4, 4);
  SetStretchBltMode(small.dc(), HALFTONE);
  ASSERT_TRUE(StretchBlt(small.dc(), 1, 1, 1, 1, src.dc(), 0, 0, 2, 2, SRCCOPY));
  EXPECT_EQ(small.At(1, 1), RGB(75, 75, 75));  // the mean of the four
}

TEST(MemoryDcTest, SelectObjectAnswersTheReplacedObject) {
  HDC a = CreateCompatibleDC(nullptr);
  HDC b = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(a, 7, 5);
  BITMAP info{};
  ASSERT_EQ(GetObject(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmWidth, 7);
  EXPECT_EQ(info.bmHeight, 5);

  HGDIOBJ default_bitmap = SelectObject(a, bitmap);
  ASSERT_NE(default_bitmap, nullptr);
  EXPECT_EQ(SelectObject(b, bitmap), nullptr);  // one device context at a time
  EXPECT_FALSE(DeleteObject(bitmap));           // still selected
  EXPECT_EQ(GetPixel(a, 6, 4), RGB(0, 0, 0));  // a new bitmap is black
  EXPECT_EQ(GetPixel(a, 7, 4), CLR_INVALID);
  EXPECT_EQ(SelectObject(a, default_bitmap), nullptr);  // freed on deselection
  EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_PEN)));  // stock: nothing happens
  EXPECT_EQ(GetObjectType(GetStockObject(WHITE_PEN)), OBJ_PEN);
  DeleteDC(a);
  DeleteDC(b);
}

TEST(MemoryDcTest, MfcWrappersRestoreTheOldObjects) {
  CDC mem;
  ASSERT_TRUE(mem.CreateCompatibleDC(nullptr));
  CBitmap canvas;
  ASSERT_TRUE(canvas.CreateCompatibleBitmap(&mem, 6, 6));
  CBitmap* old_bitmap = mem.SelectObject(&canvas);
  CPen pen(PS_SOLID, 1, RGB(1, 2, 3));
  CPen* old_pen = mem.SelectObject(&pen);
  ASSERT_NE(old_pen, nullptr);
  EXPECT_EQ(old_pen->m_hObject, GetStockObject(BLACK_PEN));
  EXPECT_EQ(mem.GetCurrentPen(), CPen::FromHandle(pen));
  mem.MoveTo(0, 0);
  mem.LineTo(6, 0);
  EXPECT_EQ(mem.GetPixel(5, 0), RGB(1, 2, 3));
  mem.SelectObject(old_pen);
  EXPECT_EQ(mem.GetCurrentPen()->m_hObject, GetStockObject(BLACK_PEN));
  mem.SelectObject(old_bitmap);
}

TEST(ImageFileTest, PngSavedAndReadBackEqual) {
  Canvas picture(5, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) picture.SetColour(x, y, RGB(x * 50, y * 60, 255 - x * y * 10));
  }
  const std::string path = TempPath("picture.png");
  ASSERT_TRUE(SaveCanvasPng(picture, path));
  Canvas back;
  ASSERT_TRUE(LoadCanvasPng(path, &back));
  EXPECT_EQ(back, picture);

  // The same file as a bitmap through LoadImage.
  HBITMAP bitmap =
      reinterpret_cast<HBITMAP>(LoadImage(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  ASSERT_NE(bitmap, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  EXPECT_EQ(GetPixel(dc, 4, 3), RGB(200, 180, 135));
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bitmap);
  EXPECT_FALSE(SaveCanvasPng(picture, "/nonexistent-folder/x.png"));
}

// A grey PNG of width x height.
std::vector<unsigned char> GreyPng(int width, int height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_GRAY;
  const std::vector<png_byte> pixels(static_cast<size_t>(width) * height, 0x80);
  // One grey compresses to far less than a megabyte.
  std::vector<unsigned char> file(1 << 20);
  png_alloc_size_t size = file.size();
  EXPECT_NE(png_image_write_to_memory(&image, file.data(), &size, 0, pixels.data(), 0, nullptr), 0);
  file.resize(size);
  return file;
}

// A PNG of one pixel whose header claims width x height.
std::vector<unsigned char> PngClaiming(uint32_t width, uint32_t height) {
  std::vector<unsigned char> file = GreyPng(1, 1);
  // The header chunk: length (8), type "IHDR" (12), width (16), height (20),
  // five more bytes, its CRC over type and data (29).
  for (int i = 0; i < 4; ++i) {
    file[16 + i] = static_cast<unsigned char>(width >> (24 - 8 * i));
    file[20 + i] = static_cast<unsigned char>(height >> (24 - 8 * i));
  }
  const uLong crc = crc32(0, file.data() + 12, 17);
  for (int i = 0; i < 4; ++i) file[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
  return file;
}

// A one-bit BMP of width x height, all black.
std::vector<unsigned char> OneBitBmp(int width, int height) {
  const uint32_t stride = ((static_cast<uint32_t>(width) + 31) / 32) * 4;
  const uint32_t offset = 14 + 40 + 8;
  std::vector<unsigned char> b = {'B', 'M'};
  Put32(&b, offset + stride * static_cast<uint32_t>(height));
  Put32(&b, 0);
  Put32(&b, offset);
  PutInfoHeader(&b, width, height, 1, 2);
  Put32(&b, 0x00000000);
  Put32(&b, 0x00FFFFFF);
  b.resize(offset + stride * static_cast<size_t>(height), 0);
  return b;
}

// A picture is refused from its header once it has more pixels than a
// picture may have, before any of its pixels is allocated: one that claims
// a size its data does not hold (a few hundred bytes that claim 16384 x
// 16384) and one that really holds that many, each side within 16384. One
// of the largest size allowed still reads whole, as a bitmap and from
// memory.
TEST(ImageFileTest, PicturesOfTooManyPixelsAreRefusedBeforeTheirPixelsAreAllocated) {
  struct Case {
    const char* what;
    std::vector<unsigned char> file;
    bool reads;
  };
  const Case cases[] = {
      {"png_claiming_16384x16384", PngClaiming(16384, 16384), false},
      {"png_16384x1025", GreyPng(16384, 1025), false},
      {"bmp_4097x4096", OneBitBmp(4097, 4096), false},
      {"png_4096x4096", GreyPng(4096, 4096), true},
      {"bmp_4096x64", OneBitBmp(4096, 64), true},
  };
  ASSERT_EQ(kMaxPicturePixels, 4096LL * 4096);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = TempPath(c.what);
    WriteFile(path, c.file);
    AllocationWatch watch;
    HBITMAP bitmap =
        reinterpret_cast<HBITMAP>(LoadImage(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    Canvas from_memory;
    EXPECT_EQ(DecodeBitmapImage(c.file, &from_memory), c.reads);
    EXPECT_EQ(bitmap != nullptr, c.reads);
    if (!c.reads) {
      EXPECT_EQ(LoadImage(nullptr, path.c_str(), IMAGE_ICON, 32, 32, LR_LOADFROMFILE), nullptr);
    }
    // Beyond the file's bytes (read in growing steps), a picture that reads
    // takes its canvas and a refused one nothing of its size.
    const size_t canvas = c.reads ? static_cast<size_t>(kMaxPicturePixels) * sizeof(Pixel) : 0;
    EXPECT_LE(watch.Largest(), std::max(canvas, 2 * c.file.size()) + (1u << 20));
    if (c.reads) {
      BITMAP info{};
      ASSERT_NE(GetObject(bitmap, sizeof info, &info), 0);
      EXPECT_EQ(info.bmWidth, 4096);
      EXPECT_EQ(info.bmHeight, from_memory.Height());
      EXPECT_EQ(from_memory.At(4095, from_memory.Height() - 1) & 0x00FFFFFFu, c.file[0] == 'B' ? 0u : 0x808080u);
    }
    if (bitmap != nullptr) DeleteObject(bitmap);
  }
}

TEST(ImageFileTest, BmpReadTopRowFirstWithPaddedRows) {
  const COLORREF pixels[2][3] = {{RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)},
                                 {RGB(1, 2, 3), RGB(4, 5, 6), RGB(7, 8, 9)}};
  const std::string path = TempPath("three.bmp");
  WriteFile(path, Bmp24(pixels));
  // The system writes '\' in paths.
  std::string windows_path = path;
  for (char& c : windows_path) {
    if (c == '/') c = '\\';
  }
  CBitmap bitmap;
  ASSERT_TRUE(bitmap.Attach(reinterpret_cast<HBITMAP>(
      LoadImage(nullptr, windows_path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE))));
  BITMAP info{};
  bitmap.GetBitmap(&info);
  EXPECT_EQ(info.bmWidth, 3);
  EXPECT_EQ(info.bmHeight, 2);
  CDC mem;
  mem.CreateCompatibleDC(nullptr);
  CBitmap* old = mem.SelectObject(&bitmap);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(mem.GetPixel(x, y), pixels[y][x]) << x << "," << y;
  }
  mem.SelectObject(old);

  // The same picture from memory.
  const std::vector<unsigned char> bytes = Bmp24(pixels);
  CBitmap from_memory;
  ASSERT_TRUE(from_memory.Attach(LoadBitmapFromMemory(bytes.data(), bytes.size())));
  old = mem.SelectObject(&from_memory);
  EXPECT_EQ(mem.GetPixel(2, 1), pixels[1][2]);
  mem.SelectObject(old);
  EXPECT_EQ(LoadBitmapFromMemory("GIF89a", 6), nullptr);

  EXPECT_EQ(LoadImage(nullptr, TempPath("missing.bmp").c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE),
            nullptr);
  WriteFile(TempPath("bad.bmp"), {'B', 'M', 1, 2, 3});
  EXPECT_EQ(LoadImage(nullptr, TempPath("bad.bmp").c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE),
            nullptr);
}

TEST(ImageFileTest, BitmapResourcesComeFromTheResourceFolder) {
  const COLORREF pixels[2][3] = {{RGB(9, 9, 9), 0, 0}, {0, 0, RGB(8, 8, 8)}};
  const std::string folder = ::testing::TempDir();
  WriteFile(folder + "/1076.bmp", Bmp24(pixels));
  SetResourceFolder(folder);
  CBitmap bitmap;
  ASSERT_TRUE(bitmap.LoadBitmap(1076));
  BITMAP info{};
  bitmap.GetBitmap(&info);
  EXPECT_EQ(info.bmWidth, 3);
  CBitmap none;
  EXPECT_FALSE(none.LoadBitmap(1079));
  SetResourceFolder("");
}

// An icon file with one 32-bit entry of 2 x 2: opaque red, half-transparent
// blue, two fully transparent pixels.
std::vector<unsigned char> Ico32() {
  std::vector<unsigned char> dib;
  PutInfoHeader(&dib, 2, 4, 32, 0);  // height doubled: colour and mask
  // Bottom row first: (0,1) transparent, (1,1) transparent.
  for (int i = 0; i < 2; ++i) Put32(&dib, 0x00000000);
  // Top row: (0,0) red opaque, (1,0) blue at alpha 128.
  Put32(&dib, 0xFFFF0000);
  Put32(&dib, 0x800000FF);
  for (int i = 0; i < 2; ++i) Put32(&dib, 0);  // AND mask rows (4 bytes each)
  std::vector<unsigned char> f;
  Put16(&f, 0);
  Put16(&f, 1);
  Put16(&f, 1);
  f.push_back(2);
  f.push_back(2);
  f.push_back(0);
  f.push_back(0);
  Put16(&f, 1);
  Put16(&f, 32);
  Put32(&f, static_cast<uint32_t>(dib.size()));
  Put32(&f, 6 + 16);
  f.insert(f.end(), dib.begin(), dib.end());
  return f;
}

TEST(IconTest, DrawnWithItsTransparency) {
  const std::string path = TempPath("two.ico");
  WriteFile(path, Ico32());
  HICON icon = reinterpret_cast<HICON>(LoadImage(nullptr, path.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
  ASSERT_NE(icon, nullptr);
  MemoryDc m(6, 6);
  ASSERT_TRUE(DrawIcon(m.dc(), 1, 1, icon));
  EXPECT_EQ(m.At(1, 1), RGB(255, 0, 0));
  EXPECT_EQ(m.At(2, 1), RGB(127, 127, 255));  // half blue over white
  EXPECT_EQ(m.At(1, 2), kWhite);
  EXPECT_EQ(m.At(3, 1), kWhite);
  // DrawIconEx scales to the size asked for.
  MemoryDc n(6, 6);
  ASSERT_TRUE(DrawIconEx(n.dc(), 0, 0, icon, 4, 4, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(n.At(1, 1), RGB(255, 0, 0));
  EXPECT_EQ(n.At(0, 3), kWhite);
  EXPECT_TRUE(DestroyIcon(icon));

  // Asked for at 16 x 16, the 2 x 2 picture is scaled up.
  HICON big = reinterpret_cast<HICON>(LoadImage(nullptr, path.c_str(), IMAGE_ICON, 16, 16, LR_LOADFROMFILE));
  ASSERT_NE(big, nullptr);
  MemoryDc o(20, 20);
  DrawIcon(o.dc(), 0, 0, big);
  EXPECT_EQ(o.At(3, 3), RGB(255, 0, 0));
  EXPECT_EQ(o.At(12, 12), kWhite);
  DestroyIcon(big);
}

}  // namespace
}  // namespace platform::gdi
