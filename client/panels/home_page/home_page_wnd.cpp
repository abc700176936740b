/*
 * Shows a grid of clickable icons and tells the parent window which one was clicked. OnInitDialog
 * fills the items from a fixed table, and Layout then gives each its rectangles, which painting
 * and both mouse handlers share, so a picture and its click area stay together. An item's index is
 * also its row in the table and the number sent to the parent, so reordering the table changes
 * what a click asks for. The mouse handlers only set hover flags and invalidate; DrawWnd does the
 * painting.
 */
#include "client/panels/home_page/home_page_wnd.h"

#include "client/panels/child_panel.h"
#include "protocol/window_messages.h"
#include "client/session/dialog_controls.h"
#include "platform/gdi/scoped_select.h"
#include "platform/text/gbk.h"
#include "outside/Corbelin/palette/skin_palette.h"

const CRuntimeClass CHomePageWnd::classCHomePageWnd = {"CHomePageWnd", &ZqBaseDlg::classZqBaseDlg};

namespace {

struct ItemSpec {
  const char* iconFile;  // under the program folder
  const char* caption;   // UTF-8
};

// The icon files are paired with the captions as shipped: "Recent.ico"
// shows on "我的好友" and "Friend.ico" on "最近联系人".
constexpr ItemSpec kItems[CHomePageWnd::kItemCount] = {
    {"\\Image\\Recent.ico", "我的好友"},     {"\\Image\\BusToBus.ico", "商务伙伴"},
    {"\\Image\\Loacl.ico", "本地组织架构"},  {"\\Image\\Group.ico", "我的群"},
    {"\\Image\\Friend.ico", "最近联系人"},   {"\\Image\\manage.ico", "组织架构管理"},
    {"\\Image\\SelfInfo.ico", "个人资料"},   {"\\Image\\Search.ico", "搜索群"},
    {"\\Image\\MsgRecord.ico", "消息管理器"}, {"\\Image\\System.ico", "系统设置"},
    {"\\Image\\Vedio.ico", "视频会议"},      {"\\Image\\sendmsg.ico", "发送系统消息"},
    {"\\Image\\Exit.ico", "退出"},
};

constexpr int kLeft = 30;
constexpr int kTop = 20;
constexpr int kCell = 55;
constexpr int kGap = 40;
constexpr int kRightMargin = 25;
constexpr int kCaptionHeight = 18;
// Makes a caption 75 pixels wide on a 95-pixel pitch, so neighbouring captions stay 20 pixels
// apart.
constexpr int kCaptionOverhang = 10;
using skin::home_page::kHoverFrame;
using skin::home_page::kCaptionText;
using skin::kWhite;

}  // namespace

CHomePageWnd::CHomePageWnd() : ZqBaseDlg(kTemplateId, nullptr) {
  m_bNoCaption = TRUE;
  m_bNoFrame = TRUE;
  m_crBk = kWhite;
  m_crFrameInner = kWhite;
}

CHomePageWnd::~CHomePageWnd() {
  // The items hold raw icon handles that the page owns; an icon that did not load is null and is
  // skipped.
  for (Item& item : m_Items) {
    if (item.icon != nullptr) ::DestroyIcon(item.icon);
    item.icon = nullptr;
  }
}

BOOL CHomePageWnd::Create(UINT templateId, CWnd* parent) { return panels::CreateChildPanel(*this, templateId, parent); }

BOOL CHomePageWnd::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  for (int i = 0; i < kItemCount; ++i) {
    // Keeps an icon already loaded if the dialog is initialised again; overwriting the handle
    // would leak it.
    if (m_Items[i].icon == nullptr) {
      m_Items[i].icon = startup_ui::LoadProgramIcon(kItems[i].iconFile, kIconSize, kIconSize);
    }
    m_Items[i].caption = platform::text::GbkText(kItems[i].caption);
  }
  Layout();
  return TRUE;
}

void CHomePageWnd::OnSize(UINT type, int cx, int cy) {
  ZqBaseDlg::OnSize(type, cx, cy);
  Layout();
}

