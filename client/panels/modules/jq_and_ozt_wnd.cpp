/*
 * Keeps the list of platform modules, lays them out as a grid of icons and opens the one that is
 * clicked. Modules are read from the store when the dialog is initialised and again after each
 * icon update; entries are matched by code, so a known module keeps its entry and only its icon is
 * renewed. Each load ends in a new layout, whose cell rectangles then serve both painting and hit
 * testing. A click goes either to the parent window or, through a filled address template, to the
 * browser.
 */
#include "client/panels/modules/jq_and_ozt_wnd.h"

#include <string>

#include "client/panels/child_panel.h"
#include "protocol/window_messages.h"
#include "client/session/client_globals.h"
#include "local_store/dorvane.h"
#include "local_store/sql_order.h"
#include "outside/Corbelin/palette/skin_palette.h"
#include "outside/Nollivar/base64.h"
#include "outside/Pellomar/docket_msg_wnd.h"
#include "outside/Pellomar/pellomar_url.h"
#include "platform/fs/fs.h"
#include "platform/gdi/scoped_select.h"
#include "platform/process/process.h"

const CRuntimeClass CJqAndOztWnd::classCJqAndOztWnd = {"CJqAndOztWnd", &ZqBaseDlg::classZqBaseDlg};

namespace {

// Columns of SO_GetPicInfo.
constexpr size_t kName = 0;
constexpr size_t kUrl = 1;
constexpr size_t kIcon = 3;
constexpr size_t kCode = 4;
// The least a row must have for kCode, the highest column read, to exist.
constexpr size_t kColumns = 5;

// The longest icon name taken from the server.
constexpr size_t kMaxIconNameBytes = 200;

constexpr int kLeft = 30;
constexpr int kTop = 20;
constexpr int kCell = 55;
constexpr int kGap = 40;
constexpr int kRightMargin = 25;
constexpr int kCaptionHeight = 18;
constexpr int kCaptionOverhang = 10;
const COLORREF kHoverPen = skin::kModuleHoverFrame;
const COLORREF kCaptionText = skin::kModuleCaption;
const COLORREF kTopLine = skin::kModuleTopLine;

CString IdText(LONGLONG id) {
  CString text;
  text.Format("%lld", static_cast<long long>(id));
  return text;
}

}  // namespace

CJqAndOztWnd::CJqAndOztWnd() : ZqBaseDlg(kTemplateId, nullptr) {
  m_bNoCaption = TRUE;
  m_bNoFrame = TRUE;
  m_crBk = skin::kWhite;
  m_crFrameInner = skin::kWhite;
}

CJqAndOztWnd::~CJqAndOztWnd() {
  // Each entry owns its icon handle: it was loaded without LR_SHARED, so nothing else frees it.
  for (auto& module : m_Modules) {
    if (module->icon != nullptr) ::DestroyIcon(module->icon);
  }
}

BOOL CJqAndOztWnd::Create(UINT templateId, CWnd* parent) { return panels::CreateChildPanel(*this, templateId, parent); }

BOOL CJqAndOztWnd::OnInitDialog() {
  ZqBaseDlg::OnInitDialog();
  LoadModules();
  return TRUE;
}

bool CJqAndOztWnd::IsDealModule(const CString& code) {
  return code == kModuleJqBuy || code == kModuleJqSale || code == kModuleOztJgsz || code == kModuleOztJjjd;
}

// The module's name comes from stored data, so only its reduced base name gets into the path;
// "..\..\x" still lands in the Image folder, and ".." gives an empty path.
CString CJqAndOztWnd::IconPath(const CString& name) {
  const CString safe(platform::fs::SafeBaseName(name.str(), kMaxIconNameBytes).c_str());
  if (safe.IsEmpty()) return CString();
  CYarrickManage helper;
  return helper.GetExeFilePath() + "Image\\" + safe + ".ico";
}

