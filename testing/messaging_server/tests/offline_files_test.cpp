// Files between two signed-in users of the company server, each side with
// its own file-transfer library and a window that does what the main window
// does for it (the requests go out on the user's main link, the answers are
// registered with the library): a live file through the server's 2481, and
// offline files left in the store and fetched at the receiver's next
// sign-in. The bytes go over real file connections on loopback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "protocol/command_codes.h"
#include "protocol/reply_table.h"
#include "protocol/window_messages.h"
#include "outside/Grenmo/trans_file.h"
#include "platform/settings.h"
#include "platform/ui/ui.h"
#include "testing/messaging_server/offline_files.h"
#include "testing/messaging_server/tests/company_clients.h"

namespace {

using namespace company_clients;
using namespace protocol;
namespace fs = std::filesystem;

std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t at = text.find(kFieldSeparator); at != std::string::npos; at = text.find(kFieldSeparator, start)) {
    fields.push_back(text.substr(start, at - start));
    start = at + kFieldSeparatorLength;
  }
  return fields;
}

std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::mt19937 random(seed);
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One user's side: his links, his library and the window it talks to.
class Side : public CWnd {
 public:
  Side(Client* client, const fs::path& receiveDir) : client_(client) {
    EXPECT_TRUE(CreateEx(0, nullptr, "side", WS_POPUP, 0, 0, 10, 10, nullptr, 0));
    files.SetOwner(this);
    files.SetReceiveDir(receiveDir.string());
  }
  ~Side() override { DestroyWindow(); }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_LIVE_TRANS_QUERY) {
      SendTo(client_->main, MSG_USER_LIVETRANSFILES, reinterpret_cast<const char*>(wParam), kAccount, client_->id);
      return 0;
    }
    if (message == WM_SEND_2319 || message == WM_SEND_2436) {
      const CString& key = *reinterpret_cast<const CString*>(wParam);
      const int mark = key.Find('?');
      const std::string body = message == WM_SEND_2319 ? std::to_string(lParam)
                                                        : *reinterpret_cast<const std::string*>(lParam);
      SendTo(client_->main, message == WM_SEND_2319 ? MSG_USER_OFFLINEFILESEND : MSG_USER_OFFLINEFILE, body,
             kAccount, client_->id, key.Left(mark).str(), std::atoi(key.Mid(mark + 1).GetString()));
      if (message == WM_SEND_2436) ++offers;
      return 0;
    }
    if (message == WM_TRANS_FILE) {
      auto* file = reinterpret_cast<TransFile*>(lParam);
      const int code = std::atoi(reinterpret_cast<const std::string*>(wParam)->substr(0, 2).c_str());
      events.emplace_back(code, file);
      if (code == grenmo::kEventStartSend) file->StartSendFile();
      return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }

  // Registers the transfer answers that came on the main link since the
  // last call, as the main window's handlers do.
  void TakeAnswers() {
    const std::vector<CollectedPacket> got = client_->mainGot.Got();
    for (; seen_ < got.size(); ++seen_) {
      const CollectedPacket& p = got[seen_];
      if (p.code != MSG_USER_LIVETRANSFILES && p.code != MSG_USER_OFFLINEFILESEND && p.code != MSG_USER_OFFLINEFILERECV)
        continue;
      const size_t mark = p.body.find(kRowSeparator);
      ASSERT_NE(mark, std::string::npos);
      std::string table = p.body.substr(0, mark);
      const std::vector<std::string> list = Fields(p.body.substr(mark + kRowSeparatorLength));
      ReplyTable parsed;
      ASSERT_GE(parsed.ParseStd(table).GetSize(), 1);
      const ReplyRow& r = parsed.GetRow(0);
      ASSERT_GE(r.size(), 4u);
      ASSERT_GE(list.size(), p.code == MSG_USER_LIVETRANSFILES ? 1u : 2u);
      const CString key = p.code == MSG_USER_LIVETRANSFILES ? CString(list[0].c_str()) : offlinePeer;
      TransForUser* peer = files.InsertTransForUser(r[0], std::atoi(r[1].GetString()), std::atoi(r[3].GetString()),
                                                    std::atoi(r[2].GetString()), key);
      ASSERT_NE(peer, nullptr);
      if (p.code == MSG_USER_OFFLINEFILESEND) peer->InitAllTransFile(list[1].c_str(), std::atoi(list[0].c_str()));
      if (p.code == MSG_USER_OFFLINEFILERECV) {
        for (int i = 0; i < std::atoi(list[0].c_str()); ++i) {
          TransFile* file = peer->CreateTranssFile(true);
          file->m_bByte = false;
          file->m_pWnd = this;
          file->InitTransFile(("s" + list[1] + std::to_string(i)).c_str(), ("d" + list[1] + std::to_string(i)).c_str());
        }
      }
    }
  }

  std::string Describe() const {
    std::string text = "events";
    for (const auto& event : events) text += " " + std::to_string(event.first);
    text += "; states";
    for (TransForUser* list : files.Lists())
      for (TransFile* file : list->Files()) text += " " + std::to_string(static_cast<int>(file->Snapshot().state));
    return text + "; offers " + std::to_string(offers);
  }

  int Count(int code) const {
    int n = 0;
    for (const auto& event : events) n += event.first == code ? 1 : 0;
    return n;
  }

  ManageTransFile files;
  std::vector<std::pair<int, TransFile*>> events;
  CString offlinePeer;  // the peer of this side's offline answers
  int offers = 0;       // offline offers sent

 private:
  Client* client_;
  size_t seen_ = 0;
};

