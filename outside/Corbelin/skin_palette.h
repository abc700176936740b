// The skin's colours: every colour the skinned dialogs, the main window and
// its panels paint with, named by where it shows. COLORREF values (red in
// the low byte); a dialog that changes its look picks other names from here.
#pragma once

#include "platform/gdi/colour.h"

namespace skin {

// Plain colours.
inline constexpr COLORREF kWhite = RGB(255, 255, 255);
inline constexpr COLORREF kBlack = RGB(0, 0, 0);
inline constexpr COLORREF kGreyText = RGB(150, 150, 150);

// The skinned dialog's own look (the base dialog's defaults).
inline constexpr COLORREF kFrameOuter = RGB(59, 130, 196);
inline constexpr COLORREF kFrameInner = RGB(196, 225, 245);  // also the caption's top line
inline constexpr COLORREF kDialogBack = RGB(235, 245, 252);
inline constexpr COLORREF kTitleText = RGB(21, 66, 108);    // caption text and button glyphs
inline constexpr COLORREF kCaptionButtonHover = RGB(82, 160, 222);
inline constexpr COLORREF kCloseButtonHover = RGB(232, 17, 35);

// The login dialog, its waiting dialog and the update wait.
inline constexpr COLORREF kLoginFrameOuter = RGB(66, 190, 255);
inline constexpr COLORREF kLoginFrameInner = RGB(212, 250, 255);
inline constexpr COLORREF kLoginBandTop = RGB(21, 116, 171);
inline constexpr COLORREF kLoginWaitingBandTop = RGB(19, 111, 171);
inline constexpr COLORREF kLoginBandBottom = RGB(231, 249, 255);
inline constexpr COLORREF kLoginLowerBottom = RGB(137, 211, 246);
inline constexpr COLORREF kLoginEditFrame = RGB(130, 196, 208);
inline constexpr COLORREF kLoginText = RGB(50, 52, 56);
inline constexpr COLORREF kLoginBoxOuter = RGB(153, 185, 200);
inline constexpr COLORREF kLoginBoxInner = RGB(212, 245, 255);
inline constexpr COLORREF kLoginWaitingText = RGB(127, 149, 160);
inline constexpr COLORREF kLinkText = RGB(6, 113, 168);
inline constexpr COLORREF kUpdateFrame = RGB(211, 211, 211);

// Small dialogs: a group box's frame and the title band.
inline constexpr COLORREF kGroupBoxFrame = RGB(160, 190, 215);
inline constexpr COLORREF kTitleBand = RGB(240, 247, 253);

// The main window: header, own logo, tab strip, bars and hover frames.
inline constexpr COLORREF kHeaderTop = 0xA76B09;
inline constexpr COLORREF kHeaderBottom = 0xCCA23F;
inline constexpr COLORREF kLogoFrame = 0xC8C8C8;
inline constexpr COLORREF kLogoBack = 0xF9F4EB;
inline constexpr COLORREF kHeaderText = 0xFAF1CF;
inline constexpr COLORREF kLowerArea = 0xE5C98C;
inline constexpr COLORREF kCurrentTab = 0xF7EEE0;
inline constexpr COLORREF kCurrentTabEdge = 0xE1CB9D;
inline constexpr COLORREF kHoverTab = 0xF4E1C5;
inline constexpr COLORREF kTab = 0xF7EEDA;
inline constexpr COLORREF kPressedFrame = 0xD9C8A7;
inline constexpr COLORREF kSeparator = 0xE3CDA4;
inline constexpr COLORREF kHotOuter = 0xB57919;
inline constexpr COLORREF kHotInner = 0xE8C476;

// The modules panel.
inline constexpr COLORREF kModuleHoverFrame = RGB(154, 202, 212);
inline constexpr COLORREF kModuleCaption = RGB(117, 117, 117);
inline constexpr COLORREF kModuleTopLine = RGB(161, 229, 255);

// The groups panel: its top band and the create button.
inline constexpr COLORREF kGroupBand = RGB(0xBB, 0xDF, 0xF6);
inline constexpr COLORREF kGroupBandLine = RGB(0xA1, 0xE5, 0xE1);
inline constexpr COLORREF kCreateButton = RGB(0xF4, 0xFA, 0xFE);
inline constexpr COLORREF kCreateButtonHover = RGB(0xE4, 0xF2, 0xFC);
inline constexpr COLORREF kCreateButtonFrame = RGB(0x7E, 0xB4, 0xEA);
inline constexpr COLORREF kCreateButtonText = RGB(0x1E, 0x50, 0x8C);

// The partners panel's tabs and sub-tabs.
inline constexpr COLORREF kPartnerTabLine = RGB(191, 223, 228);
inline constexpr COLORREF kPartnerSubTabLine = RGB(167, 210, 225);
inline constexpr COLORREF kPartnerCurrentTab = RGB(137, 192, 222);
inline constexpr COLORREF kPartnerTab = RGB(186, 223, 250);
inline constexpr COLORREF kPartnerTabText = RGB(35, 120, 176);
inline constexpr COLORREF kPartnerSubTabSelected = RGB(21, 111, 159);

}  // namespace skin