// Merges the stored rows into m_Modules. A new code adds an entry; a known code keeps its name and
// address template as first loaded, and entries aren't removed when their row is gone. Entries
// therefore stay at the same address for the panel's life.
void CJqAndOztWnd::LoadModules() {
  ManageDb db(g_LogInfoDb);
  std::vector<CString> args = {IdText(g_SelfInfo.userId)};
  if (!db.ExeOrders(SO_GetPicInfo, &args)) return;
  const auto* rows = static_cast<const RecordSet*>(db.GetRecordSet());
  if (rows == nullptr) return;
  for (const auto& row : *rows) {
    if (row.size() < kColumns) continue;
    ModuleEntry* found = nullptr;
    for (auto& module : m_Modules) {
      if (module->code == row[kCode]) {
        found = module.get();
        break;
      }
    }
    if (found == nullptr) {
      auto module = std::make_unique<ModuleEntry>();
      module->name = row[kName];
      module->code = row[kCode];
      module->urlTemplate = row[kUrl];
      // Points at the heap object, not at the vector's slot, so it stays valid after the move and
      // when the vector grows.
      found = module.get();
      m_Modules.push_back(std::move(module));
    }
    RenewIcon(*found, row[kIcon]);
  }
  Layout();
}

// Drops the old icon first, so a failure in any later step leaves the entry with none. The decoded
// bytes go through a file because LoadImage reads the icon from a path.
void CJqAndOztWnd::RenewIcon(ModuleEntry& module, const CString& iconText) {
  if (module.icon != nullptr) ::DestroyIcon(module.icon);
  module.icon = nullptr;
  std::string bytes;
  const CString path = IconPath(module.name);
  if (!path.IsEmpty() && CBase64::decode(iconText.str(), &bytes) && !bytes.empty()) {
    CYarrickManage helper;
    if (helper.ChangeBinaryToIcon(static_cast<int>(bytes.size()), reinterpret_cast<const BYTE*>(bytes.data()), path)) {
      module.icon = static_cast<HICON>(reinterpret_cast<void*>(
          ::LoadImage(nullptr, path.GetString(), IMAGE_ICON, kIconSize, kIconSize, LR_LOADFROMFILE)));
    }
  }
  if (::IsWindow(GetSafeHwnd())) InvalidateRect(&module.cell, FALSE);
}

void CJqAndOztWnd::UpdateModuleIcons(const std::vector<ReplyRow>& rows) {
  for (const ReplyRow& row : rows) {
    if (row.size() < 2) continue;
    for (const auto& module : m_Modules) {
      if (module->code != row[0]) continue;
      // The statement takes the icon first and the code second, the reverse of the reply row. Rows
      // are stored in turn, so of two for the same code the later one stays.
      std::vector<CString> args = {row[1], row[0]};
      ManageDb db(g_LogInfoDb);
      db.ExeOrders(SO_UpdatePicInfo, &args);
    }
  }
  LoadModules();
}

const CJqAndOztWnd::ModuleEntry* CJqAndOztWnd::FindModuleByCode(const CString& code) const {
  for (const auto& module : m_Modules) {
    if (module->code == code) return module.get();
  }
  return nullptr;
}

void CJqAndOztWnd::OnSize(UINT type, int cx, int cy) {
  ZqBaseDlg::OnSize(type, cx, cy);
  Layout();
}

// Places each cell from the one before it, so the order of m_Modules is the order on screen. With
// a parent 315 wide the limit is 290: the first three cells end at 85, 180 and 275, the fourth
// would end at 370 and so starts a new line at (30, 93), which is 75 plus the caption's 18.
void CJqAndOztWnd::Layout() {
  if (CWnd* parent = GetParent()) {
    CRect window;
    parent->GetWindowRect(&window);
    // Without a parent the last known width stays in use.
    m_nPanelWidth = window.Width();
  }
  const ModuleEntry* before = nullptr;
  for (auto& module : m_Modules) {
    if (before == nullptr) {
      module->cell = CRect(kLeft, kTop, kLeft + kCell, kTop + kCell);
    } else {
      module->cell =
          CRect(before->cell.right + kGap, before->cell.top, before->cell.right + kGap + kCell, before->cell.bottom);
      if (m_nPanelWidth - kRightMargin < module->cell.right) {
        module->cell = CRect(kLeft, before->caption.bottom, kLeft + kCell, before->caption.bottom + kCell);
      }
    }
    module->caption = CRect(module->cell.left - kCaptionOverhang, module->cell.bottom,
                            module->cell.right + kCaptionOverhang, module->cell.bottom + kCaptionHeight);
    before = module.get();
  }
  if (::IsWindow(GetSafeHwnd())) Invalidate();
}

