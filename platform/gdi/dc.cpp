// Device contexts, drawing objects and the shape and block-transfer calls.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/gdi/device_context.h"
#include "platform/gdi/window_canvas.h"
#include "platform/text/gbk.h"
#include "platform/ui/display_backend.h"
#include "platform/ui/ui.h"
#include "platform/gdi/system_colours.h"

using system_colours::stock::kWhite;
using system_colours::stock::kLightGray;
using system_colours::stock::kGray;
using system_colours::stock::kDarkGray;
using system_colours::stock::kBlack;

namespace platform::gdi {

namespace {

// Stock objects, made once and never freed.
GdiObject* StockObject(int index) {
  // Slots that the block below does not fill stay null, so asking for such an index gives the same
  // answer as an index out of range.
  static GdiObject* stock[18] = {};
  static std::once_flag once;
  std::call_once(once, [] {
    // The stock mark is what makes DeleteObject leave these shared objects alone, however often a
    // caller tries to delete them.
    auto mark = [](GdiObject* o) {
      o->MarkStock();
      return o;
    };
    stock[WHITE_BRUSH] = mark(new Brush(false, kWhite));
    stock[LTGRAY_BRUSH] = mark(new Brush(false, kLightGray));
    stock[GRAY_BRUSH] = mark(new Brush(false, kGray));
    stock[DKGRAY_BRUSH] = mark(new Brush(false, kDarkGray));
    stock[BLACK_BRUSH] = mark(new Brush(false, kBlack));
    stock[NULL_BRUSH] = mark(new Brush(true, 0));
    stock[WHITE_PEN] = mark(new Pen(PS_SOLID, 1, kWhite));
    stock[BLACK_PEN] = mark(new Pen(PS_SOLID, 1, kBlack));
    stock[NULL_PEN] = mark(new Pen(PS_NULL, 1, 0));
    // Every stock font is the system's dialog font: "宋体", 12-pixel characters.
    FontDescription desc;
    desc.height = -12;
    desc.weight = FW_NORMAL;
    desc.face = platform::text::Utf8ToGbk("宋体");
    GdiObject* font = mark(new FontObject(Font::Get(desc)));
    // All these indexes share one FontObject, so callers cannot tell the stock fonts apart by
    // handle.
    for (int i : {OEM_FIXED_FONT, ANSI_FIXED_FONT, ANSI_VAR_FONT, SYSTEM_FONT,
                  DEVICE_DEFAULT_FONT, SYSTEM_FIXED_FONT, DEFAULT_GUI_FONT}) {
      stock[i] = font;
    }
  });
  if (index < 0 || index >= 18) return nullptr;
  return stock[index];
}

// Translates a raster code into the operation the block copiers understand. For an unlisted code
// the returned kCopy is only a filler: callers must look at known first, and BitBlt and StretchBlt
// fail in that case.
RasterOp OpFor(DWORD rop, bool* known) {
  *known = true;
  switch (rop) {
    case SRCCOPY: return RasterOp::kCopy;
    case SRCAND: return RasterOp::kAnd;
    case SRCPAINT: return RasterOp::kPaint;
    case SRCINVERT: return RasterOp::kInvert;
    case BLACKNESS: return RasterOp::kBlack;
    case WHITENESS: return RasterOp::kWhite;
    default: *known = false; return RasterOp::kCopy;
  }
}

// BLACKNESS and WHITENESS write a constant, so they are the two supported codes for which a null
// source context is accepted.
bool NeedsSource(DWORD rop) { return rop != BLACKNESS && rop != WHITENESS; }

}  // namespace

void FreeObject(GdiObject* object) { delete object; }

// A memory context starts on its own 1 x 1 bitmap, so drawing has almost no room until a larger
// bitmap is selected. The context owns this bitmap through default_bitmap_; the stock mark keeps
// DeleteObject from freeing it when a caller gets it back from SelectObject.
DeviceContext::DeviceContext() : default_bitmap_(std::make_unique<Bitmap>(Canvas(1, 1))) {
  default_bitmap_->MarkStock();
  Select(default_bitmap_.get());
  Select(StockObject(BLACK_PEN));
  Select(StockObject(WHITE_BRUSH));
  Select(StockObject(DEFAULT_GUI_FONT));
}

// A window context draws on the shared canvas it is given and has no bitmap selected. Sharing the
// canvas is what lets the picture outlive this short-lived context.
DeviceContext::DeviceContext(HWND hwnd, std::shared_ptr<Canvas> canvas)
    : hwnd_(hwnd), window_canvas_(std::move(canvas)) {
  Select(StockObject(BLACK_PEN));
  Select(StockObject(WHITE_BRUSH));
  Select(StockObject(DEFAULT_GUI_FONT));
}

DeviceContext::~DeviceContext() {
  // The back link must be cleared before the swaps, since dropping the selection can free a bitmap
  // whose deletion was pending. Without this step a surviving bitmap would keep pointing at a dead
  // context and could not be selected into another one.
  if (bitmap_) bitmap_->set_selected_into(nullptr);
  // The casts are needed because T cannot be deduced from a bare nullptr. Each swap gives up one
  // selection, which frees the object if DeleteObject was called on it while it was selected here.
  Swap(pen_, static_cast<Pen*>(nullptr));
  Swap(brush_, static_cast<Brush*>(nullptr));
  Swap(font_, static_cast<FontObject*>(nullptr));
  Swap(bitmap_, static_cast<Bitmap*>(nullptr));
}

// Puts next in the slot and returns the previous object, keeping the selection counts in step. A
// null next just empties the slot, as the destructor does.
template <class T>
GdiObject* DeviceContext::Swap(T*& slot, T* next) {
  T* old = slot;
  // The new object is counted before the old one is released. When the same object is selected
  // again, its count goes from 1 to 2 and back to 1 and never touches 0, so a pending deletion is
  // not carried out while it is still in use.
  if (next) next->AddSelection();
  slot = next;
  if (old && old->RemoveSelection()) {
    FreeObject(old);
    return nullptr;  // it was deleted meanwhile: there is nothing to give back
  }
  return old;
}

// Sends the object to the slot for its kind and returns what was there before. Null means either
// that the selection was refused or that the previous object has just been freed, so null alone
// does not prove failure.
GdiObject* DeviceContext::Select(GdiObject* object) {
  if (!object) return nullptr;
  switch (object->kind()) {
    case GdiObject::Kind::kPen: return Swap(pen_, static_cast<Pen*>(object));
    case GdiObject::Kind::kBrush: return Swap(brush_, static_cast<Brush*>(object));
    case GdiObject::Kind::kFont: return Swap(font_, static_cast<FontObject*>(object));
    case GdiObject::Kind::kBitmap: {
      auto* bitmap = static_cast<Bitmap*>(object);
      if (!is_memory()) return nullptr;
      // A bitmap can be selected into one context at a time. Selecting it again into the same
      // context is allowed.
      if (bitmap->selected_into() && bitmap->selected_into() != this) return nullptr;
      // The old link is cleared before the new one is set. In the opposite order, selecting the
      // current bitmap again would erase its own link.
      if (bitmap_) bitmap_->set_selected_into(nullptr);
      bitmap->set_selected_into(this);
      return Swap(bitmap_, bitmap);
    }
  }
  return nullptr;
}

// Turns the selected pen into the form the shape functions take. Widths below 1 count as 1, so a
// pen created with width 0 draws one-pixel lines; PS_NULL or no pen makes the stroke invisible.
Stroke DeviceContext::stroke() const {
  Stroke s;
  s.visible = pen_ && pen_->style() != PS_NULL;
  s.pixel = pen_ ? PixelFromColour(pen_->colour()) : 0xFF000000u;
  s.width = pen_ ? std::max(1, pen_->width()) : 1;
  return s;
}

// The counterpart of stroke for interiors: a hollow brush or no brush leaves the inside of a shape
// undrawn.
Paint DeviceContext::paint() const {
  Paint f;
  f.visible = brush_ && !brush_->hollow();
  f.pixel = brush_ ? PixelFromColour(brush_->colour()) : 0xFFFFFFFFu;
  return f;
}

Canvas* DcCanvas(HDC dc) { return dc ? &dc->canvas() : nullptr; }

}  // namespace platform::gdi