class OfflineFiles : public CompanyClients {
 protected:
  void SetUp() override {
    CompanyClients::SetUp();
    dir_ = fs::temp_directory_path() / ("offline_files_test_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "out");
  }
  void TearDown() override {
    CompanyClients::TearDown();
    fs::remove_all(dir_);
  }

  // Handles this thread's messages (the libraries' events and requests) and
  // the sides' answers until ready holds; false after 15 s.
  template <class Ready>
  bool PumpUntil(const std::vector<Side*>& sides, Ready ready) {
    HANDLE never = ::CreateEvent(nullptr, TRUE, FALSE, nullptr);
    const DWORD start = ::GetTickCount();
    bool done = false;
    while (!(done = ready()) && ::GetTickCount() - start < 15000) {
      platform::ui::PumpingWait(never, 10);
      MSG msg;
      while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessage(&msg);
      for (Side* side : sides) side->TakeAnswers();
    }
    ::CloseHandle(never);
    return done;
  }

  fs::path Source(const std::string& relative, const std::string& bytes) {
    const fs::path path = dir_ / "out" / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path dir_;
};

TEST_F(OfflineFiles, ALiveFileGoesFromOneSignedInUserToTheOther) {
  std::unique_ptr<Client> zhang = SignIn("1", 1001, false);
  std::unique_ptr<Client> liu = SignIn("4", 1004, false);
  Side a(zhang.get(), dir_ / "zhang_in");
  Side b(liu.get(), dir_ / "liu_in");
  const std::string bytes = Pattern(2 * 1024 * 1024 + 5, 7);
  ASSERT_NE(a.files.GetTransForUser((kAccount + "?1004").c_str())->OfferFile(Source("minutes.doc", bytes).string()),
            nullptr);
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.Count(grenmo::kEventOffered) == 1; }));
  TransFile* offered = b.events.front().second;
  EXPECT_EQ(offered->GetDuser(), CString((kAccount + "?1001").c_str()));  // keyed by its sender
  ASSERT_TRUE(offered->AcceptFile());
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.Count(grenmo::kEventComplete) == 1; }));
  EXPECT_EQ(ReadAll(dir_ / "liu_in" / "minutes.doc"), bytes);
}

TEST_F(OfflineFiles, OfflineFilesWaitInTheStoreUntilTheReceiverSignsIn) {
  std::unique_ptr<Client> zhang = SignIn("1", 1001, false);
  Side a(zhang.get(), dir_ / "zhang_in");
  a.offlinePeer = (kAccount + "?1004").c_str();
  const std::string first = Pattern(300000, 1);
  const std::string second = Pattern(1234, 2);
  const std::string third = Pattern(0, 3);
  ASSERT_TRUE(a.files.GetTransForUser(a.offlinePeer)
                  ->OfferOfflineFiles({Source("x/report.txt", first).string(), Source("y/report.txt", second).string(),
                                       Source("empty.dat", third).string()}));
  ASSERT_TRUE(PumpUntil({&a}, [&] { return a.Count(grenmo::kEventOffline) == 3 && a.offers == 1; }))
      << a.Describe();
  // The offer went once everything was up; 刘强 is not signed in, so it
  // waits with the files.

  std::unique_ptr<Client> liu = SignIn("4", 1004);
  Side b(liu.get(), dir_ / "liu_in");
  b.offlinePeer = (kAccount + "?1001").c_str();
  const size_t from = liu->mainGot.Count();
  // His offline messages are asked for first; the offer waits for his main
  // window all the same.
  SendTo(liu->second, MSG_USER_GETOFFLINEMSGS, "1", kAccount, 1004);
  ASSERT_TRUE(liu->secondGot.WaitForCode(MSG_USER_OFFLINEMSGS, 0, nullptr));
  SendTo(liu->main, MSG_USER_LOGINSTATUS, "1", kAccount, 1004);
  CollectedPacket offer;
  ASSERT_TRUE(liu->mainGot.WaitForCode(MSG_USER_OFFLINEFILE, from, &offer));
  EXPECT_EQ(offer.fromUserId, 1001);
  const size_t names = offer.body.find(kRowSeparator);
  EXPECT_EQ(offer.body.substr(0, names), "report.txt;report.txt;empty.dat");
  ASSERT_TRUE(PumpUntil({&b}, [&] { return b.Count(grenmo::kEventOffline) == 3; })) << b.Describe();
  EXPECT_EQ(b.Count(grenmo::kEventFailed), 0);
  EXPECT_EQ(ReadAll(dir_ / "liu_in" / "report.txt"), first);
  EXPECT_EQ(ReadAll(dir_ / "liu_in" / "report (1).txt"), second);
  EXPECT_TRUE(fs::exists(dir_ / "liu_in" / "empty.dat"));
  EXPECT_EQ(fs::file_size(dir_ / "liu_in" / "empty.dat"), 0u);
}

