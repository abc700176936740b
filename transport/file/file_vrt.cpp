/*
 * Joins an endpoint and a file engine into one object and routes between them. The constructor
 * makes this object the endpoint's sink and the file engine's owner, and gives the file engine to
 * the protocol engine as its file sink. Outgoing file data passes through SendFileData, while
 * connection events go to the user's sink when there is one. Closing shuts the endpoint before it
 * stops the file engine.
 */
#include "transport/file/file_vrt.h"

#include <cstring>
#include <new>

CFileVrt* CFileVrt::Create() { return new (std::nothrow) CFileVrt(); }

CFileVrt::CFileVrt() {
  vrt_.SetSink(static_cast<IVrtSink*>(this));
  file_.SetOwner(static_cast<IFileBase*>(this));
  vrt_.Engine().SetFileSink(&file_);
}

CFileVrt::~CFileVrt() {
  // The engine first, then the inner connection.
  vrt_.Close();
  file_.Stop();
}

void CFileVrt::SetText(const char* text) {
  std::memset(text_, 0, sizeof(text_));
  // At most 1023 bytes are copied, so the last byte stays zero.
  if (text != nullptr) std::strncpy(text_, text, sizeof(text_) - 1);
}

void CFileVrt::Close() {
  vrt_.Close();
  file_.Stop();
}

void CFileVrt::Destroy() {
  Close();
  delete this;
}

int CFileVrt::Connect(const char* host, int port, int sync) {
  Prepare();
  return vrt_.Connect(host, port, sync);
}

int CFileVrt::SendFile(const char* path) {
  if (!vrt_.IsConnected()) return 0;
  Prepare();
  return file_.SendFile(path);
}

int CFileVrt::SendFileW(const char16_t* path) {
  if (!vrt_.IsConnected()) return 0;
  Prepare();
  return file_.SendFileW(path);
}

void CFileVrt::SetSink(IVrtFSink* sink) {
  // Kept in two places: connection events are sent from here, file events by the file engine.
  userSink_ = sink;
  file_.SetSink(sink);
}

int CFileVrt::SendOnChannel(int ch, const void* data, int len) {
  // A user's bytes on channel 0 would mix with the contents of a file at the receiver.
  if (ch == 0) return 0;
  return vrt_.SendOnChannel(ch, data, len);
}

int CFileVrt::SendFileData(const void* data, int len, int isCommand) {
  return VrtFileSendData(&vrt_.Engine(), &file_, data, len, isCommand);
}

int CFileVrt::OnConnectRequest(const sockaddr_in* peer, const void* data, int len) {
  IVrtFSink* sink = userSink_.load();
  return sink != nullptr ? sink->OnConnectRequest(peer, data, len) : 1;
}

void CFileVrt::OnConnectRefused(const sockaddr_in* peer, const void* data, int len) {
  if (IVrtFSink* sink = userSink_.load()) sink->OnConnectRefused(peer, data, len);
}

void CFileVrt::OnConnectResult(const sockaddr_in* peer, int code, const void* data, int len) {
  if (IVrtFSink* sink = userSink_.load()) sink->OnConnectResult(peer, code, data, len);
}

void CFileVrt::OnMsg(const void* data, int len) {
  if (IVrtFSink* sink = userSink_.load()) sink->OnMsg(data, len);
}

void CFileVrt::OnMsgAcked(const void* data, int len) {
  if (IVrtFSink* sink = userSink_.load()) sink->OnMsgAcked(data, len);
}

void CFileVrt::OnLinkBroken() {
  // Runs first so that the user's callback finds the file engine already stopped and reset.
  file_.Stop();
  if (IVrtFSink* sink = userSink_.load()) sink->OnLinkBroken();
}