void CJqAndOztWnd::OnMouseMove(UINT, CPoint point) {
  for (auto& module : m_Modules) {
    // Set for every entry on each move, so leaving one cell for another clears the first.
    module->hover = module->cell.PtInRect(point) != FALSE;
    InvalidateRect(&module->cell, FALSE);
  }
}

void CJqAndOztWnd::OnLButtonDown(UINT, CPoint point) {
  for (auto& module : m_Modules) {
    if (!module->cell.PtInRect(point)) continue;
    module->hover = false;
    if (IsDealModule(module->code)) {
      if (CWnd* parent = GetParent()) {
        // SendMessage returns only after the parent has handled it; the entry stays owned by
        // m_Modules, so the receiver must not free it.
        parent->SendMessage(WM_OPEN_DEAL_WND, reinterpret_cast<WPARAM>(module.get()), 0);
      }
      return;
    }
    OpenWebModule(*module);
    if (::IsWindow(GetSafeHwnd())) InvalidateRect(&module->cell, FALSE);
    return;
  }
}

void CJqAndOztWnd::OpenWebModule(ModuleEntry& module) {
  // The token is built on the first web click and then kept. The three parts are joined without
  // separators: "A 1", "x" and 80001 give "A 1x80001".
  if (m_strToken.IsEmpty()) {
    CString joined = g_SelfInfo.employeeNumber + g_SelfInfo.loginText13;
    joined.AppendFormat("%lld", static_cast<long long>(g_SelfInfo.companyId));
    std::vector<char> buffer(CDocketMsgWnd::kEncodeBuffer, '\0');
    CDocketMsgWnd encoder(nullptr);
    encoder.DriectEncode(joined, buffer.data());
    m_strToken = buffer.data();
  }
  const CString url =
      pellomar::FillUrlTemplate(module.urlTemplate, IdText(g_SelfInfo.userId), m_strToken, g_SelfInfo.employeeNumber);
  // Only a web page is handed to the desktop's browser.
  if (!platform::process::IsWebAddress(url.str())) return;
  ShellExecute(GetSafeHwnd(), "open", url.GetString(), nullptr, nullptr, SW_SHOWMAXIMIZED);
}

void CJqAndOztWnd::DrawWnd(CDC& dc, const CRect& rect) {
  ScopedSelect use_font(dc, GetFont());
  const int oldMode = dc.SetBkMode(TRANSPARENT);
  const COLORREF oldColour = dc.SetTextColor(kCaptionText);
  CPen hoverPen(PS_SOLID, 1, kHoverPen);
  CPen linePen(PS_SOLID, 1, kTopLine);
  // Declared after both pens, so it is destroyed before them and puts the old pen back while they
  // still exist, even though linePen is selected by hand further down.
  ScopedSelect use_hover_pen(dc, hoverPen);
  for (auto& module : m_Modules) {
    if (module->hover) {
      // The hollow brush leaves the cell's inside unpainted, so RoundRect draws the frame only.
      ScopedSelect hollow(dc, ::GetStockObject(NULL_BRUSH));
      dc.RoundRect(&module->cell, CPoint(5, 5));
    }
    dc.DrawText(module->name, &module->caption, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (module->icon != nullptr) {
      // Centres the icon: (55 - 50) / 2 gives 2 pixels from the left and the top.
      const int offset = (module->cell.Width() - kIconSize) / 2;
      ::DrawIconEx(dc, module->cell.left + offset, module->cell.top + offset, module->icon, kIconSize, kIconSize, 0,
                   nullptr, DI_NORMAL);
    }
  }
  dc.SelectObject(&linePen);
  dc.MoveTo(rect.left, rect.top);
  dc.LineTo(rect.right, rect.top);
  dc.SetTextColor(oldColour);
  dc.SetBkMode(oldMode);
}
