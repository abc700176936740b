// The Windows facilities of the platform layer in one include: kernel
// objects and time, Winsock, files, processes, settings and text.
#pragma once

#include "platform/types.h"
#include "platform/kernel/kernel.h"
#include "platform/net/winsock.h"
#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/process/crash.h"
#include "platform/process/protect.h"
#include "platform/settings.h"
#include "platform/text/cstring.h"
#include "platform/text/gbk.h"