using platform::gdi::Bitmap;
using platform::gdi::Brush;
using platform::gdi::Canvas;
using platform::gdi::DeviceContext;
using platform::gdi::FontObject;
using platform::gdi::GdiObject;
using platform::gdi::Pen;
using platform::gdi::Target;

// --- Device contexts ---------------------------------------------------------

HDC CreateCompatibleDC(HDC) { return new DeviceContext(); }

// Frees the context without telling the display. Contexts from GetDC go through ReleaseDC instead,
// which also reports the change.
BOOL DeleteDC(HDC dc) {
  if (!dc) return FALSE;
  delete dc;
  return TRUE;
}

// Every call makes a new context with default pen, brush and font, so settings do not carry over
// from one GetDC to the next; only the canvas is shared. The caller must end it with ReleaseDC,
// which frees it.
HDC GetDC(HWND hwnd) {
  RECT rc{0, 0, 0, 0};
  if (hwnd && GetClientRect(hwnd, &rc)) {
    // The canvas is requested at the current client size. The subtraction yields width and height
    // from the rectangle's edges.
    return new DeviceContext(
        hwnd, platform::gdi::SharedWindowCanvas(hwnd, rc.right - rc.left, rc.bottom - rc.top));
  }
  // No such window for the window layer: a canvas given by WindowCanvas still
  // counts; GetDC(NULL) is the (empty) screen.
  const Canvas* known = platform::gdi::FindWindowCanvas(hwnd);
  if (hwnd && !known) return nullptr;
  // A canvas that is already known is requested at the size it has now.
  const int w = known ? known->Width() : 0;
  const int h = known ? known->Height() : 0;
  return new DeviceContext(hwnd, platform::gdi::SharedWindowCanvas(hwnd, w, h));
}

