// The file connection under attack, between processes: the file-transfer
// library in this process against file_peer, a peer in a process of its own
// that speaks the transport's file protocol itself. A peer presenting
// another sender's token, names no file may have, a sender and a receiver
// killed mid-file. Links end after 1.5 s of silence here and a connect gives
// up after 2 s (the time-outs of both processes, through the environment).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <arpa/inet.h>

#include "outside/Grenmo/tests/grenmo_fixture.h"
#include "testing/child_report.h"

namespace {

using namespace grenmo_test;

// file_peer as a child process; its lines are read as they come. Killed
// (SIGKILL) and reaped when still running at the end. Its transport's debug
// lines go to a log file of their own, as a client's do, so the lines read
// here are the peer's alone; its errors go to a file too. The test fails
// when it ended with a status other than 0 or wrote a sanitizer's report.
class Peer {
 public:
  static constexpr const char* kTransportLog = TARNEX_ARTEFACT_DIR "/file_peer_transport.log";

  explicit Peer(const std::vector<std::string>& args) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> all = {FILE_PEER};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    fs::create_directories(TARNEX_ARTEFACT_DIR);
    static int started = 0;
    errors_ = std::string(TARNEX_ARTEFACT_DIR) + "/file_peer_" + std::to_string(getpid()) + "_" +
              std::to_string(++started) + ".err";
    const int errors = open(errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string logSetting = "TARNEX_SETTING_TRANSPORT_DEBUG_LOG=";
    std::vector<std::string> env = {logSetting + kTransportLog};
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string(*e).rfind(logSetting, 0) != 0) env.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      dup2(out[1], STDOUT_FILENO);
      if (errors >= 0) dup2(errors, STDERR_FILENO);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(out[1]);
    if (errors >= 0) close(errors);
    out_ = out[0];
  }
  ~Peer() {
    Kill();
    if (out_ >= 0) close(out_);
  }
  // The next line (without its newline), "" after ms without one.
  std::string ReadLine(int ms = static_cast<int>(test_waits::Scaled(20000))) {
    std::string line;
    for (;;) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, ms) <= 0) return "";
      char c;
      if (read(out_, &c, 1) != 1) return "";
      if (c == '\n') return line;
      line += c;
    }
  }
  // Ends it at once, with no word to anyone.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    const std::string failure = child_report::Check("file_peer", status, SIGKILL, child_report::ReadFile(errors_));
    if (!failure.empty()) ADD_FAILURE() << failure;
    std::remove(errors_.c_str());
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string errors_;  // its standard error
};

// Whether a UDP port of the loopback address can be bound (nobody holds it).
bool PortIsFree(int port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool free = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  close(fd);
  return free;
}

class FileAttackTest : public GrenmoTest {
 protected:
  void SetUp() override {
    setenv("TARNEX_TIMEOUTS", "transport_link_timeout=1500,transport_heartbeat=400,transport_connect_timeout=2000", 1);
    GrenmoTest::SetUp();
  }
  void TearDown() override {
    GrenmoTest::TearDown();
    unsetenv("TARNEX_TIMEOUTS");
  }
  // The i-th offer a_ made: its port and token.
  int OfferPort(size_t i) { return std::atoi(ownerA_.offers.at(i).at(3).c_str()); }
  std::string OfferToken(size_t i) { return ownerA_.offers.at(i).at(5); }
};

}  // namespace

