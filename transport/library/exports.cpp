// The library's plain functions, exported by ordinal only. Callers bind them
// with LoadLibrary and GetProcAddress(module, MAKEINTRESOURCE(n)); the
// client and the updater bind 6 (CreateVrtEx) and 3 (GetTransBuff).
#include "platform/process/process.h"
#include "transport/endpoint/vrt.h"
#include "transport/file/dir_file.h"
#include "transport/file/file_list_sender.h"
#include "transport/file/file_vrt.h"
#include "transport/kit/crc32.h"
#include "transport/endpoint/mult_server.h"
#include "transport/nat/p2p_server.h"
#include "transport/relay/middle_server.h"
#include "transport/engine/trans_buff.h"
#include "transport/endpoint/vrt_ex.h"
#include "transport/vrt_settings.h"

namespace {

// 4: a new file-transfer connection.
CFileVrt* CreateFileVrt() { return CFileVrt::Create(); }
// 8: a new relay server.
CMiddleServer* CreateMiddleServer() { return CMiddleServer::Create(); }
// 9: CRC-32 of the bytes through the process-wide table.
DWORD GetCrc32(const void* data, int len) { return CRC32::Instance().Compute(data, len); }
// 12: a new rendezvous server.
IVrtP2pServer* CreateVrtP2pServer() { return CVrtP2pServer::Create(); }
// 13: a new directory transfer.
CVrtDirFile* CreateVrtDirFile() { return CVrtDirFile::Create(); }
// 14: a new file-list sender.
CVrtFileListSender* CreateVrtFileListSender() { return CVrtFileListSender::Create(); }

template <typename F>
void* Address(F* function) {
  return reinterpret_cast<void*>(function);
}

}  // namespace

TARNEX_ORDINAL_TABLE(
    {1, "GetVrtSettings", Address(&GetVrtSettings)},
    {2, "CreateVrt", Address(&CreateVrt)},
    {3, "GetTransBuff", Address(&GetTransBuff)},
    {4, "CreateFileVrt", Address(&CreateFileVrt)},
    {5, "CreateMultSocketServer", Address(&CreateMultSocketServer)},
    {6, "CreateVrtEx", Address(&CreateVrtEx)},
    {7, "CreateMultSocketServerEx", Address(&CreateMultSocketServerEx)},
    {8, "CreateMiddleServer", Address(&CreateMiddleServer)},
    {9, "GetCrc32", Address(&GetCrc32)},
    {10, "InitVrtOptions", Address(&InitVrtOptions)},
    {11, "GetVrtTools", Address(&GetVrtTools)},
    {12, "CreateVrtP2pServer", Address(&CreateVrtP2pServer)},
    {13, "CreateVrtDirFile", Address(&CreateVrtDirFile)},
    {14, "CreateVrtFileListSender", Address(&CreateVrtFileListSender)});
