// End-to-end tests with other people of the demo company: 张伟 signs in in
// this process (SignedInTest) and the others are group_peer_client
// processes of their own, told what to do line by line (Ask) and answering
// with what their windows, lists and store hold. A person's program folder
// stays between his runs, so he can exit and sign in again.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/main_window/tests/peer_client.h"
#include "client/main_window/tests/signed_in_fixture.h"

namespace peer_processes {

template <class Wnd>
class PeerProcessesTest : public signed_in_test::SignedInTest<Wnd> {
 protected:
  using Base = signed_in_test::SignedInTest<Wnd>;
  using PeerClient = chat_e2e::PeerClient;

  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    Base::SetUp();
  }
  void TearDown() override {
    peers_.clear();
    Base::TearDown();
  }

  // Employee `employee` (user id `id`) in a group_peer_client process of
  // his own, with `extraEnv` in its environment (replacing what it names);
  // its program folder stays between his runs.
  PeerClient* StartPeer(const std::string& employee, int64_t id, const std::vector<std::string>& extraEnv = {}) {
    return StartPeerAt(employee, employee, id, extraEnv);
  }
  // The same at desk `desk`: a program folder of its own, as another
  // machine of his would be (StopPeer takes the desk).
  PeerClient* StartPeerAt(const std::string& desk, const std::string& employee, int64_t id,
                          const std::vector<std::string>& extraEnv = {}) {
    const std::filesystem::path bin = TARNEX_BIN_DIR;
    const std::filesystem::path peer = this->folder_ / ("peer" + desk);
    const std::string log = (this->folder_ / "peer_prepare.log").string();
    const std::vector<std::string> env = {"TARNEX_SETTING_PRIVATE_FOLDER=" + (this->folder_ / "private").string()};
    if (!std::filesystem::exists(peer)) {
      std::filesystem::create_directories(peer);
      for (const char* item :
           {"libMarlisk.so", "libQuintaro.so", "libZalbrent.so", "res", "Image", "TarnexClient.ver"}) {
        if (std::filesystem::exists(bin / item)) std::filesystem::create_symlink(bin / item, peer / item);
      }
      EXPECT_EQ(chat_e2e::RunProgram((bin / "../tools/make_boss_config").string(),
                                     {(peer / "bossConfig.db").string(), "#1000"}, env, log),
                0);
      EXPECT_EQ(chat_e2e::RunProgram((bin / "tarnex_demo_prep").string(),
                                     {"prepare", "--folder", peer.string(), "--server-port",
                                      std::to_string(this->server_.Port()), "--update-port",
                                      std::to_string(this->updates_.Port()), "--boss", "80001", "--suffix", "#1000",
                                      "--employee", employee, "--password", "demo", "--user-id", std::to_string(id)},
                                     env, log),
                0);
    }
    // An entry of extraEnv replaces the one of the same name (another
    // private folder: a desk of its own).
    std::vector<std::string> peerEnv;
    for (const std::string& entry : {env[0], "TARNEX_SETTING_PROGRAM_FOLDER=" + peer.string(),
                                     std::string("TARNEX_SETTING_DISPLAY=headless")}) {
      const std::string name = entry.substr(0, entry.find('=') + 1);
      bool replaced = false;
      for (const std::string& extra : extraEnv) replaced = replaced || extra.compare(0, name.size(), name) == 0;
      if (!replaced) peerEnv.push_back(entry);
    }
    peerEnv.insert(peerEnv.end(), extraEnv.begin(), extraEnv.end());
    auto client = std::make_unique<PeerClient>((bin / "group_peer_client").string(), peerEnv, true);
    EXPECT_TRUE(client->Started());
    PeerClient* started = client.get();
    peers_[desk] = std::move(client);
    EXPECT_TRUE(this->PumpUntil([started] { return started->HasLine("ready: ") || started->Ended(); },
                                signed_in_test::kPeerSignInWait) &&
                started->HasLine("ready: "))
        << started->Output();
    return started;
  }
  // Ends a peer's run (his employee number, or the desk) as its user would.
  void StopPeer(const std::string& employee, int64_t id) {
    PeerClient* peer = peers_[employee].get();
    Ask(peer, "quit");
    EXPECT_TRUE(this->PumpUntil([peer] { return peer->Ended(); })) << peer->Output();
    EXPECT_EQ(peer->ExitCode(), 0) << peer->Output();
    peers_.erase(employee);
    // The server forgets his links once their end reaches it; what comes
    // for him after that waits for his next sign-in.
    EXPECT_TRUE(this->PumpUntil([this, id] { return this->state_->MainLinkOf(id) == 0; }));
  }

  // Sends a command to a peer and waits for its answer (without the tag).
  std::string Ask(PeerClient* peer, const std::string& command) {
    const std::string tag = "t" + std::to_string(++tags_);
    EXPECT_TRUE(peer->Send(tag + "\t" + command));
    std::string answer;
    EXPECT_TRUE(this->PumpUntil([&] {
      peer->Poll();
      const std::string& out = peer->Output();
      const size_t at = out.find("\n" + tag + " ");
      if (at == std::string::npos) return false;
      const size_t end = out.find('\n', at + 1);
      if (end == std::string::npos) return false;
      answer = out.substr(at + 2 + tag.size(), end - at - 2 - tag.size());
      return true;
    }))
        << command << "\n"
        << peer->Output();
    return answer;
  }

  std::map<std::string, std::unique_ptr<PeerClient>> peers_;
  int tags_ = 0;
};

}  // namespace peer_processes
