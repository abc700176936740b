// The skin's colours: every colour the skinned dialogs, the main window, its
// panels, the outside windows and controls and the updater paint with, named
// by where it shows. COLORREF values (red in the low byte); a dialog that
// changes its look picks other names from here. Colours shared by many
// windows sit on top; each window's own sit in a namespace of their own, so
// that a window's source names them with using-declarations.
#pragma once

#include <array>
#include <cstddef>

#include "platform/gdi/colour.h"

namespace skin {

// Plain colours.
inline constexpr COLORREF kWhite = RGB(255, 255, 255);
inline constexpr COLORREF kBlack = RGB(0, 0, 0);
inline constexpr COLORREF kGreyText = RGB(150, 150, 150);

// Shared by the lists, trees and edits.
inline constexpr COLORREF kSelectedRow = RGB(204, 228, 247);   // a selected row or item
inline constexpr COLORREF kChosenRow = RGB(252, 235, 166);     // a chosen row of the people lists
inline constexpr COLORREF kHotRow = RGB(252, 240, 193);        // the row under the pointer
inline constexpr COLORREF kAlternateRow = RGB(246, 250, 253);  // every other row of a member list
inline constexpr COLORREF kEditFrame = RGB(127, 157, 185);     // edits, boxes and search fields
inline constexpr COLORREF kLabelText = RGB(60, 60, 60);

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

// The main window: frame, header, own logo, tab strip, bars and hover frames.
inline constexpr COLORREF kMainFrameOuter = 0xB36C00;
inline constexpr COLORREF kMainFrameInner = 0xEFC65F;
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
inline constexpr COLORREF kHeaderGlyphs = RGB(255, 255, 255);  // the caption's glyphs on the header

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

// The home page panel: its icons' hover frames and captions.
namespace home_page {
inline constexpr COLORREF kHoverFrame = 0xD4CA9A;
inline constexpr COLORREF kCaptionText = 0x757575;
}  // namespace home_page

// The address-book picker.
namespace address_book_picker {
inline constexpr COLORREF kSelectedRow = 0xCFF1F1;
inline constexpr COLORREF kListFrame = 0xE3DBB6;
}  // namespace address_book_picker

// The close prompt.
namespace close_prompt {
inline constexpr COLORREF kOuterFrame = 0xA0A0A0;
inline constexpr COLORREF kInnerFrame = 0xFFFEF4;
inline constexpr COLORREF kBandTop = 0xE3C26C;
inline constexpr COLORREF kBandBottom = 0xFFFFFF;
}  // namespace close_prompt

// The organisation-management tree: its pictograms and rows.
namespace org_manage {
inline constexpr COLORREF kMan = RGB(52, 120, 200);
inline constexpr COLORREF kWoman = RGB(220, 90, 140);
inline constexpr COLORREF kPersonAbsent = RGB(160, 160, 160);
inline constexpr COLORREF kPersonStopped = RGB(200, 60, 50);
inline constexpr COLORREF kFolderTab = RGB(230, 180, 60);
inline constexpr COLORREF kFolderOpen = RGB(245, 200, 80);
inline constexpr COLORREF kFolder = RGB(240, 190, 70);
inline constexpr COLORREF kCompanyOwn = RGB(70, 130, 190);
inline constexpr COLORREF kCompany = RGB(90, 140, 190);
inline constexpr COLORREF kExpandBox = RGB(150, 170, 190);
inline constexpr COLORREF kExpandSign = RGB(60, 80, 100);
inline constexpr COLORREF kText = RGB(30, 30, 30);
}  // namespace org_manage

// The organisation tree: rows, lines, folders and the people in it.
namespace ach_tree {
inline constexpr COLORREF kBackground = RGB(255, 255, 255);
inline constexpr COLORREF kText = RGB(20, 20, 20);
inline constexpr COLORREF kAbsentText = RGB(128, 128, 128);
inline constexpr COLORREF kSelectedBand = RGB(51, 153, 255);
inline constexpr COLORREF kSelectedText = RGB(255, 255, 255);
inline constexpr COLORREF kLine = RGB(180, 190, 200);
inline constexpr COLORREF kButtonFrame = RGB(145, 160, 180);
inline constexpr COLORREF kFolderEdge = RGB(196, 150, 40);
inline constexpr COLORREF kFolderTab = RGB(236, 196, 90);
inline constexpr COLORREF kFolder = RGB(250, 214, 110);
inline constexpr COLORREF kFolderLid = RGB(255, 232, 150);
inline constexpr COLORREF kFolderInside = RGB(255, 236, 170);
inline constexpr COLORREF kWomanBody = RGB(226, 84, 140);
inline constexpr COLORREF kManBody = RGB(46, 120, 214);
inline constexpr COLORREF kWomanHead = RGB(246, 190, 160);
inline constexpr COLORREF kManHead = RGB(240, 200, 160);
inline constexpr COLORREF kAbsentWomanBody = RGB(176, 160, 168);
inline constexpr COLORREF kAbsentManBody = RGB(150, 160, 172);
inline constexpr COLORREF kAbsentHead = RGB(205, 205, 205);
inline constexpr COLORREF kHeadOutline = RGB(150, 110, 80);
inline constexpr COLORREF kPresentMark = RGB(60, 190, 70);
inline constexpr COLORREF kStoppedCross = RGB(220, 40, 40);
inline constexpr COLORREF kExpandBox = RGB(250, 250, 250);
inline constexpr COLORREF kExpandSign = RGB(40, 60, 90);
}  // namespace ach_tree

// The new-messages box: its rows and the kind badges.
namespace message_box {
inline constexpr COLORREF kCaptionColour = RGB(52, 120, 196);
inline constexpr COLORREF kFrameColour = RGB(70, 122, 182);
inline constexpr COLORREF kBackColour = RGB(255, 255, 255);
inline constexpr COLORREF kHoverColour = RGB(228, 240, 252);
inline constexpr COLORREF kNameColour = RGB(34, 34, 34);
inline constexpr COLORREF kGreyColour = RGB(118, 118, 118);
inline constexpr COLORREF kLineColour = RGB(232, 232, 232);
inline constexpr COLORREF kBadgeColour = RGB(226, 68, 56);
inline constexpr COLORREF kFooterColour = RGB(246, 248, 251);
inline constexpr COLORREF kChatBadge = RGB(67, 160, 71);
inline constexpr COLORREF kGroupBadge = RGB(0, 137, 123);
inline constexpr COLORREF kInviteBadge = RGB(126, 87, 194);
inline constexpr COLORREF kFileBadge = RGB(230, 126, 34);
inline constexpr COLORREF kSystemBadge = RGB(229, 88, 60);
}  // namespace message_box

// The partners list: rows, logos and presence.
namespace partner_list {
inline constexpr COLORREF kSelectedBk = RGB(252, 235, 166);
inline constexpr COLORREF kHoverBk = RGB(252, 240, 193);
inline constexpr COLORREF kNormalBk = RGB(255, 255, 255);
inline constexpr COLORREF kRootBk = RGB(240, 247, 252);
inline constexpr COLORREF kText = RGB(0, 0, 0);
inline constexpr COLORREF kGreyText = RGB(96, 96, 96);
inline constexpr COLORREF kSignature = RGB(128, 128, 128);
inline constexpr COLORREF kOnlineBlue = RGB(41, 128, 201);
inline constexpr COLORREF kOfflineGrey = RGB(170, 170, 170);
inline constexpr COLORREF kRowLine = RGB(222, 236, 246);
inline constexpr COLORREF kRootText = RGB(35, 80, 130);
inline constexpr COLORREF kLogoFrame = RGB(160, 180, 200);
inline constexpr COLORREF kPersonSeparator = RGB(230, 236, 242);
}  // namespace partner_list

// The chat window around its view: frame, side bar, title and presence.
namespace chat_window {
inline constexpr COLORREF kFrameColour = RGB(150, 185, 215);
inline constexpr COLORREF kGreyText = RGB(110, 110, 110);
inline constexpr COLORREF kDarkText = RGB(34, 34, 34);
inline constexpr COLORREF kSideBack = RGB(246, 250, 253);
inline constexpr COLORREF kStripBack = RGB(226, 238, 248);
inline constexpr COLORREF kTitleBack = RGB(214, 230, 245);
inline constexpr COLORREF kRoleColour = RGB(230, 126, 34);
inline constexpr COLORREF kOnline = RGB(46, 170, 80);
inline constexpr COLORREF kBusy = RGB(220, 60, 50);
inline constexpr COLORREF kAway = RGB(240, 160, 40);
inline constexpr COLORREF kInvisible = RGB(120, 140, 170);
inline constexpr COLORREF kOffline = RGB(160, 160, 160);
inline constexpr COLORREF kGroupBox = RGB(0, 137, 123);
}  // namespace chat_window

// The skinned buttons: frame, face and the light and shade of their edges.
namespace button {
inline constexpr COLORREF kBorder = RGB(120, 150, 180);
inline constexpr COLORREF kLightEdge = RGB(255, 255, 255);
inline constexpr COLORREF kShadeEdge = RGB(200, 210, 220);
inline constexpr COLORREF kFace = RGB(235, 242, 250);
inline constexpr COLORREF kHoverFace = RGB(220, 235, 250);
}  // namespace button

// The skinned scroll bars.
namespace scroll {
inline constexpr COLORREF kTrack = RGB(238, 234, 229);
inline constexpr COLORREF kThumb = RGB(201, 189, 177);
}  // namespace scroll

// The search dialogs and the search box: frame, results and selection.
namespace search {
inline constexpr COLORREF kName = RGB(30, 30, 30);
inline constexpr COLORREF kDetail = RGB(120, 120, 120);
inline constexpr COLORREF kSelected = RGB(204, 228, 247);
}  // namespace search

// The chat view: its background, message headers and notes.
namespace chat_view {
inline constexpr COLORREF kBackColour = RGB(255, 255, 255);
inline constexpr COLORREF kOwnHeaderColour = RGB(0, 128, 64);
inline constexpr COLORREF kPeerHeaderColour = RGB(30, 80, 200);
inline constexpr COLORREF kNoteColour = RGB(120, 120, 120);
inline constexpr COLORREF kNoteBackColour = RGB(238, 241, 245);
inline constexpr COLORREF kPictureFrameColour = RGB(200, 206, 214);
inline constexpr COLORREF kMissingPictureColour = RGB(228, 231, 236);
}  // namespace chat_view

// The login dialog's list of saved accounts.
namespace account_list {
inline constexpr COLORREF kHotRow = RGB(205, 232, 250);
inline constexpr COLORREF kLogoFrame = RGB(178, 179, 183);
}  // namespace account_list

// The tool tips.
namespace tip {
inline constexpr COLORREF kBack = RGB(255, 255, 225);
inline constexpr COLORREF kFrame = RGB(118, 118, 118);
inline constexpr COLORREF kText = RGB(40, 40, 40);
}  // namespace tip

// The default picture of a person without one.
namespace default_picture {
inline constexpr COLORREF kBackground = RGB(220, 234, 246);
inline constexpr COLORREF kFigure = RGB(120, 160, 200);
}  // namespace default_picture

// The group dialogs: the create and manage windows.
namespace group_dialogs {
inline constexpr COLORREF kBand = RGB(0xBB, 0xDF, 0xF6);
inline constexpr COLORREF kLabel = RGB(110, 110, 110);
inline constexpr COLORREF kText = RGB(40, 40, 40);
inline constexpr COLORREF kInternalGroup = RGB(0x3C, 0x8D, 0xDC);
inline constexpr COLORREF kExternalGroup = RGB(0x2E, 0xA0, 0x6A);
inline constexpr COLORREF kOwnerMark = RGB(0xE0, 0x80, 0x20);
}  // namespace group_dialogs

// The company information dialog.
namespace company_info {
inline constexpr COLORREF kHeader = RGB(234, 244, 252);
inline constexpr COLORREF kLogo = RGB(41, 128, 201);
inline constexpr COLORREF kTitle = RGB(21, 80, 140);
inline constexpr COLORREF kGreyText = RGB(110, 110, 110);
inline constexpr COLORREF kLabel = RGB(120, 120, 120);
inline constexpr COLORREF kValue = RGB(40, 40, 40);
inline constexpr COLORREF kLine = RGB(236, 236, 236);
}  // namespace company_info

// The group card.
namespace group_info {
inline constexpr COLORREF kText = RGB(40, 40, 40);
}  // namespace group_info

// The system message card.
namespace system_message {
inline constexpr COLORREF kCardBack = RGB(255, 255, 255);
inline constexpr COLORREF kCardFrame = RGB(190, 214, 234);
inline constexpr COLORREF kTitleBand = RGB(232, 242, 251);
inline constexpr COLORREF kTitleText = RGB(21, 66, 108);
inline constexpr COLORREF kBodyText = RGB(40, 40, 40);
inline constexpr COLORREF kGreyText = RGB(120, 120, 120);
}  // namespace system_message

// The organisation management form.
namespace org_form {
inline constexpr COLORREF kFrame = RGB(127, 157, 185);
inline constexpr COLORREF kHeaderBk = RGB(221, 236, 250);
inline constexpr COLORREF kSelected = RGB(204, 228, 247);
inline constexpr COLORREF kText = RGB(30, 30, 30);
inline constexpr COLORREF kDetail = RGB(110, 110, 110);
inline constexpr COLORREF kStopped = RGB(190, 40, 40);
inline constexpr COLORREF kFolder = RGB(240, 200, 90);
inline constexpr COLORREF kAlternateRow = RGB(246, 250, 254);
}  // namespace org_form

// The search bar.
namespace search_bar {
inline constexpr COLORREF kBack = RGB(255, 255, 255);
inline constexpr COLORREF kHint = RGB(150, 150, 150);
inline constexpr COLORREF kGlass = RGB(90, 110, 130);
}  // namespace search_bar

// The floating person card.
namespace float_card {
inline constexpr COLORREF kFrame = RGB(84, 141, 212);
inline constexpr COLORREF kHeader = RGB(226, 238, 252);
inline constexpr COLORREF kBack = RGB(255, 255, 255);
inline constexpr COLORREF kTitle = RGB(21, 66, 108);
inline constexpr COLORREF kLabel = RGB(120, 120, 120);
inline constexpr COLORREF kValue = RGB(30, 30, 30);
}  // namespace float_card

// The search dialog's results.
namespace search_results {
inline constexpr COLORREF kName = RGB(30, 30, 30);
inline constexpr COLORREF kDetail = RGB(128, 128, 128);
inline constexpr COLORREF kPersonColour = RGB(66, 139, 202);
inline constexpr COLORREF kGroupColour = RGB(92, 184, 92);
inline constexpr COLORREF kCompanyColour = RGB(240, 173, 78);
}  // namespace search_results

// The groups list.
namespace group_list {
inline constexpr COLORREF kNormalBk = RGB(255, 255, 255);
inline constexpr COLORREF kSelectedBk = RGB(252, 235, 166);
inline constexpr COLORREF kHoverBk = RGB(252, 240, 193);
inline constexpr COLORREF kRootBk = RGB(232, 242, 250);
inline constexpr COLORREF kInternalLogo = RGB(66, 133, 204);
inline constexpr COLORREF kExternalLogo = RGB(230, 140, 40);
inline constexpr COLORREF kText = RGB(0, 0, 0);
inline constexpr COLORREF kGrey = RGB(128, 128, 128);
}  // namespace group_list

// The search-everything window.
namespace search_all {
inline constexpr COLORREF kTabBack = RGB(226, 238, 252);
inline constexpr COLORREF kTabCurrent = RGB(255, 255, 255);
inline constexpr COLORREF kOtherTab = RGB(90, 90, 90);
}  // namespace search_all

// The waiting animation.
namespace waiting_animation {
inline constexpr COLORREF kDot = RGB(160, 205, 230);
}  // namespace waiting_animation

// The screen cut.
namespace screen_cut {
inline constexpr COLORREF kVeil = RGB(40, 44, 52);
inline constexpr COLORREF kClear = RGB(236, 240, 245);
inline constexpr COLORREF kFrame = RGB(0, 122, 204);
inline constexpr COLORREF kHint = RGB(255, 255, 255);
}  // namespace screen_cut

// The send-system-message dialog.
namespace system_message_dialog {
inline constexpr COLORREF kLabel = RGB(60, 60, 60);
}  // namespace system_message_dialog

// The skinned menus.
namespace menu {
inline constexpr COLORREF kFrame = RGB(126, 157, 189);
inline constexpr COLORREF kStripe = RGB(235, 245, 252);
inline constexpr COLORREF kSeparator = RGB(196, 214, 232);
}  // namespace menu

// The picture viewer.
namespace picture_view {
inline constexpr COLORREF kBack = RGB(48, 48, 48);
}  // namespace picture_view

// The chat history viewer.
namespace history {
inline constexpr COLORREF kFrameColour = RGB(150, 185, 215);
}  // namespace history

// The person lists: rows, logos and presence.
namespace person_list {
inline constexpr COLORREF kSignature = RGB(128, 128, 128);
inline constexpr COLORREF kOnlineLogo = RGB(58, 142, 214);
inline constexpr COLORREF kOfflineLogo = RGB(176, 176, 176);
inline constexpr COLORREF kGreyText = RGB(96, 96, 96);
inline constexpr COLORREF kLogoFrame = RGB(160, 180, 200);
inline constexpr COLORREF kBusyMark = RGB(220, 50, 50);
inline constexpr COLORREF kAwayMark = RGB(240, 170, 30);
inline constexpr COLORREF kStoppedMark = RGB(90, 90, 90);
}  // namespace person_list

// The docket window.
namespace docket {
inline constexpr COLORREF kLabel = RGB(90, 90, 90);
inline constexpr COLORREF kValue = RGB(30, 30, 30);
inline constexpr COLORREF kBoxFrame = RGB(127, 157, 185);
inline constexpr COLORREF kOpened = RGB(40, 130, 60);
inline constexpr COLORREF kRefused = RGB(190, 50, 40);
inline constexpr COLORREF kBand = RGB(214, 230, 246);
}  // namespace docket

// The plain list boxes.
namespace list_box {
inline constexpr COLORREF kText = RGB(40, 40, 40);
inline constexpr COLORREF kRowLine = RGB(236, 240, 244);
inline constexpr COLORREF kSelected = RGB(51, 153, 255);
}  // namespace list_box

// The settings window.
namespace settings {
inline constexpr COLORREF kGroup = RGB(21, 66, 108);
inline constexpr COLORREF kLabel = RGB(60, 60, 60);
inline constexpr COLORREF kLine = RGB(214, 228, 240);
inline constexpr COLORREF kWarning = RGB(200, 40, 40);
}  // namespace settings

// The person details dialog.
namespace person_details {
inline constexpr COLORREF kLabel = RGB(110, 110, 110);
inline constexpr COLORREF kValue = RGB(30, 30, 30);
inline constexpr COLORREF kLine = RGB(214, 228, 240);
}  // namespace person_details

// The file transfers list.
namespace transfers {
inline constexpr COLORREF kBackground = RGB(248, 250, 252);
inline constexpr COLORREF kTitleBand = RGB(226, 236, 246);
inline constexpr COLORREF kTitle = RGB(40, 60, 90);
inline constexpr COLORREF kRowLine = RGB(218, 224, 232);
inline constexpr COLORREF kSending = RGB(74, 144, 226);
inline constexpr COLORREF kReceiving = RGB(92, 184, 92);
inline constexpr COLORREF kName = RGB(40, 44, 52);
inline constexpr COLORREF kDetail = RGB(120, 126, 136);
inline constexpr COLORREF kBar = RGB(222, 226, 232);
inline constexpr COLORREF kFailedBar = RGB(217, 83, 79);
inline constexpr COLORREF kFailedText = RGB(200, 60, 60);
inline constexpr COLORREF kProgressText = RGB(80, 90, 104);
}  // namespace transfers

// The recent chats list.
namespace recent_list {
inline constexpr COLORREF kNormalBk = RGB(255, 255, 255);
inline constexpr COLORREF kSelectedBk = RGB(252, 235, 166);
inline constexpr COLORREF kHoverBk = RGB(252, 240, 193);
inline constexpr COLORREF kOnlineLogo = RGB(66, 133, 204);
inline constexpr COLORREF kOfflineLogo = RGB(170, 170, 170);
inline constexpr COLORREF kGroupLogo = RGB(230, 140, 40);
inline constexpr COLORREF kText = RGB(0, 0, 0);
inline constexpr COLORREF kGrey = RGB(128, 128, 128);
}  // namespace recent_list

// The voice and video call window.
namespace call {
inline constexpr COLORREF kBack = RGB(246, 250, 253);
inline constexpr COLORREF kTitleBack = RGB(46, 125, 190);
inline constexpr COLORREF kFrame = RGB(150, 185, 215);
inline constexpr COLORREF kVideoBack = RGB(34, 40, 49);
inline constexpr COLORREF kGreyText = RGB(110, 110, 110);
inline constexpr COLORREF kRunning = RGB(46, 150, 80);
inline constexpr COLORREF kVoiceBack = RGB(226, 238, 248);
inline constexpr COLORREF kCalling = RGB(74, 144, 226);
inline constexpr COLORREF kVideoText = RGB(230, 230, 230);
inline constexpr COLORREF kVoiceText = RGB(34, 34, 34);
}  // namespace call

// The meeting panel.
namespace meeting {
inline constexpr COLORREF kFrame = RGB(150, 185, 215);
inline constexpr COLORREF kTitleBack = RGB(214, 230, 245);
inline constexpr COLORREF kListBack = RGB(250, 252, 254);
inline constexpr COLORREF kSelected = RGB(204, 228, 247);
inline constexpr COLORREF kGreyText = RGB(110, 110, 110);
inline constexpr COLORREF kDarkText = RGB(34, 34, 34);
inline constexpr COLORREF kRed = RGB(210, 50, 45);
inline constexpr COLORREF kGreen = RGB(46, 150, 80);
inline constexpr COLORREF kCheckBox = RGB(90, 120, 150);
inline constexpr COLORREF kTick = RGB(46, 125, 190);
}  // namespace meeting

// The tab control: its looks' frames, lines, text and the bands its tabs
// are painted in, one colour per row (index 0 on top) or per column.
namespace tab_control {

// A band whose first rows `lead` sit above `ramp`.
template <std::size_t kLead, std::size_t kRamp>
constexpr std::array<COLORREF, kLead + kRamp> Band(const std::array<COLORREF, kLead>& lead,
                                                   const std::array<COLORREF, kRamp>& ramp) {
  std::array<COLORREF, kLead + kRamp> band{};
  for (std::size_t k = 0; k < kLead; ++k) band[k] = lead[k];
  for (std::size_t k = 0; k < kRamp; ++k) band[kLead + k] = ramp[k];
  return band;
}

inline constexpr COLORREF kFrame = 0xFFFFFF;            // the client area's fill
inline constexpr COLORREF kBorder = 0xE5D4C7;           // the outer frame line
inline constexpr COLORREF kText = 0x141414;
inline constexpr COLORREF kBackLinesTop = RGB(236, 241, 245);      // first line of the band under the tabs
inline constexpr COLORREF kSelectedLinesTop = RGB(221, 229, 240);  // first line inside the selected tab
inline constexpr COLORREF kItemBorder = 0xEDE0D8;       // the selected tab's outline
inline constexpr COLORREF kApartLine = 0xF0F0F0;        // the line after each tab
inline constexpr COLORREF kFlashEdge = 0xE79F34;        // a flashing or hovered tab's side edges
inline constexpr COLORREF kSmallFlashBack = 0xE6E6E6;   // behind a tab flashed onto the window
inline constexpr COLORREF kSelectedShine = 0xFDF3F0;    // pixels inside a selected tab's corners

// The blue ramp under the flash and mini bands.
inline constexpr std::array<COLORREF, 29> kBlueRamp = {
    0xE79F34, 0xF1CA8E, 0xF1CA8E, 0xF1CA8E, 0xF1CA8E, 0xF0C481, 0xEEBE76, 0xEEB96B, 0xECB463,
    0xEBB05A, 0xEBAE55, 0xEAAB4F, 0xEAA94C, 0xE9AA4E, 0xEAAC51, 0xEAAC51, 0xEAAC54, 0xEAAD56,
    0xEAAD56, 0xEBAE58, 0xEBAF5A, 0xEBAF5B, 0xEBB05C, 0xECB463, 0xEEB96B, 0xEEBE76, 0xF0C481,
    0xF1CA8E, 0xE79F34};

// A flashing tab, with a red line second from the top.
inline constexpr std::array<COLORREF, 32> kFlashBand =
    Band(std::array<COLORREF, 3>{0xFFFFFF, 0x0000FF, 0xFFFFFF}, kBlueRamp);
// A tab flashed straight onto the window.
inline constexpr std::array<COLORREF, 32> kSmallFlashBand =
    Band(std::array<COLORREF, 3>{0xFFFFFF, 0xFFFFFF, 0xFFFFFF}, kBlueRamp);

// A tab under the pointer.
inline constexpr std::array<COLORREF, 32> kHoverBand = {
    0xFFE7E7, 0xFFE7E7, 0xFFE8E6, 0xFFE8E6, 0xFFE9E5, 0xFFE9E4, 0xFFEAE3, 0xFFEAE2,
    0xFFEBE1, 0xFFEBE1, 0xFFECE0, 0xFFECDF, 0xFFEDDE, 0xFFEDDD, 0xFFEEDD, 0xFFEFDC,
    0xFFF0DB, 0xFFF0DA, 0xFFF1D9, 0xFFF1D9, 0xFFF2D8, 0xFFF2D7, 0xFFF3D6, 0xFFF3D5,
    0xFFF4D5, 0xFFF4D4, 0xFFF5D3, 0xFFF5D2, 0xFFF6D1, 0xFFF6D0, 0xFFF7CF, 0xFFF7CE};

// The columns of a selected tab, from its right edge leftwards (painted a
// little lighter than listed).
inline constexpr std::array<COLORREF, 30> kSelectedColumns = {
    0xFBF7F6, 0xFBF7F6, 0xFBF7F6, 0xFBF7F6, 0xFAF6F5, 0xF9F5F4, 0xF9F6F2, 0xF9F4F1,
    0xF8F3F0, 0xF7F2EF, 0xF6F1EE, 0xF5F0ED, 0xF7F0ED, 0xF5EFEA, 0xF4EEE9, 0xF3EDE8,
    0xF2ECE7, 0xF3EBE4, 0xF2EAE3, 0xF1E9E2, 0xF2E8E1, 0xF1E7E0, 0xF1E7E0, 0xF0E5DD,
    0xEFE6DD, 0xEEE5DC, 0xEEE5DC, 0xEEE3DB, 0xEDE2DA, 0xECE1D9};

// The no-shade look: its strip's frame and fall, the selected tab's rise
// and the hovered tab.
inline constexpr COLORREF kNoShadeFrame = 0xA5C4C5;
inline constexpr COLORREF kNoShadeBandFrom = 0xFFF9CD;
inline constexpr COLORREF kNoShadeBandTo = 0xF9E185;
inline constexpr COLORREF kGradientSelectedFrom = 0xDBBB52;
inline constexpr COLORREF kGradientSelectedTo = 0xECD996;
inline constexpr COLORREF kNoShadeHoverEdge = 0xEDE4DE;
inline constexpr COLORREF kNoShadeHoverFill = 0xFAF6F4;

// The mini look: its strip, separators, text and bands.
inline constexpr COLORREF kMiniTopLines = 0xF6F4F0;   // the two lines above the strip
inline constexpr COLORREF kMiniEdge = 0xDFD4C8;       // the strip's frame and the tab separators
inline constexpr COLORREF kMiniBand = 0xEBE5E0;
inline constexpr COLORREF kMiniBandTop = 0xF4EDE9;    // the strip's upper half
inline constexpr COLORREF kMiniText = 0x6F5F57;
inline constexpr COLORREF kMiniHoverText = 0xFFFFFF;
inline constexpr COLORREF kMiniSelectedTop = RGB(226, 232, 242);  // first line of the selected tab
inline constexpr std::array<COLORREF, 34> kMiniHoverBand =
    Band(std::array<COLORREF, 5>{0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}, kBlueRamp);
inline constexpr std::array<COLORREF, 29> kMiniFlashBand = kBlueRamp;
inline constexpr std::array<COLORREF, 27> kMiniBackLines = {
    0xDDD8D5, 0xFEF9F6, 0xFEF9F6, 0xFAF6F5, 0xFAF6F5, 0xFBF7F6, 0xFBF7F6, 0xFBF6F5, 0xF9F4F3,
    0xF8F3F0, 0xF7F2EF, 0xF7F1EC, 0xF5EFEA, 0xF3EDE8, 0xF2ECE7, 0xF4ECE5, 0xF3EBE4, 0xF1E9E2,
    0xF1E7E0, 0xEFE4DC, 0xF2E5DD, 0xEFE4DC, 0xEDE2DA, 0xECE2DB, 0xEDE3DC, 0xE8DFDB, 0xE2DCD7};

// The second-tab look: red outlines, its strip, text and the selected tab.
inline constexpr COLORREF kSecondTabItemBorder = 0x0000FF;
inline constexpr COLORREF kSecondTabApartLine = 0x0000FF;
inline constexpr COLORREF kSecondTabText = 0x535353;
inline constexpr COLORREF kSecondTabSelectedText = 0x8E4113;
inline constexpr COLORREF kSecondTabCorner = 0xD4D0CB;
inline constexpr COLORREF kSecondTabBaseLine = 0xEFE8E5;  // under the selected tab
inline constexpr std::array<COLORREF, 22> kSecondTabBack = {
    0xFEFEFE, 0xFDFDFD, 0xFEFCFC, 0xFDFBFA, 0xFBF9F8, 0xFAF8F7, 0xF8F6F5, 0xF7F5F4,
    0xF7F4F0, 0xF5F2EE, 0xF4EFEC, 0xF3EFEA, 0xF2ECE5, 0xF1EBE4, 0xEFE9E2, 0xEFE7E0,
    0xEDE5DE, 0xECE5DC, 0xEDE4DB, 0xECE3D9, 0xE9E1DA, 0xC1B8AE};
inline constexpr std::array<COLORREF, 28> kSecondTabSelected = {
    0xFBF9F8, 0xFBFAF6, 0xF9FAF8, 0xF9FAF6, 0xFAF8F7, 0xF9F7F6, 0xF8F6F5, 0xF6F4F3,
    0xF9F5F4, 0xF6F3EF, 0xF5F2EE, 0xF4F1ED, 0xF3EEEB, 0xF3EEEB, 0xF2EDEA, 0xF1ECE9,
    0xEFEAE7, 0xEEE9E6, 0xEEE9E6, 0xEDE8E5, 0xEFE8E5, 0xEFE8E5, 0xEFE8E5, 0xEFE8E5,
    0xEFE8E5, 0xEFE8E5, 0xEFE8E5, 0xEFE8E5};

}  // namespace tab_control

// The change-group dialog.
namespace change_group {
inline constexpr COLORREF kListFrame = 0xC9BDB1;  // the group list's frame and border line
}  // namespace change_group

// The updater's window.
namespace updater {
inline constexpr COLORREF kBackground = RGB(240, 240, 240);
inline constexpr COLORREF kBarFrame = RGB(160, 160, 160);
inline constexpr COLORREF kBarDone = RGB(6, 176, 37);
}  // namespace updater

}  // namespace skin
