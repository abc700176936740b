// The platform-links panel as the main window makes and feeds it: made
// after the other panels when the user has a business level, and given the
// module icons the server sends on the second link (2422: rows of module
// code and icon as Base64), which reach the panel on the user-interface
// thread.
#include <memory>
#include <utility>
#include <vector>

#include "client/main_window/main_wnd.h"
#include "client/panels/modules/jq_and_ozt_wnd.h"

// The second link's receive thread.
void CMainWnd::OnPlatformModuleUpdate(CString& body) {
  ReplyTable table;
  CString text = body;
  table.Parse(text);
  if (table.GetSize() == 0) return;
  std::vector<ReplyRow> rows;
  for (int i = 0; i < table.GetSize(); ++i) rows.push_back(table.GetRow(i));
  RunOnUiThread([this, rows = std::move(rows)] {
    if (CJqAndOztWnd* panel = m_Panels.PlatformLinks()) panel->UpdateModuleIcons(rows);
  });
}
