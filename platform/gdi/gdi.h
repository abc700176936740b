// GDI: drawing on off-screen canvases with the Windows names and pixel rules.
//
// Every device context draws on a Canvas (platform/gdi/canvas.h): a window's
// device context on the window's canvas (platform/gdi/window_canvas.h), a
// memory device context on the bitmap selected into it. Rules kept from GDI:
// - MoveToEx/LineTo: a line leaves out its end point; the current position
//   moves to the end point.
// - Rectangle/RoundRect: the outline is drawn with the current pen on the
//   rectangle's own outer pixels (right and bottom exclusive) and the inside
//   filled with the current brush; with the null pen the filled shape is one
//   pixel narrower and lower. The hollow brush fills nothing.
// - FillRect covers exactly left <= x < right, top <= y < bottom; an empty or
//   inverted rectangle fills nothing.
// - SetPixel answers the colour set, or CLR_INVALID outside the surface; GetPixel
//   answers CLR_INVALID outside the surface.
// - SelectObject answers the object it replaces (NULL on failure: a bitmap is
//   selected into one memory device context at a time and never into a window's).
// - DeleteObject of a stock object does nothing and answers TRUE; of an object
//   still selected into a device context it answers FALSE, and the object is
//   freed when it is deselected.
// - Text (TextOut, DrawText, DrawState) is GBK; it is drawn in the text colour,
//   on a box of the background colour in OPAQUE mode (the default) and on
//   nothing in TRANSPARENT mode. Font heights and faces: platform/gdi/font_engine.h.
// Pens are solid (any style other than PS_NULL draws a solid line); a pen
// wider than 1 draws a square of its width at each point of a line and its
// width inside a shape's rectangle. Brushes are solid or hollow. Coordinates
// are device pixels (no mapping modes, no clipping regions).
#pragma once

#include "platform/gdi/objects.h"

using LPINT = INT*;

// --- Structures --------------------------------------------------------------

constexpr int LF_FACESIZE = 32;

struct LOGFONT {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  CHAR lfFaceName[LF_FACESIZE];
};
using LOGFONTA = LOGFONT;
using LPLOGFONT = LOGFONT*;

struct TEXTMETRIC {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmCharSet;
};
using LPTEXTMETRIC = TEXTMETRIC*;

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};

struct LOGPEN {
  UINT lopnStyle;
  POINT lopnWidth;
  COLORREF lopnColor;
};

struct LOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  ULONG_PTR lbHatch;
};

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};
using LPPAINTSTRUCT = PAINTSTRUCT*;

// --- Constants ---------------------------------------------------------------

// Pen styles.
constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;
constexpr int PS_DOT = 2;
constexpr int PS_DASHDOT = 3;
constexpr int PS_DASHDOTDOT = 4;
constexpr int PS_NULL = 5;
constexpr int PS_INSIDEFRAME = 6;

// Brush styles (LOGBRUSH).
constexpr UINT BS_SOLID = 0;
constexpr UINT BS_NULL = 1;
constexpr UINT BS_HOLLOW = BS_NULL;

// Stock objects.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int OEM_FIXED_FONT = 10;
constexpr int ANSI_FIXED_FONT = 11;
constexpr int ANSI_VAR_FONT = 12;
constexpr int SYSTEM_FONT = 13;
constexpr int DEVICE_DEFAULT_FONT = 14;
constexpr int SYSTEM_FIXED_FONT = 16;
constexpr int DEFAULT_GUI_FONT = 17;

// GetObjectType / GetCurrentObject.
constexpr UINT OBJ_PEN = 1;
constexpr UINT OBJ_BRUSH = 2;
constexpr UINT OBJ_DC = 3;
constexpr UINT OBJ_FONT = 6;
constexpr UINT OBJ_BITMAP = 7;
constexpr UINT OBJ_MEMDC = 10;

// Background modes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// Stretch modes.
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;
constexpr int STRETCH_ANDSCANS = BLACKONWHITE;
constexpr int STRETCH_ORSCANS = WHITEONBLACK;
constexpr int STRETCH_DELETESCANS = COLORONCOLOR;
constexpr int STRETCH_HALFTONE = HALFTONE;

// Raster operations of BitBlt/StretchBlt.
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;

// Font weights, character sets, precisions, qualities, pitches and families.
constexpr int FW_DONTCARE = 0;
constexpr int FW_THIN = 100;
constexpr int FW_LIGHT = 300;
constexpr int FW_NORMAL = 400;
constexpr int FW_MEDIUM = 500;
constexpr int FW_SEMIBOLD = 600;
constexpr int FW_BOLD = 700;
constexpr int FW_HEAVY = 900;
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE GB2312_CHARSET = 134;
constexpr BYTE OUT_DEFAULT_PRECIS = 0;
constexpr BYTE OUT_TT_PRECIS = 4;
constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE PROOF_QUALITY = 2;
constexpr BYTE ANTIALIASED_QUALITY = 4;
constexpr BYTE CLEARTYPE_QUALITY = 5;
constexpr BYTE DEFAULT_PITCH = 0;
constexpr BYTE FIXED_PITCH = 1;
constexpr BYTE VARIABLE_PITCH = 2;
constexpr BYTE FF_DONTCARE = 0x00;
constexpr BYTE FF_ROMAN = 0x10;
constexpr BYTE FF_SWISS = 0x20;
constexpr BYTE FF_MODERN = 0x30;