// Gives the same client-area surface as GetDC, so the coordinates start at the client area's
// corner and not at the window frame.
HDC GetWindowDC(HWND hwnd) { return GetDC(hwnd); }

// The end of a drawing on a window: the display shows what changed.
int ReleaseDC(HWND, HDC dc) {
  // A memory context is refused and not freed; it belongs to DeleteDC.
  if (!dc || dc->is_memory()) return 0;
  const HWND window = dc->window();
  // The box is a pointer obtained from the context, so its values are copied out before the
  // delete. Window and paint state are kept for the same reason.
  const platform::gdi::Box* box = dc->paint_box();
  const RECT drawn = box != nullptr ? RECT{box->left, box->top, box->right, box->bottom} : RECT{};
  const bool painted = box != nullptr;
  delete dc;
  // With a paint box the display is told which rectangle was drawn; after a plain GetDC there is
  // none, and null is passed. This comes after the delete, when the context no longer holds the
  // canvas.
  if (window != nullptr) platform::ui::detail::Display().CanvasChanged(window, painted ? &drawn : nullptr);
  return 1;
}

// The update rectangle is what was invalidated since the last paint (the
// canvas keeps the picture outside it), and drawing is clipped to it, as on
// Windows. A paint with nothing invalid (WM_PAINT sent by hand) draws all.
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
  HDC dc = GetDC(hwnd);
  RECT update{0, 0, 0, 0};
  if (dc) {
    // Starts from the whole canvas and narrows only if something is invalid. On a 200 x 100
    // canvas, an invalid area from (150, 50) to (250, 120) gives an update rectangle from (150,
    // 50) to (200, 100).
    update = RECT{0, 0, dc->canvas().Width(), dc->canvas().Height()};
    RECT invalid{};
    if (hwnd && GetUpdateRect(hwnd, &invalid, FALSE)) {
      RECT shown{};
      // An area reported by the display is joined to the invalid one, so the painted rectangle can
      // be larger than what the program invalidated.
      if (platform::ui::detail::Display().PaintArea(hwnd, &shown)) UnionRect(&invalid, &invalid, &shown);
      IntersectRect(&update, &update, &invalid);
      dc->SetPaintBox(platform::gdi::Box{update.left, update.top, update.right, update.bottom});
    }
  }
  if (ps) {
    // The structure is filled even if no context was made; hdc is then null and rcPaint is empty,
    // which EndPaint accepts.
    std::memset(ps, 0, sizeof *ps);
    ps->hdc = dc;
    ps->rcPaint = update;
  }
  // Validation has to follow GetUpdateRect, because it clears the very area that call reports.
  // Without it the window would stay invalid and keep asking to be painted.
  if (dc && hwnd) ValidateRect(hwnd, nullptr);
  return dc;
}

// Relies on the hdc stored by BeginPaint: releasing it frees the context and reports the painted
// box to the display.
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (ps && ps->hdc) ReleaseDC(hwnd, ps->hdc);
  return TRUE;
}

HWND WindowFromDC(HDC dc) { return dc ? dc->window() : nullptr; }

