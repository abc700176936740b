// The Windows facilities plus the MFC-like window classes: the one include
// for code written against MFC.
#pragma once

#include "platform/windows.h"
#include "platform/ui/ui.h"
#include "platform/ui/afxwin.h"
#include "platform/gdi/afxgdi.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/display.h"
#include "platform/ui/tray.h"