// DrawText formats.
constexpr UINT DT_TOP = 0x00000000;
constexpr UINT DT_LEFT = 0x00000000;
constexpr UINT DT_CENTER = 0x00000001;
constexpr UINT DT_RIGHT = 0x00000002;
constexpr UINT DT_VCENTER = 0x00000004;
constexpr UINT DT_BOTTOM = 0x00000008;
constexpr UINT DT_WORDBREAK = 0x00000010;
constexpr UINT DT_SINGLELINE = 0x00000020;
constexpr UINT DT_EXPANDTABS = 0x00000040;
constexpr UINT DT_TABSTOP = 0x00000080;
constexpr UINT DT_NOCLIP = 0x00000100;
constexpr UINT DT_EXTERNALLEADING = 0x00000200;
constexpr UINT DT_CALCRECT = 0x00000400;
constexpr UINT DT_NOPREFIX = 0x00000800;
constexpr UINT DT_INTERNAL = 0x00001000;
constexpr UINT DT_EDITCONTROL = 0x00002000;
constexpr UINT DT_PATH_ELLIPSIS = 0x00004000;
constexpr UINT DT_END_ELLIPSIS = 0x00008000;
constexpr UINT DT_MODIFYSTRING = 0x00010000;
constexpr UINT DT_WORD_ELLIPSIS = 0x00040000;
constexpr UINT DT_NOFULLWIDTHCHARBREAK = 0x00080000;
constexpr UINT DT_HIDEPREFIX = 0x00100000;

// ExtTextOut options.
constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT ETO_CLIPPED = 0x0004;

// DrawState kinds and states (text only).
using DRAWSTATEPROC = BOOL (*)(HDC, LPARAM, WPARAM, int, int);
constexpr UINT DST_COMPLEX = 0x0000;
constexpr UINT DST_TEXT = 0x0001;
constexpr UINT DST_PREFIXTEXT = 0x0002;
constexpr UINT DSS_NORMAL = 0x0000;

// Images.
constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT IMAGE_ICON = 1;
constexpr UINT IMAGE_CURSOR = 2;
constexpr UINT LR_DEFAULTCOLOR = 0x00000000;
constexpr UINT LR_LOADFROMFILE = 0x00000010;
constexpr UINT LR_DEFAULTSIZE = 0x00000040;
constexpr UINT LR_CREATEDIBSECTION = 0x00002000;
constexpr UINT LR_SHARED = 0x00008000;
constexpr UINT DI_MASK = 0x0001;
constexpr UINT DI_IMAGE = 0x0002;
constexpr UINT DI_NORMAL = 0x0003;
constexpr UINT DI_COMPAT = 0x0004;
constexpr UINT DI_DEFAULTSIZE = 0x0008;

#ifndef MAKEINTRESOURCE
#define MAKEINTRESOURCE(i) \
  (reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCEA MAKEINTRESOURCE
#endif
#ifndef IS_INTRESOURCE
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)
#endif

// --- Device contexts ---------------------------------------------------------

// A memory device context, with a 1 x 1 bitmap selected until another is.
// The argument only names the device it is to be compatible with: every
// surface here is 32-bit colour.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// The device context of a window's client area: draws on the window's canvas,
// sized to its client rectangle. GetDC(NULL) gives a device context over an
// empty screen surface (for measuring text). Released with ReleaseDC.
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
// Painting: BeginPaint validates the window and gives its device context
// clipped to rcPaint, what was invalidated since the last paint (the whole
// client rectangle when nothing was); EndPaint releases it.
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
// Whether drawing in the rectangle can change a pixel: some of it lies
// within the device context's surface and its paint's clip.
BOOL RectVisible(HDC dc, const RECT* rect);
// The window a device context draws on (NULL for a memory device context).
HWND WindowFromDC(HDC dc);

// --- Objects -----------------------------------------------------------------

HPEN CreatePen(int style, int width, COLORREF colour);
HPEN CreatePenIndirect(const LOGPEN* pen);
HBRUSH CreateSolidBrush(COLORREF colour);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight,
                 DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                 DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                 DWORD pitchAndFamily, LPCSTR faceName);
HFONT CreateFontIndirect(const LOGFONT* font);
// A black bitmap of width x height (32-bit colour whatever the device context).
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HGDIOBJ GetStockObject(int index);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
BOOL DeleteObject(HGDIOBJ object);
// Fills a BITMAP, LOGFONT, LOGPEN or LOGBRUSH; answers the bytes written, 0 on failure.
int GetObject(HGDIOBJ object, int size, LPVOID out);
DWORD GetObjectType(HGDIOBJ object);