// Tests against the clip of the drawing target, so during a paint a rectangle outside the update
// area counts as not visible. The corners may come in any order, since the box is normalized
// first.
BOOL RectVisible(HDC dc, const RECT* rect) {
  if (!dc || !rect) return FALSE;
  const platform::gdi::Box box =
      platform::gdi::Box{rect->left, rect->top, rect->right, rect->bottom}.Normalized();
  return box.Intersect(dc->target().clip()).Empty() ? FALSE : TRUE;
}

// --- Objects -----------------------------------------------------------------

HPEN CreatePen(int style, int width, COLORREF colour) {
  // Styles outside PS_SOLID to PS_INSIDEFRAME produce no pen.
  if (style < PS_SOLID || style > PS_INSIDEFRAME) return nullptr;
  // The high byte is dropped so that the stored colour holds only red, green and blue; pens,
  // brushes and the colour attributes all follow this rule.
  return new Pen(style, width, colour & 0x00FFFFFF);
}

HPEN CreatePenIndirect(const LOGPEN* pen) {
  // A LOGPEN keeps its width in the x member of a POINT; y is not used.
  return pen ? CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor)
             : nullptr;
}

HBRUSH CreateSolidBrush(COLORREF colour) { return new Brush(false, colour & 0x00FFFFFF); }

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
  if (!brush) return nullptr;
  // Only BS_NULL is treated specially. Any other style gives a solid brush in lbColor, and lbHatch
  // is not read.
  if (brush->lbStyle == BS_NULL) return new Brush(true, 0);
  return new Brush(false, brush->lbColor & 0x00FFFFFF);
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                 DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                 DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR faceName) {
  // Zero initialisation matters for the face name: at most LF_FACESIZE - 1 characters are copied
  // below, so the last byte stays NUL. A null faceName leaves the name empty.
  LOGFONT lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = static_cast<BYTE>(italic);
  lf.lfUnderline = static_cast<BYTE>(underline);
  lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  if (faceName) {
    std::strncpy(lf.lfFaceName, faceName, LF_FACESIZE - 1);
  }
  return CreateFontIndirect(&lf);
}

// Only the fields copied here reach the font. Orientation, character set, precision, quality and
// pitch are dropped, so GetObject cannot give them back.
HFONT CreateFontIndirect(const LOGFONT* lf) {
  if (!lf) return nullptr;
  platform::gdi::FontDescription desc;
  desc.height = lf->lfHeight;
  desc.width = lf->lfWidth;
  desc.escapement = lf->lfEscapement;
  desc.weight = lf->lfWeight;
  desc.italic = lf->lfItalic != 0;
  desc.underline = lf->lfUnderline != 0;
  desc.strikeout = lf->lfStrikeOut != 0;
  // The length is bounded because a caller's lfFaceName may fill the whole array without a
  // terminating NUL.
  desc.face.assign(lf->lfFaceName, strnlen(lf->lfFaceName, LF_FACESIZE));
  return new FontObject(platform::gdi::Font::Get(desc));
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  // Negative sizes and sides above 16384 give no bitmap, while a zero side is raised to 1: 0 x 20
  // becomes 1 x 20.
  if (width < 0 || height < 0 || width > 16384 || height > 16384) return nullptr;
  // A bitmap of no size is, as in Windows, the 1 x 1 picture.
  return new Bitmap(Canvas(std::max(width, 1), std::max(height, 1)));
}

HGDIOBJ GetStockObject(int index) { return platform::gdi::StockObject(index); }

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  if (!dc) return nullptr;
  return dc->Select(object);
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_PEN: return dc->pen();
    case OBJ_BRUSH: return dc->brush();
    case OBJ_FONT: return dc->font();
    // A window context draws on its canvas directly, so it has no bitmap to report.
    case OBJ_BITMAP: return dc->is_memory() ? dc->bitmap() : nullptr;
    default: return nullptr;
  }
}

// Stock objects report success and stay alive. An object still selected somewhere is only marked
// and FALSE is returned; the context that drops the last selection then frees it in Swap. The
// handle should be treated as gone after either result unless it is a stock object.
BOOL DeleteObject(HGDIOBJ object) {
  if (!object) return FALSE;
  if (object->stock()) return TRUE;
  if (object->selections() > 0) {
    object->MarkDeletePending();
    return FALSE;
  }
  platform::gdi::FreeObject(object);
  return TRUE;
}