// An offer's fields become a record of the receiver's answer: one whose
// text or token carries a record end or a row separator, with a key of
// someone else behind, reaches him not at all; the offer after it does,
// keyed by its sender.
TEST_F(OfflineFiles, AnOfferWhoseFieldsWouldReshapeItsAnswerGoesNowhere) {
  std::unique_ptr<Client> zhang = SignIn("1", 1001, false);
  std::unique_ptr<Client> liu = SignIn("4", 1004, false);
  const std::string other = kRecordEnd + std::string(kRowSeparator) + kAccount + "?1003";
  const auto offer = [](const std::string& text, const std::string& token) {
    return std::string(kAccount) + kFieldSeparator + "1001" + kFieldSeparator + text + kFieldSeparator + "40000" +
           kFieldSeparator + "5" + kFieldSeparator + token + kFieldSeparator;
  };
  const size_t from = zhang->mainGot.Count();
  for (const std::string& forged : {offer("127.0.0.1?a.txt", "77" + other), offer("127.0.0.1?a.txt" + other, "77"),
                                    offer("127.0.0.1?a.txt", std::string("77") + kRowSeparator)}) {
    SendTo(liu->main, MSG_USER_LIVETRANSFILES, forged, kAccount, 1004);
  }
  SendTo(liu->main, MSG_USER_LIVETRANSFILES, offer("127.0.0.1?b.txt", "78"), kAccount, 1004);
  CollectedPacket got;
  ASSERT_TRUE(zhang->mainGot.WaitForCode(MSG_USER_LIVETRANSFILES, from, &got));
  EXPECT_EQ(got.body, "nCount=1|Ret1=127.0.0.1?b.txt" + std::string(kFieldSeparator) + "40000" + kFieldSeparator +
                          "5" + kFieldSeparator + "78" + kFieldSeparator + kRecordEnd + kRowSeparator + kAccount +
                          "?1004" + kFieldSeparator);
  int offers = 0;
  for (const CollectedPacket& p : zhang->mainGot.Got()) offers += p.code == MSG_USER_LIVETRANSFILES ? 1 : 0;
  EXPECT_EQ(offers, 1);
}

// Requests that name nobody, or come from a link that is not the sender's,
// open nothing in the store.
TEST_F(OfflineFiles, RequestsFromStrangersOpenNothing) {
  std::unique_ptr<Client> zhang = SignIn("1", 1001, false);
  const size_t from = zhang->mainGot.Count();
  SendTo(zhang->main, MSG_USER_OFFLINEFILESEND, "1", kAccount, 1001, kAccount, 999999);  // nobody
  SendTo(zhang->main, MSG_USER_OFFLINEFILESEND, "1", kAccount, 1004, kAccount, 1001);    // claims another sender
  SendTo(zhang->main, MSG_USER_OFFLINEFILESEND, "1", kAccount, 1001, kAccount, 1004);    // a good one, last
  CollectedPacket answer;
  ASSERT_TRUE(zhang->mainGot.WaitForCode(MSG_USER_OFFLINEFILESEND, from, &answer));
  int answers = 0;
  for (const CollectedPacket& p : zhang->mainGot.Got()) answers += p.code == MSG_USER_OFFLINEFILESEND ? 1 : 0;
  EXPECT_EQ(answers, 1);
}

}  // namespace