// --- Attributes --------------------------------------------------------------

COLORREF SetTextColor(HDC dc, COLORREF colour);  // answers the previous one
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF colour);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);  // 0 for an unknown mode
int GetBkMode(HDC dc);
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);

// --- Drawing -----------------------------------------------------------------

BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous);
BOOL LineTo(HDC dc, int x, int y);
BOOL GetCurrentPositionEx(HDC dc, LPPOINT position);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);
COLORREF GetPixel(HDC dc, int x, int y);
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop);
// HALFTONE averages the source pixels under each target pixel; the other
// modes take the nearest source pixel.
BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int sw,
                int sh, DWORD rop);

// --- Text --------------------------------------------------------------------

BOOL TextOut(HDC dc, int x, int y, LPCSTR text, int length);
BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT length,
                const INT* dx);
// Supported formats: DT_LEFT/DT_CENTER/DT_RIGHT, DT_TOP/DT_VCENTER/DT_BOTTOM
// (the last two with DT_SINGLELINE), DT_SINGLELINE, DT_WORDBREAK, DT_NOCLIP,
// DT_CALCRECT, DT_NOPREFIX/DT_HIDEPREFIX, DT_END_ELLIPSIS (DT_PATH_ELLIPSIS and
// DT_WORD_ELLIPSIS end the line the same way), DT_EXPANDTABS, DT_EXTERNALLEADING.
// Answers the text height, or with DT_VCENTER/DT_BOTTOM the offset from the
// rectangle's top to the bottom of the text. Only what can show is laid out:
// lines are drawn down to the bottom of the rectangle (or of the surface
// with DT_NOCLIP) and the text below is not read, so a text drawn without
// DT_CALCRECT answers the height of the lines down to there (a long text's
// whole height once it was read through).
int DrawText(HDC dc, LPCSTR text, int length, LPRECT rect, UINT format);
BOOL GetTextExtentPoint32(HDC dc, LPCSTR text, int length, LPSIZE size);
BOOL GetTextExtentPoint(HDC dc, LPCSTR text, int length, LPSIZE size);
BOOL GetTextMetrics(HDC dc, LPTEXTMETRIC metrics);
// Text kinds only (DST_TEXT, DST_PREFIXTEXT; lData is the text, wData its
// length or 0): drawn at (x, y) in the text colour on a transparent background,
// whatever the state flags. cx/cy may be 0.
BOOL DrawState(HDC dc, HBRUSH brush, DRAWSTATEPROC proc, LPARAM lData, WPARAM wData, int x,
               int y, int cx, int cy, UINT flags);

// --- Bitmaps and icons -------------------------------------------------------

// With LR_LOADFROMFILE `name` is a file path ('\' or '/'): a bitmap from a BMP
// or PNG file, an icon from an ICO, PNG or BMP file. Otherwise `name` is a
// resource (MAKEINTRESOURCE(id) or a name) found in the resource folder (see
// platform::gdi::SetResourceFolder). A bitmap asked for at another size is
// stretched to it; an icon of size 0 x 0 takes the file's largest picture
// (LR_DEFAULTSIZE: 32 x 32). NULL when the file is missing or unreadable.
HANDLE LoadImage(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags);
HBITMAP LoadBitmap(HINSTANCE instance, LPCSTR name);
HICON LoadIcon(HINSTANCE instance, LPCSTR name);
BOOL DestroyIcon(HICON icon);
// DrawIcon draws the icon at its own size; DrawIconEx at cx x cy (0: own size).
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flicker,
                UINT flags);

// The ANSI names of the calls above.
#define CreateFontA CreateFont
#define CreateFontIndirectA CreateFontIndirect
#define GetObjectA GetObject
#define TextOutA TextOut
#define ExtTextOutA ExtTextOut
#define DrawTextA DrawText
#define GetTextExtentPoint32A GetTextExtentPoint32
#define GetTextExtentPointA GetTextExtentPoint
#define GetTextMetricsA GetTextMetrics
#define DrawStateA DrawState
#define LoadImageA LoadImage
#define LoadBitmapA LoadBitmap
#define LoadIconA LoadIcon
using TEXTMETRICA = TEXTMETRIC;

namespace platform::gdi {

// Where resources are found: MAKEINTRESOURCE(id) as "<folder>/<id>.bmp" (or
// .png) for a bitmap and "<folder>/<id>.ico" (or .png) for an icon; a named
// resource as "<folder>/<name>" with the same extensions. The default folder is
// "res" in the program folder.
void SetResourceFolder(const std::string& native_path);
std::string ResourceFolder();

// A bitmap from a BMP or PNG file image held in memory (a picture the system
// keeps as text, once decoded); NULL when it is neither.
HBITMAP LoadBitmapFromMemory(const void* data, size_t size);

// Canvas a device context currently draws on (NULL for an invalid one).
Canvas* DcCanvas(HDC dc);

}  // namespace platform::gdi