// Fills the structure that matches the object's kind and returns its size. A null out asks for
// that size alone, and a buffer that is too small gets nothing written and the answer 0.
int GetObject(HGDIOBJ object, int size, LPVOID out) {
  if (!object) return 0;
  switch (object->kind()) {
    case GdiObject::Kind::kBitmap: {
      if (!out) return sizeof(BITMAP);
      if (size < static_cast<int>(sizeof(BITMAP))) return 0;
      const Canvas& c = static_cast<Bitmap*>(object)->canvas();
      BITMAP bm{};
      bm.bmWidth = c.Width();
      bm.bmHeight = c.Height();
      // Rows are reported at four bytes per pixel with no padding, so a bitmap 10 pixels wide has
      // 40 bytes per row.
      bm.bmWidthBytes = c.Width() * 4;
      bm.bmPlanes = 1;
      bm.bmBitsPixel = 32;
      std::memcpy(out, &bm, sizeof bm);
      return sizeof bm;
    }
    case GdiObject::Kind::kFont: {
      if (!out) return sizeof(LOGFONT);
      if (size < static_cast<int>(sizeof(LOGFONT))) return 0;
      const platform::gdi::FontDescription& desc = static_cast<FontObject*>(object)->font().description();
      LOGFONT lf{};
      lf.lfHeight = desc.height;
      lf.lfWidth = desc.width;
      lf.lfEscapement = desc.escapement;
      // The font keeps one angle, so the escapement is reported for both fields, whatever
      // orientation was asked for at creation.
      lf.lfOrientation = desc.escapement;
      lf.lfWeight = desc.weight;
      lf.lfItalic = desc.italic;
      lf.lfUnderline = desc.underline;
      lf.lfStrikeOut = desc.strikeout;
      // The structure was zeroed and one byte is held back, so a long face name is cut but still
      // ends in NUL.
      std::strncpy(lf.lfFaceName, desc.face.c_str(), LF_FACESIZE - 1);
      std::memcpy(out, &lf, sizeof lf);
      return sizeof lf;
    }
    case GdiObject::Kind::kPen: {
      if (!out) return sizeof(LOGPEN);
      if (size < static_cast<int>(sizeof(LOGPEN))) return 0;
      const Pen* pen = static_cast<Pen*>(object);
      LOGPEN lp{static_cast<UINT>(pen->style()), POINT{pen->width(), 0}, pen->colour()};
      std::memcpy(out, &lp, sizeof lp);
      return sizeof lp;
    }
    case GdiObject::Kind::kBrush: {
      if (!out) return sizeof(LOGBRUSH);
      if (size < static_cast<int>(sizeof(LOGBRUSH))) return 0;
      const Brush* brush = static_cast<Brush*>(object);
      // A LOGBRUSH from here describes either a solid or a hollow brush, and CreateBrushIndirect
      // accepts it to make an equal one.
      LOGBRUSH lb{brush->hollow() ? BS_NULL : BS_SOLID, brush->colour(), 0};
      std::memcpy(out, &lb, sizeof lb);
      return sizeof lb;
    }
  }
  return 0;
}

DWORD GetObjectType(HGDIOBJ object) {
  if (!object) return 0;
  switch (object->kind()) {
    case GdiObject::Kind::kPen: return OBJ_PEN;
    case GdiObject::Kind::kBrush: return OBJ_BRUSH;
    case GdiObject::Kind::kFont: return OBJ_FONT;
    case GdiObject::Kind::kBitmap: return OBJ_BITMAP;
  }
  return 0;
}

// --- Attributes --------------------------------------------------------------

COLORREF SetTextColor(HDC dc, COLORREF colour) {
  if (!dc) return CLR_INVALID;
  // The previous value is returned so that a caller can restore it later. As stored colours have a
  // zero high byte, CLR_INVALID can only mean a null context.
  return std::exchange(dc->text_colour, colour & 0x00FFFFFF);
}
COLORREF GetTextColor(HDC dc) { return dc ? dc->text_colour : CLR_INVALID; }
COLORREF SetBkColor(HDC dc, COLORREF colour) {
  if (!dc) return CLR_INVALID;
  return std::exchange(dc->bk_colour, colour & 0x00FFFFFF);
}
COLORREF GetBkColor(HDC dc) { return dc ? dc->bk_colour : CLR_INVALID; }
int SetBkMode(HDC dc, int mode) {
  // An unknown mode leaves the current one in place and returns 0, as does a null context.
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  return std::exchange(dc->bk_mode, mode);
}
int GetBkMode(HDC dc) { return dc ? dc->bk_mode : 0; }
int SetStretchBltMode(HDC dc, int mode) {
  // The check accepts the whole range from BLACKONWHITE to HALFTONE, but StretchBlt only
  // distinguishes HALFTONE from the rest.
  if (!dc || mode < BLACKONWHITE || mode > HALFTONE) return 0;
  return std::exchange(dc->stretch_mode, mode);
}
int GetStretchBltMode(HDC dc) { return dc ? dc->stretch_mode : 0; }