// Only the receiver that presents the token of the offer gets in, and only
// one: a peer presenting another sender's token, or any other, is refused,
// and so is a second one once the receiver is in.
TEST_F(FileAttackTest, OnlyTheOffersOwnTokenGetsInAndOnlyOnce) {
  const std::string bytes = Pattern(200000, 5);
  const std::string source = WriteSource("wanted.bin", bytes);
  ownerA_.startOnRequest = false;  // the sender waits after the receiver is in
  ASSERT_NE(a_->GetTransForUser("8002#9000?77")->OfferFile(source), nullptr);
  ASSERT_NE(a_->GetTransForUser("8003#9000?78")->OfferFile(source), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return ownerA_.offers.size() == 2; }));

  for (const std::string& token : {OfferToken(0), std::string("12345"), std::string("")}) {
    SCOPED_TRACE("token '" + token + "'");
    Peer thief({"connect", std::to_string(OfferPort(1)), token});
    EXPECT_EQ(thief.ReadLine(), "refused");
  }

  // The receiver the offer was for.
  const std::vector<std::string>& offer = ownerA_.offers[1];
  TransForUser* fromA = b_->InsertTransForUser(offer[2].c_str(), OfferPort(1), std::atoi(offer[5].c_str()),
                                               std::atoi(offer[4].c_str()), "8001#9000?42");
  ASSERT_NE(fromA, nullptr);
  TransFile* incoming = fromA->Files().back();
  ASSERT_TRUE(incoming->AcceptFile());
  ASSERT_TRUE(PumpUntil([&] { return ownerA_.Count(grenmo::kEventStartSend) == 1; }));
  {
    Peer second({"connect", std::to_string(OfferPort(1)), OfferToken(1)});
    EXPECT_EQ(second.ReadLine(), "refused");
  }
  ownerA_.First(grenmo::kEventStartSend)->StartSendFile();
  ASSERT_TRUE(PumpUntil([&] { return incoming->Snapshot().state == TransFile::State::kDone; }));
  EXPECT_EQ(ReadAll(incoming->ReceivedPath()), bytes);
}

// A sending peer's names that no file may have never reach outside the
// receive folder: each is refused, or the file lands in the receive folder
// under the name of the offer.
TEST_F(FileAttackTest, NamesFromASendingPeerStayInsideTheReceiveFolder) {
  const std::string absolute = (dir_ / "absolute.txt").string();
  const std::vector<std::string> names = {"../../escape.txt", "..\\..\\escape.txt", absolute, "C:\\boot.ini",
                                          "C:evil.txt",       "..",                 "a\x01" "b.txt", "x/../../y.txt"};
  int key = 100;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Peer sender({"send", name, "5000", "5000", "4242"});
    const std::string listening = sender.ReadLine();
    ASSERT_EQ(listening.rfind("listening ", 0), 0u) << listening;
    const int port = std::atoi(listening.c_str() + 10);
    TransForUser* from = b_->InsertTransForUser("127.0.0.1?offered.txt", port, 4242, 5000,
                                                ("8009#9000?" + std::to_string(++key)).c_str());
    ASSERT_NE(from, nullptr);
    TransFile* incoming = from->Files().back();
    ASSERT_TRUE(incoming->AcceptFile());
    const std::string answer = sender.ReadLine();
    EXPECT_TRUE(answer == "taken" || answer == "refused") << answer;
    ASSERT_TRUE(PumpUntil([&] {
      const TransFile::State state = incoming->Snapshot().state;
      return state == TransFile::State::kDone || state == TransFile::State::kFailed;
    }));
    if (incoming->Snapshot().state == TransFile::State::kDone) {
      EXPECT_EQ(fs::path(incoming->ReceivedPath()).parent_path(), dir_ / "b_in");
    }
  }
  EXPECT_EQ(FilesOutside({dir_ / "a_out", dir_ / "b_in"}), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(absolute));
}

