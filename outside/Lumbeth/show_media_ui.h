// CShowMediaUI: the voice and video call and meeting interface of the
// outside media library. The client keeps one instance (g_MediaUI).
//
// This stand-in keeps what it is told; the calls, meetings and their
// windows come with the media bridge.
#pragma once

#include <atomic>

class CShowMediaUI {
 public:
  CShowMediaUI() = default;
  CShowMediaUI(const CShowMediaUI&) = delete;
  CShowMediaUI& operator=(const CShowMediaUI&) = delete;

  // The protocol version the client speaks to the media server (2 once
  // signed in; 0 before).
  void SetSoftVersion(int version);
  int GetSoftVersion() const;

 private:
  std::atomic<int> m_nSoftVersion{0};
};