// --- Drawing -----------------------------------------------------------------

BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous) {
  if (!dc) return FALSE;
  // The old position is handed out before it is overwritten; previous may be null.
  if (previous) *previous = dc->position;
  dc->position = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
  if (!dc) return FALSE;
  Target t = dc->target();
  platform::gdi::DrawLine(t, dc->position.x, dc->position.y, x, y, dc->stroke());
  // The end point becomes the new position, so successive calls draw a connected line without
  // MoveToEx in between.
  dc->position = POINT{x, y};
  return TRUE;
}

BOOL GetCurrentPositionEx(HDC dc, LPPOINT position) {
  if (!dc || !position) return FALSE;
  *position = dc->position;
  return TRUE;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  if (!dc) return FALSE;
  Target t = dc->target();
  // The selected pen draws the outline and the selected brush fills the inside; either one can be
  // absent or invisible.
  platform::gdi::DrawRectangle(t, {left, top, right, bottom}, dc->stroke(), dc->paint());
  return TRUE;
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height) {
  if (!dc) return FALSE;
  Target t = dc->target();
  platform::gdi::DrawRoundRect(t, {left, top, right, bottom}, width, height, dc->stroke(),
                               dc->paint());
  return TRUE;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (!dc || !rect || !brush) return 0;
  // A hollow brush counts as success with nothing to draw. The selected pen and brush play no part
  // here, only the one passed in.
  if (brush->hollow()) return 1;
  Target t = dc->target();
  t.FillBox({rect->left, rect->top, rect->right, rect->bottom},
            platform::gdi::PixelFromColour(brush->colour()));
  return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (!dc || !rect || !brush) return 0;
  // An empty or reversed rectangle is also answered with success, and DrawRectangle is never
  // called with it.
  if (brush->hollow() || rect->right <= rect->left || rect->bottom <= rect->top) return 1;
  platform::gdi::Stroke s;
  // The brush colour is used as the outline's stroke and the fill is switched off, so the shared
  // rectangle routine leaves the inside untouched.
  s.pixel = platform::gdi::PixelFromColour(brush->colour());
  platform::gdi::Paint none;
  none.visible = false;
  Target t = dc->target();
  platform::gdi::DrawRectangle(t, {rect->left, rect->top, rect->right, rect->bottom}, s, none);
  return 1;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour) {
  if (!dc || !dc->canvas().Contains(x, y)) return CLR_INVALID;
  dc->canvas().SetColour(x, y, colour & 0x00FFFFFF);
  // Returns the colour actually stored, without its high byte, so a successful call can never look
  // like CLR_INVALID.
  return colour & 0x00FFFFFF;
}

COLORREF GetPixel(HDC dc, int x, int y) {
  if (!dc) return CLR_INVALID;
  // The canvas drops the alpha and does the bounds check itself, giving CLR_INVALID for points
  // outside.
  return dc->canvas().GetColour(x, y);
}

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop) {
  bool known = false;
  const platform::gdi::RasterOp op = platform::gdi::OpFor(rop, &known);
  if (!dst || !known || (platform::gdi::NeedsSource(rop) && !src)) return FALSE;
  // CopyBlock takes its source by reference, so this empty canvas fills the place when BLACKNESS
  // or WHITENESS comes without a source context.
  static const Canvas kNone;
  Target t = dst->target();
  platform::gdi::CopyBlock(t, x, y, width, height, src ? src->canvas() : kNone, sx, sy, op);
  return TRUE;
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int sw,
                int sh, DWORD rop) {
  bool known = false;
  const platform::gdi::RasterOp op = platform::gdi::OpFor(rop, &known);
  if (!dst || !known || (platform::gdi::NeedsSource(rop) && !src)) return FALSE;
  static const Canvas kNone;
  Target t = dst->target();
  // The destination's stretch mode decides the last argument, so HALFTONE must be set on dst; the
  // mode of src has no effect.
  platform::gdi::StretchBlock(t, x, y, width, height, src ? src->canvas() : kNone, sx, sy, sw,
                              sh, op, dst->stretch_mode == HALFTONE);
  return TRUE;
}
