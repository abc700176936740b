/*
 * Gives out the stored dialog pointer only while its window exists.
 */
#include "client/main_window/login_handover.h"

#include "client/session/tarnex_client_dlg.h"

CTarnexClientDlg* LoginHandover::LiveDialog() const {
  return dialog_ != nullptr && ::IsWindow(dialog_->GetSafeHwnd()) ? dialog_ : nullptr;
}
