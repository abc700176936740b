#include "platform/gdi/scoped_select.h"

#include <gtest/gtest.h>

#include "platform/gdi/tests/gdi_fixture.h"

namespace platform::gdi::testing {
namespace {

// Each kind of object: selected for the scope (and drawn with), the one it
// replaced current again afterwards, nested scopes unwinding in order.
TEST(ScopedSelectTest, SelectsForTheScopeAndPutsBackWhatItReplaced) {
  MemoryDc m(8, 8);
  CDC dc;
  dc.Attach(m.dc());
  CPen red(PS_SOLID, 1, RGB(255, 0, 0));
  CPen blue(PS_SOLID, 1, RGB(0, 0, 255));
  CBrush green(RGB(0, 255, 0));
  CFont font;
  font.CreatePointFont(90, "Tahoma");
  struct Kind {
    UINT type;
    HGDIOBJ object;
  };
  for (const Kind& kind : {Kind{OBJ_PEN, red}, Kind{OBJ_BRUSH, green}, Kind{OBJ_FONT, font}}) {
    const HGDIOBJ before = ::GetCurrentObject(m.dc(), kind.type);
    {
      ScopedSelect use(m.dc(), kind.object);
      EXPECT_EQ(::GetCurrentObject(m.dc(), kind.type), kind.object);
    }
    EXPECT_EQ(::GetCurrentObject(m.dc(), kind.type), before) << kind.type;
  }

  const HGDIOBJ first_pen = ::GetCurrentObject(m.dc(), OBJ_PEN);
  {
    ScopedSelect use_red(dc, red);
    {
      ScopedSelect use_blue(dc, &blue);
      dc.MoveTo(0, 1);
      dc.LineTo(8, 1);
    }
    EXPECT_EQ(::GetCurrentObject(m.dc(), OBJ_PEN), red.GetSafeHandle());
    dc.MoveTo(0, 2);
    dc.LineTo(8, 2);
    ScopedSelect none(dc, static_cast<const CGdiObject*>(nullptr));  // selects nothing
    EXPECT_EQ(::GetCurrentObject(m.dc(), OBJ_PEN), red.GetSafeHandle());
  }
  EXPECT_EQ(::GetCurrentObject(m.dc(), OBJ_PEN), first_pen);
  EXPECT_EQ(m.At(3, 1), RGB(0, 0, 255));
  EXPECT_EQ(m.At(3, 2), RGB(255, 0, 0));
  dc.Detach();
}

// A bitmap selected into a memory device context for a blit is out of it
// again at the end, so it can be deleted.
TEST(ScopedSelectTest, BitmapLeavesTheMemoryDcAndCanBeDeleted) {
  MemoryDc m(4, 4);
  HDC memory = ::CreateCompatibleDC(m.dc());
  const HGDIOBJ own = ::GetCurrentObject(memory, OBJ_BITMAP);
  HBITMAP bitmap = ::CreateCompatibleBitmap(m.dc(), 4, 4);
  {
    ScopedSelect use(memory, bitmap);
    EXPECT_EQ(::GetCurrentObject(memory, OBJ_BITMAP), bitmap);
  }
  EXPECT_EQ(::GetCurrentObject(memory, OBJ_BITMAP), own);
  EXPECT_TRUE(::DeleteObject(bitmap));
  ::DeleteDC(memory);
}

}  // namespace
}  // namespace platform::gdi::testing
