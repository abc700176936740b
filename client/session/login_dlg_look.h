// LoginDlgLook: what the login dialog draws with and where. The hit and
// paint rectangles are laid out by WM_SIZE; the fonts and the status menu's
// images are made at the dialog's initialisation; the icons are loaded with
// the dialog and destroyed with this object. The dialog derives from it, so
// its layout, painting and hit tests name these as their own.
#pragma once

#include "outside/Corbelin/palette/skin_palette.h"
#include "outside/Crestwan/zq_mnu.h"
#include "platform/afx.h"

class LoginDlgLook {
 protected:
  LoginDlgLook() = default;
  ~LoginDlgLook() {
    for (HICON icon : m_hStatusIcons) {
      if (icon != nullptr) ::DestroyIcon(icon);
    }
    for (HICON icon : {m_hArrow, m_hDefaultPicture, m_hLogo}) {
      if (icon != nullptr) ::DestroyIcon(icon);
    }
  }
  LoginDlgLook(const LoginDlgLook&) = delete;
  LoginDlgLook& operator=(const LoginDlgLook&) = delete;

  COLORREF m_crLink = skin::kLinkText;
  CRect m_rcNetSet, m_rcForget, m_rcRegister, m_rcPicture, m_rcBossArea, m_rcEmployeeArea, m_rcStatus,
      m_rcPasswordArea, m_rcStatusLabel, m_rcBossLabel, m_rcEmployeeLabel, m_rcPasswordLabel;
  bool m_bStatusHover = false;
  CBitmap m_Picture;
  ZqMnuImageList m_StatusImages;
  CFont m_EditFont;
  CFont m_LinkFont;
  HICON m_hArrow = nullptr;
  HICON m_hDefaultPicture = nullptr;
  HICON m_hLogo = nullptr;
  HICON m_hStatusIcons[5] = {};
};