void CHomePageWnd::Layout() {
  // Without a parent the width stays 0 and every item after the first wraps, giving a single
  // column.
  int width = 0;
  if (CWnd* parent = GetParent()) {
    CRect window;
    parent->GetWindowRect(&window);
    width = window.Width();
  }
  for (int i = 0; i < kItemCount; ++i) {
    Item& item = m_Items[i];
    if (i == 0) {
      item.iconRect = CRect(kLeft, kTop, kLeft + kCell, kTop + kCell);
    } else {
      const Item& before = m_Items[i - 1];
      item.iconRect = CRect(before.iconRect.right + kGap, before.iconRect.top, before.iconRect.right + kGap + kCell,
                            before.iconRect.bottom);
      // For a parent 315 wide the limit is 290: the third icon ends at 275 and stays, the fourth
      // would end at 370 and moves to (30, 93, 85, 148). A wrapped icon is not tested again, so a
      // very narrow parent still gets one per row.
      if (item.iconRect.right > width - kRightMargin) {
        item.iconRect = CRect(kLeft, before.captionRect.bottom, kLeft + kCell, before.captionRect.bottom + kCell);
      }
    }
    item.captionRect = CRect(item.iconRect.left - kCaptionOverhang, item.iconRect.bottom,
                             item.iconRect.right + kCaptionOverhang, item.iconRect.bottom + kCaptionHeight);
  }
}

int CHomePageWnd::ItemAt(CPoint point) const {
  // PtInRect leaves out the right and bottom edges, and captions do not count as hits.
  for (int i = 0; i < kItemCount; ++i) {
    if (m_Items[i].iconRect.PtInRect(point)) return i;
  }
  return -1;
}

void CHomePageWnd::OnMouseMove(UINT, CPoint point) {
  for (Item& item : m_Items) {
    item.hover = item.iconRect.PtInRect(point) != FALSE;
    InvalidateRect(&item.iconRect, FALSE);
  }
}

void CHomePageWnd::OnLButtonDown(UINT, CPoint point) {
  for (int i = 0; i < kItemCount; ++i) {
    Item& item = m_Items[i];
    if (!item.iconRect.PtInRect(point)) continue;
    item.hover = false;
    // The parent gets the address of this local, which is valid only during the call, so the
    // message must be sent, not posted.
    int index = i;
    if (CWnd* parent = GetParent()) {
      parent->SendMessage(WM_HOME_ACTION, reinterpret_cast<WPARAM>(&index), i < kFirstAction ? 0 : 1);
    }
    // The action may have closed the page's window.
    if (::IsWindow(GetSafeHwnd())) InvalidateRect(&item.iconRect, FALSE);
  }
}

void CHomePageWnd::DrawWnd(CDC& dc, const CRect&) {
  ScopedSelect use_font(dc, GetFont());
  const int old_mode = dc.SetBkMode(TRANSPARENT);
  const COLORREF old_colour = dc.SetTextColor(kCaptionText);
  CPen frame(PS_SOLID, 1, kHoverFrame);
  for (Item& item : m_Items) {
    if (item.hover) {
      ScopedSelect use_frame(dc, frame);
      // RoundRect fills with the selected brush; the hollow one draws the outline alone.
      ScopedSelect hollow(dc, ::GetStockObject(NULL_BRUSH));
      dc.RoundRect(&item.iconRect, CPoint(5, 5));
    }
    dc.DrawText(item.caption, &item.captionRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (item.icon != nullptr) {
      // (55 - 50) / 2 gives 2, leaving 2 pixels at the left and top and 3 at the right and bottom.
      const int offset = (item.iconRect.Width() - kIconSize) / 2;
      ::DrawIconEx(dc, item.iconRect.left + offset, item.iconRect.top + offset, item.icon, kIconSize, kIconSize, 0,
                   nullptr, DI_NORMAL);
    }
  }
  dc.SetTextColor(old_colour);
  dc.SetBkMode(old_mode);
}