// A sender that dies mid-file leaves no file that looks complete: the
// receiver's transfer fails, its list says so, and the receive folder holds
// no such file.
TEST_F(FileAttackTest, ASenderKilledMidFileLeavesNoFileAndTheListSaysFailed) {
  constexpr int kSize = 8 << 20, kPart = 1 << 20;
  Peer sender({"send", "big.bin", std::to_string(kSize), std::to_string(kPart), "4343"});
  const std::string listening = sender.ReadLine();
  ASSERT_EQ(listening.rfind("listening ", 0), 0u) << listening;
  TransForUser* from =
      b_->InsertTransForUser("127.0.0.1?big.bin", std::atoi(listening.c_str() + 10), 4343, kSize, "8010#9000?5");
  ASSERT_NE(from, nullptr);
  TransFile* incoming = from->Files().back();
  ASSERT_TRUE(incoming->AcceptFile());
  EXPECT_EQ(sender.ReadLine(), "taken");
  EXPECT_EQ(sender.ReadLine(), "sent " + std::to_string(kPart));
  ASSERT_TRUE(PumpUntil([&] { return incoming->Snapshot().done >= static_cast<uint64_t>(kPart); }));
  sender.Kill();

  // The list says failed before its event reaches the owner window.
  ASSERT_TRUE(PumpUntil([&] {
    return incoming->Snapshot().state == TransFile::State::kFailed && ownerB_.Count(grenmo::kEventFailed) > 0;
  }));
  EXPECT_EQ(ownerB_.Count(grenmo::kEventFailed), 1);
  EXPECT_EQ(ownerB_.Count(grenmo::kEventComplete), 0);
  EXPECT_EQ(incoming->ReceivedPath(), "");
  EXPECT_FALSE(fs::exists(dir_ / "b_in" / "big.bin"));
  SaveList(b_.get(), "8010#9000?5", "grenmo_sender_killed");
}

// A sender that sends part of a file and then nothing, its link kept up,
// does not hold the transfer for ever: once nothing moved for the offer's
// time it fails, and no file is left.
TEST_F(FileAttackTest, ASenderThatFallsSilentMidFileFailsTheTransfer) {
  platform::settings::SetTimeoutMs("grenmo_offer", 2000);
  constexpr int kSize = 8 << 20, kPart = 1 << 20;
  Peer sender({"send", "slow.bin", std::to_string(kSize), std::to_string(kPart), "4545"});
  const std::string listening = sender.ReadLine();
  ASSERT_EQ(listening.rfind("listening ", 0), 0u) << listening;
  TransForUser* from =
      b_->InsertTransForUser("127.0.0.1?slow.bin", std::atoi(listening.c_str() + 10), 4545, kSize, "8011#9000?6");
  ASSERT_NE(from, nullptr);
  TransFile* incoming = from->Files().back();
  ASSERT_TRUE(incoming->AcceptFile());
  EXPECT_EQ(sender.ReadLine(), "taken");
  EXPECT_EQ(sender.ReadLine(), "sent " + std::to_string(kPart));
  ASSERT_TRUE(PumpUntil([&] { return ownerB_.Count(grenmo::kEventFailed) == 1; }));
  EXPECT_EQ(incoming->Snapshot().state, TransFile::State::kFailed);
  EXPECT_EQ(incoming->Snapshot().done, static_cast<uint64_t>(kPart));
  EXPECT_FALSE(fs::exists(dir_ / "b_in" / "slow.bin"));
}

// A receiver that dies mid-file: the sender reports the transfer failed and
// lets its connection go (the port it waited on is free again).
TEST_F(FileAttackTest, AReceiverKilledMidFileFailsTheSenderAndFreesItsConnection) {
  const std::string source = WriteSource("large.bin", Pattern(16 << 20, 6));
  ASSERT_NE(a_->GetTransForUser("8002#9000?77")->OfferFile(source), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return ownerA_.offers.size() == 1; }));
  const int port = OfferPort(0);
  EXPECT_FALSE(PortIsFree(port));
  Peer receiver({"receive", std::to_string(port), OfferToken(0), (dir_ / "peer_in").string()});
  EXPECT_EQ(receiver.ReadLine(), "connected");
  // The sender's 11 is answered (StartSendFile) while this thread pumps.
  ASSERT_TRUE(PumpUntil([&] { return ownerA_.Count(grenmo::kEventBegin) == 1; }));
  EXPECT_EQ(receiver.ReadLine(), "receiving");
  receiver.Kill();

  ASSERT_TRUE(PumpUntil([&] { return ownerA_.Count(grenmo::kEventFailed) == 1; }));
  EXPECT_EQ(ownerA_.Count(grenmo::kEventComplete), 0);
  ASSERT_TRUE(PumpUntil([&] { return PortIsFree(port); }));
  SaveList(a_.get(), "8002#9000?77", "grenmo_receiver_killed");
}
