// The desktop's colours for standard controls and its own dialogs: what a
// control paints with when its owner does not choose.
#pragma once

#include "platform/gdi/colour.h"

namespace system_colours {

inline constexpr COLORREF kWindow = RGB(255, 255, 255);      // a control's background
inline constexpr COLORREF kWindowText = RGB(0, 0, 0);
inline constexpr COLORREF kHighlightText = RGB(255, 255, 255);
inline constexpr COLORREF kFace = RGB(240, 240, 240);        // a dialog's face
inline constexpr COLORREF kCaption = RGB(28, 81, 128);       // the caption band of the desktop's dialogs
inline constexpr COLORREF kCaptionText = RGB(255, 255, 255);
inline constexpr COLORREF kButton = RGB(225, 225, 225);
inline constexpr COLORREF kButtonPressed = RGB(204, 228, 247);
inline constexpr COLORREF kButtonFrame = RGB(173, 173, 173);
inline constexpr COLORREF kDefaultButtonFrame = RGB(0, 120, 215);

// The file dialog.
namespace file_dialog {
inline constexpr COLORREF kCaptionBack = RGB(28, 81, 128);
inline constexpr COLORREF kFace = RGB(240, 244, 248);
inline constexpr COLORREF kFrame = RGB(150, 170, 190);
inline constexpr COLORREF kSelectedBack = RGB(204, 228, 247);
inline constexpr COLORREF kFolderColour = RGB(230, 180, 60);
inline constexpr COLORREF kFileColour = RGB(120, 150, 185);
inline constexpr COLORREF kDetailText = RGB(110, 110, 110);
inline constexpr COLORREF kScrollMark = RGB(170, 185, 200);
inline constexpr COLORREF kProblemText = RGB(200, 40, 40);
}  // namespace file_dialog

// The edit control.
namespace edit {
inline constexpr COLORREF kSelectionBack = RGB(51, 153, 255);
inline constexpr COLORREF kSelectionText = RGB(255, 255, 255);
inline constexpr COLORREF kDisabledBack = RGB(240, 240, 240);
inline constexpr COLORREF kDisabledText = RGB(128, 128, 128);
}  // namespace edit

// The combo box and its drop-down list.
namespace combo_box {
inline constexpr COLORREF kFrame = RGB(127, 157, 185);
inline constexpr COLORREF kButtonFace = RGB(221, 236, 250);
inline constexpr COLORREF kArrow = RGB(60, 90, 130);
inline constexpr COLORREF kChosenBack = RGB(51, 153, 255);
}  // namespace combo_box

// The check boxes and radio buttons.
namespace check_box {
inline constexpr COLORREF kBoxFrame = RGB(28, 81, 128);
inline constexpr COLORREF kCheckMark = RGB(33, 161, 33);
}  // namespace check_box

// The tray icon's tip.
namespace tip {
inline constexpr COLORREF kBack = RGB(255, 255, 225);
inline constexpr COLORREF kFrame = RGB(118, 118, 118);
}  // namespace tip

// The stock brushes and pens.
namespace stock {
inline constexpr COLORREF kWhite = RGB(255, 255, 255);
inline constexpr COLORREF kLightGray = RGB(192, 192, 192);
inline constexpr COLORREF kGray = RGB(128, 128, 128);
inline constexpr COLORREF kDarkGray = RGB(64, 64, 64);
inline constexpr COLORREF kBlack = RGB(0, 0, 0);
}  // namespace stock

}  // namespace system_colours
