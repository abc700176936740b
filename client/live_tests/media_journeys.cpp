// Calls, meetings and files between people on one screen: an X server of
// the test's own (Xvfb), a system tray played by the test, the test
// messaging server serving the demo company in this process, and three
// real clients in processes of their own (media_journey_client), their
// windows on that screen:
//   A 张伟 (employee 1, 1001), B 刘强 (employee 4, 1004), C 李娜 (employee
//   3, 1003); 王芳 (1002) never signs in.
// Everything a person does is xdotool's mouse on the screen, at the place
// the client names; each journey then checks what the windows show (asked
// of the clients) and every packet the server got.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "client/main_window/tests/peer_client.h"
#include "protocol/command_codes.h"
#include "protocol/reply_table.h"
#include "platform/gdi/canvas.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"
#include "testing/company_data/company_data.h"
#include "testing/messaging_server/company_responder.h"
#include "testing/messaging_server/company_state.h"
#include "testing/messaging_server/messaging_server.h"
#include "testing/test_waits.h"

// Last: Xlib's macros would clash with the headers above.
#include "platform/x11/tests/live_test_util.h"

#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using chat_e2e::PeerClient;
using msgserver::ReceivedPacket;
using msgserver::Reply;
using platform::x11::testing::LiveTest;
using namespace protocol;

constexpr DWORD kWait = test_waits::Scaled(30000);
// Three clients, each in a process of its own, starting and signing in at
// once: as long as the login waits for its data sets (a loaded machine, a
// sanitizer build).
constexpr DWORD kSignInWait = 120000;
constexpr char kAccount[] = "80001#1000";
constexpr LONG kZhang = 1001;
constexpr LONG kWang = 1002;
constexpr LONG kLi = 1003;
constexpr LONG kLiu = 1004;
constexpr int kPictureWidth = 200;
constexpr int kPictureHeight = 120;
// A name the transfer list has no room for.
constexpr char kLongName[] = "draft_of_the_quarterly_review_for_the_whole_department.txt";

std::string Key(LONG id) { return std::string(kAccount) + "?" + std::to_string(id); }
std::string Gs(const char* utf8) { return platform::text::Utf8ToGbk(utf8); }
std::string F() { return kFieldSeparator; }

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::stringstream in(text);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The system tray of the desktop, played by the test: it takes the dock
// requests of the clients' icons and puts them side by side.
class TestTray {
 public:
  explicit TestTray(::Display* x) : x_(x) {
    const Window root = DefaultRootWindow(x_);
    tray_ = XCreateSimpleWindow(x_, root, kLeft, kTop, 400, kIcon, 0, 0, 0x404040);
    XMapWindow(x_, tray_);
    const Atom selection = XInternAtom(x_, "_NET_SYSTEM_TRAY_S0", False);
    XSetSelectionOwner(x_, selection, tray_, CurrentTime);
    XEvent manager{};
    manager.xclient.type = ClientMessage;
    manager.xclient.window = root;
    manager.xclient.message_type = XInternAtom(x_, "MANAGER", False);
    manager.xclient.format = 32;
    manager.xclient.data.l[0] = CurrentTime;
    manager.xclient.data.l[1] = static_cast<long>(selection);
    manager.xclient.data.l[2] = static_cast<long>(tray_);
    XSendEvent(x_, root, False, StructureNotifyMask, &manager);
    XSync(x_, False);
  }

  // Takes the dock requests that came.
  void Serve() {
    const Atom opcode = XInternAtom(x_, "_NET_SYSTEM_TRAY_OPCODE", False);
    while (XPending(x_) > 0) {
      XEvent event{};
      XNextEvent(x_, &event);
      if (event.type != ClientMessage || event.xclient.message_type != opcode || event.xclient.data.l[1] != 0) continue;
      const auto icon = static_cast<Window>(event.xclient.data.l[2]);
      // The X server hands a gone client's window ids to a new one: a
      // restarted client's icon may take the place its old icon had.
      auto found = std::find(icons_.begin(), icons_.end(), icon);
      const int slot = static_cast<int>(found - icons_.begin());
      if (found == icons_.end()) icons_.push_back(icon);
      XReparentWindow(x_, icon, tray_, slot * (kIcon + 2), 0);
      XResizeWindow(x_, icon, kIcon, kIcon);
      XMapWindow(x_, icon);
      XSync(x_, False);
    }
  }

  // Above the windows, as a desktop's panel is.
  void Raise() {
    XRaiseWindow(x_, tray_);
    XSync(x_, False);
  }

  // The screen centre of a docked icon, if it is docked.
  std::optional<POINT> Centre(unsigned long icon) const {
    for (size_t i = 0; i < icons_.size(); ++i) {
      if (icons_[i] == icon) return POINT{kLeft + static_cast<LONG>(i) * (kIcon + 2) + kIcon / 2, kTop + kIcon / 2};
    }
    return std::nullopt;
  }

 private:
  static constexpr int kLeft = 700;
  static constexpr int kTop = 0;
  static constexpr int kIcon = 24;
  ::Display* x_;
  Window tray_ = 0;
  std::vector<unsigned long> icons_;
};

// While it lives, what the server sends on for the packets of one code
// from one person waits at the server; Release sends it on as it would
// have gone. So a journey decides whether a picture's text or its bytes
// reach the receiver first.
class HeldBack {
 public:
  HeldBack(msgserver::MessagingServer& server, WORD code, LONG from)
      : server_(server), code_(code), rule_(server.Script().Rule(code)), held_(std::make_shared<Held>()) {
    server_.Script().Answer(code, [rule = rule_, held = held_, from](const ReceivedPacket& request) {
      std::vector<Reply> replies = rule ? rule(request) : std::vector<Reply>{};
      if (request.fromUserId != from) return replies;
      std::lock_guard<std::mutex> hold(held->lock);
      for (Reply& reply : replies) held->replies.push_back(std::move(reply));
      return std::vector<Reply>{};
    });
  }
  ~HeldBack() { Release(); }
  HeldBack(const HeldBack&) = delete;
  HeldBack& operator=(const HeldBack&) = delete;

  size_t Count() const {
    std::lock_guard<std::mutex> hold(held_->lock);
    return held_->replies.size();
  }

  // The server answers as before, and what was held goes now.
  void Release() {
    server_.Script().Answer(code_, rule_);
    std::vector<Reply> replies;
    {
      std::lock_guard<std::mutex> hold(held_->lock);
      replies.swap(held_->replies);
    }
    for (const Reply& reply : replies) server_.Push(reply.link, reply);
  }

 private:
  struct Held {
    mutable std::mutex lock;
    std::vector<Reply> replies;  // GUARDED_BY(lock)
  };
  msgserver::MessagingServer& server_;
  WORD code_;
  msgserver::Responder rule_;
  std::shared_ptr<Held> held_;
};

// One person: a client process and the lines it answers.
struct Person {
  std::string name;
  std::string employee;
  LONG id = 0;
  fs::path folder;
  fs::path home;
  std::unique_ptr<PeerClient> client;
  int asked = 0;
};

class MediaJourneys : public LiveTest {
 protected:
  void SetUp() override {
    LiveTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    bin_ = fs::read_symlink("/proc/self/exe").parent_path();
    folder_ = fs::path(::testing::TempDir()) / ("media_journeys_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "private");
    ::chmod((folder_ / "private").c_str(), 0700);
    auto data = std::make_shared<companydata::CompanyData>();
    std::string error;
    ASSERT_TRUE(companydata::ReadCompanyFile(TARNEX_DEMO_COMPANY, data.get(), &error)) << error;
    ASSERT_TRUE(server_.Start());
    msgserver::CompanyOptions options;
    options.loginPort = server_.Port();
    state_ = msgserver::ServeCompany(server_.Script(), data, options);
    const std::string sep = kFieldSeparator;
    const std::string end = kRecordEnd;
    updates_.Script().Answer(MSG_USER_CHECKUPDATE,
                             {Reply(MSG_USER_CHECKUPDATE, "nCount=2|Ret1=0" + sep + "2" + sep + end + "Ret2=0" + sep +
                                                              "0" + sep + "0" + sep + end + kRowSeparator +
                                                              "Ret1=127.0.0.1" + sep + "0" + sep + end)});
    ASSERT_TRUE(updates_.Start());
    tray_ = std::make_unique<TestTray>(x());
    Name(a_, "A", "1", kZhang, "zhang_wei");
    Name(b_, "B", "4", kLiu, "liu_qiang");
    Name(c_, "C", "3", kLi, "li_na");
    for (Person* person : {&a_, &b_, &c_}) Prepare(*person);
    for (Person* person : {&a_, &b_, &c_}) Start(*person);
    for (Person* person : {&a_, &b_, &c_}) ASSERT_TRUE(Ready(*person)) << person->client->Output();
  }

  void TearDown() override {
    for (Person* person : {&a_, &b_, &c_}) {
      if (person->client == nullptr || person->client->Ended()) continue;
      Ask(*person, "quit");
      PumpUntil([&] { return person->client->Ended(); }, 10000);
    }
    for (Person* person : {&a_, &b_, &c_}) person->client.reset();
    tray_.reset();
    updates_.Stop();
    server_.Stop();
    std::error_code ignored;
    if (!HasFailure()) fs::remove_all(folder_, ignored);
    LiveTest::TearDown();
  }

  void Name(Person& person, const char* name, const char* employee, LONG id, const char* folder) {
    person.name = name;
    person.employee = employee;
    person.id = id;
    person.folder = folder_ / folder;
    person.home = folder_ / (std::string(folder) + "_home");
  }

  // A program folder remembering the person's account for the automatic
  // sign-in, and a home folder.
  void Prepare(Person& person) {
    fs::create_directories(person.folder);
    fs::create_directories(person.home);
    for (const char* item : {"libMarlisk.so", "libQuintaro.so", "libZalbrent.so", "res", "Image", "TarnexClient.ver"}) {
      if (fs::exists(bin_ / item)) fs::create_symlink(bin_ / item, person.folder / item);
    }
    const std::string log = (folder_ / "prepare.log").string();
    const std::vector<std::string> env = {"TARNEX_SETTING_PRIVATE_FOLDER=" + (folder_ / "private").string()};
    ASSERT_EQ(chat_e2e::RunProgram((bin_ / "../tools/make_boss_config").string(),
                                   {(person.folder / "bossConfig.db").string(), "#1000"}, env, log),
              0);
    ASSERT_EQ(chat_e2e::RunProgram((bin_ / "tarnex_demo_prep").string(),
                                   {"prepare", "--folder", person.folder.string(), "--server-port",
                                    std::to_string(server_.Port()), "--update-port", std::to_string(updates_.Port()),
                                    "--boss", "80001", "--suffix", "#1000", "--employee", person.employee,
                                    "--password", "demo", "--user-id", std::to_string(person.id)},
                                   env, log),
              0);
  }

  void Start(Person& person) {
    person.client = std::make_unique<PeerClient>(
        (bin_ / "media_journey_client").string(),
        std::vector<std::string>{"DISPLAY=" + display_name(), "TARNEX_SETTING_DISPLAY=x11",
                                 "TARNEX_SETTING_PROGRAM_FOLDER=" + person.folder.string(),
                                 "TARNEX_SETTING_PRIVATE_FOLDER=" + (folder_ / "private").string(),
                                 "HOME=" + person.home.string()},
        true);
    ASSERT_TRUE(person.client->Started());
  }

  bool Ready(Person& person) {
    const bool ready =
        Wait([&] { return person.client->HasLine("ready: ") || person.client->Ended(); }, kSignInWait) &&
        person.client->HasLine("ready: ");
    if (!ready) return false;
    // Its tray icon docks.
    return Wait([&] { return TrayIconOf(person).has_value(); });
  }

  // Runs this thread's messages and the tray until done() or the time-out.
  bool Wait(const std::function<bool()>& done, DWORD ms = kWait) {
    return PumpUntil(
        [&] {
          tray_->Serve();
          return done();
        },
        ms);
  }

  // Asks the person's client; the answer after the tag, or "" when none came.
  std::string Ask(Person& person, const std::string& line) {
    const std::string tag = "Q" + std::to_string(++person.asked);
    if (!person.client->Send(tag + "\t" + line)) return "";
    std::string answer;
    Wait([&] {
      person.client->Poll();
      const std::string& out = person.client->Output();
      const size_t at = out.rfind(tag + " ") == 0 ? 0 : out.find("\n" + tag + " ");
      if (at == std::string::npos) return false;
      const size_t from = at == 0 ? tag.size() + 1 : at + tag.size() + 2;
      const size_t stop = out.find('\n', from);
      if (stop == std::string::npos) return false;
      answer = out.substr(from, stop - from);
      return true;
    });
    return answer;
  }

  // Polls the person until his answer to the line satisfies good().
  bool AskUntil(Person& person, const std::string& line, const std::function<bool(const std::string&)>& good,
                std::string* last = nullptr) {
    std::string answer;
    const bool ok = Wait([&] {
      answer = Ask(person, line);
      return good(answer);
    });
    if (last != nullptr) *last = answer;
    return ok;
  }

  std::optional<POINT> TrayIconOf(Person& person) {
    const std::vector<std::string> words = Words(Ask(person, "tray"));
    if (words.size() < 2 || words[1] == "0") return std::nullopt;
    return tray_->Centre(std::stoul(words[1]));
  }

  // Clicks (times 2: double-clicks) the thing the person's client names,
  // its window raised first, as a person brings a window to the front.
  bool Click(Person& person, const std::string& where, int times = 1) {
    std::vector<std::string> words;
    if (!Wait([&] {
          words = Words(Ask(person, "where\t" + where));
          return words.size() == 4 && words[0] == "at";
        })) {
      ADD_FAILURE() << person.name << " shows no " << where;
      return false;
    }
    const POINT point{std::stoi(words[1]), std::stoi(words[2])};
    const unsigned long window = std::stoul(words[3]);
    // The window is in front where the click goes: a client may raise a
    // window of its own in the meantime (a main window shown again).
    if (!Wait([&] { return Xdotool({"windowraise", words[3]}) && TopAt(point) == window; }, 5000)) {
      ADD_FAILURE() << person.name << "'s " << where << " stays covered";
      return false;
    }
    return ClickAt(point, 1, times);
  }

  // The top-level X window the screen shows at a point.
  unsigned long TopAt(POINT point) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    XSync(x(), False);
    if (XQueryTree(x(), DefaultRootWindow(x()), &root, &parent, &children, &count) == 0) return 0;
    unsigned long top = 0;
    for (unsigned int i = count; i-- > 0 && top == 0;) {  // top of the stack first
      XWindowAttributes a{};
      if (XGetWindowAttributes(x(), children[i], &a) == 0 || a.map_state != IsViewable) continue;
      if (point.x >= a.x && point.x < a.x + a.width && point.y >= a.y && point.y < a.y + a.height) top = children[i];
    }
    if (children != nullptr) XFree(children);
    return top;
  }

  bool DoubleClickTray(Person& person) {
    const std::optional<POINT> icon = TrayIconOf(person);
    if (!icon.has_value()) return false;
    tray_->Raise();
    return ClickAt(*icon, 1, 2);
  }

  // The media and file packets the server got, from one person, of codes.
  std::vector<ReceivedPacket> Got(LONG from, std::initializer_list<WORD> codes) {
    std::vector<ReceivedPacket> got;
    for (const ReceivedPacket& p : server_.Received()) {
      if (p.fromUserId == from && std::find(codes.begin(), codes.end(), p.command) != codes.end()) got.push_back(p);
    }
    return got;
  }
  bool WaitGot(LONG from, WORD code, size_t n) {
    return Wait([&] { return Got(from, {code}).size() >= n; });
  }

  // A picture a peer never had: its left half `colour`, its right half
  // noise (a file of some size, which comes after its message's text).
  static bool MakePicture(const fs::path& path, COLORREF colour) {
    platform::gdi::Canvas picture(kPictureWidth, kPictureHeight);
    picture.Fill(platform::gdi::PixelFromColour(colour));
    std::mt19937 random(static_cast<uint32_t>(colour));
    for (int y = 0; y < kPictureHeight; ++y) {
      for (int x = kPictureWidth / 2; x < kPictureWidth; ++x) picture.Put(x, y, 0xFF000000u | (random() & 0xFFFFFF));
    }
    return platform::gdi::SaveCanvasPng(picture, path.string());
  }

  // A file dialog the person opened with a chat window's 图片 tool: he types
  // the folder into 查找范围 and double-clicks the picture.
  void PickPicture(Person& person, const std::string& key, const fs::path& folder, const std::string& name) {
    ASSERT_TRUE(Click(person, "chat-tool\t" + key + "\tpicture"));
    ASSERT_TRUE(Click(person, "file-dialog-field\tfolder"));
    ASSERT_TRUE(Xdotool({"key", "ctrl+a"}));
    ASSERT_TRUE(Xdotool({"type", "--delay", "20", folder.string()}));
    ASSERT_TRUE(Xdotool({"key", "Return"}));
    std::string dialog;
    ASSERT_TRUE(AskUntil(person, "dialog", [&](const std::string& a) { return a.rfind("dialog " + folder.string() + " ", 0) == 0; },
                         &dialog))
        << dialog;
    EXPECT_NE(dialog.find(" " + name), std::string::npos) << dialog;
    EXPECT_EQ(dialog.find("design.bin"), std::string::npos) << dialog;
    ASSERT_TRUE(Click(person, "file-dialog\t" + name, 2));
  }

  // The person's MessageImage folder (none until a picture came or went).
  static fs::path PicturesOf(const Person& person) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(person.folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_directory() && it->path().filename() == "MessageImage") return it->path();
    }
    return fs::path();
  }

  // The items a "notes" answer counts.
  static size_t Items(const std::string& answer) {
    const std::vector<std::string> words = Words(answer);
    return words.size() > 1 ? std::stoul(words[1]) : 0;
  }

  // The name of the last picture a text shows ("<IMG>name</IMG>"), or "".
  static std::string PictureIn(const std::string& text) {
    const size_t open = text.rfind("<IMG>");
    const size_t close = open == std::string::npos ? open : text.find("</IMG>", open);
    return close == std::string::npos ? std::string() : text.substr(open + 5, close - open - 5);
  }

  // The pixels of `colour` the screen shows in the person's chat window of
  // `key`, in its message history, the window raised first; with `save`,
  // what the screen shows there is kept as a picture at that path.
  int ShownPixels(Person& person, const std::string& key, COLORREF colour, const std::string& save = "") {
    const std::vector<std::string> words = Words(Ask(person, "view\t" + key));
    if (words.size() != 6) return 0;
    const int left = std::stoi(words[1]);
    const int top = std::stoi(words[2]);
    const int width = std::stoi(words[3]);
    const int height = std::stoi(words[4]);
    if (!Xdotool({"windowraise", words[5]}) || TopAt({left + width / 2, top + height / 2}) != std::stoul(words[5])) {
      return 0;
    }
    XImage* image = XGetImage(x(), DefaultRootWindow(x()), left, top, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return 0;
    const unsigned long wanted = (static_cast<unsigned long>(GetRValue(colour)) << 16) |
                                 (static_cast<unsigned long>(GetGValue(colour)) << 8) | GetBValue(colour);
    int n = 0;
    platform::gdi::Canvas shown(save.empty() ? 0 : width, save.empty() ? 0 : height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y) & 0xFFFFFF;
        n += pixel == wanted ? 1 : 0;
        if (!save.empty()) shown.Put(x, y, 0xFF000000u | static_cast<platform::gdi::Pixel>(pixel));
      }
    }
    XDestroyImage(image);
    if (!save.empty()) platform::gdi::SaveCanvasPng(shown, save);
    return n;
  }
  // Whether the history shows the picture of MakePicture itself: its
  // coloured half whole, where a grey box stood while it had not come. When
  // it does not, what the screen shows is kept beside the window's own
  // pictures (the run's folder stays when the run fails).
  bool ShowsPicture(Person& person, const std::string& key, COLORREF colour) {
    const int whole = kPictureWidth / 2 * kPictureHeight;
    if (Wait([&] { return ShownPixels(person, key, colour) >= whole; })) return true;
    ShownPixels(person, key, colour, Shot(person.name + "_screen_" + std::to_string(colour) + ".png"));
    return false;
  }

  // Where a client saves its windows' pictures: TARNEX_LIVE_PNG_DIR for a
  // person to look at, else the run's folder (kept when the run fails).
  std::string Shot(const std::string& name) const {
    const char* folder = std::getenv("TARNEX_LIVE_PNG_DIR");
    return ((folder != nullptr ? fs::path(folder) : folder_) / ("media_journeys_" + name)).string();
  }

 public:
  // ---- the journeys ----
  void CallAcceptedAndHungUp();
  void CallRefused();
  void CallToSomebodyOffline();
  void MeetingJoinedRefusedMutedEnded();
  void MemberWritesInTheMeetingAndLeaves();
  void FileSentLive();
  void FileRefusedLive();
  void FileStoppedLive();
  void ChineseFileNameTypedAsAPath();
  void PictureSentWithThePictureTool();
  void GroupPictureShownWithoutALaterMessage();
  void SameNamedPicturesEachWayInEitherOrder();
  void FileLeftOffline();
  void OfflineNoticeOpenedFromTheTray();
  void GroupCallFromTheGroupWindow();

 protected:
  fs::path bin_;
  fs::path folder_;
  msgserver::MessagingServer server_;
  msgserver::MessagingServer updates_;
  std::shared_ptr<msgserver::CompanyState> state_;
  std::unique_ptr<TestTray> tray_;
  Person a_;
  Person b_;
  Person c_;
};

// A calls B, B accepts, both see the running call, A hangs up.
void MediaJourneys::CallAcceptedAndHungUp() {
  ASSERT_EQ(Ask(a_, "open-chat\t" + std::string(kAccount) + "\t1004"), "opened 1");
  ASSERT_EQ(Ask(b_, "open-chat\t" + std::string(kAccount) + "\t1001"), "opened 1");
  ASSERT_TRUE(Click(a_, "chat-tool\t" + Key(kLiu) + "\tvoice"));
  ASSERT_TRUE(WaitGot(kZhang, MSG_USER_MEDIAINVITE, 1));
  const ReceivedPacket invite = Got(kZhang, {MSG_USER_MEDIAINVITE}).at(0);
  EXPECT_EQ(invite.toUserId, kLiu);
  const std::vector<std::string> fields = [&] {
    std::vector<std::string> out;
    for (size_t at = 0, sep; (sep = invite.body.find(F(), at)) != std::string::npos; at = sep + F().size())
      out.push_back(invite.body.substr(at, sep - at));
    return out;
  }();
  ASSERT_EQ(fields.size(), 6u);
  EXPECT_EQ(fields[3], "0");  // voice
  ASSERT_TRUE(AskUntil(b_, "call\t" + Key(kZhang), [](const std::string& a) { return a.rfind("call invited offered", 0) == 0; }));
  ASSERT_TRUE(Click(b_, "surface\t" + Key(kZhang) + "\taccept"));
  ASSERT_TRUE(WaitGot(kLiu, MSG_USER_MEDIAAGREE, 1));
  const ReceivedPacket agreed = Got(kLiu, {MSG_USER_MEDIAAGREE}).at(0);
  EXPECT_EQ(agreed.toUserId, kZhang);
  EXPECT_EQ(agreed.body, fields[0] + F() + fields[1] + F() + fields[2] + F() + Key(kZhang) + F() + "0" + F() +
                             Key(kLiu) + F());
  for (auto [person, peer] : {std::pair<Person*, LONG>{&a_, kLiu}, {&b_, kZhang}}) {
    EXPECT_TRUE(AskUntil(*person, "call\t" + Key(peer),
                         [](const std::string& a) { return a.rfind("call talking running", 0) == 0; }))
        << person->name;
  }
  Ask(a_, "shot\t" + Shot("a_talking"));
  Ask(b_, "shot\t" + Shot("b_talking"));
  ASSERT_TRUE(Click(a_, "surface\t" + Key(kLiu) + "\thangup"));
  ASSERT_TRUE(WaitGot(kZhang, MSG_USER_MEDIAREFUSE, 1));
  EXPECT_EQ(Got(kZhang, {MSG_USER_MEDIAREFUSE}).at(0).body,
            "0" + F() + "0" + F() + "0" + F() + Key(kLiu) + F() + "0" + F() + "0" + F());
  for (auto [person, peer] : {std::pair<Person*, LONG>{&a_, kLiu}, {&b_, kZhang}}) {
    EXPECT_TRUE(AskUntil(*person, "call\t" + Key(peer), [](const std::string& a) { return a.rfind("call none none", 0) == 0; }))
        << person->name;
  }
  const std::string last = Ask(b_, "notes\t" + Key(kZhang));
  EXPECT_NE(last.find("对方已挂断"), std::string::npos) << last;
}

// A calls B by video; B refuses.
void MediaJourneys::CallRefused() {
  const size_t before = Got(kLiu, {MSG_USER_MEDIAREFUSE}).size();
  ASSERT_TRUE(Click(a_, "chat-tool\t" + Key(kLiu) + "\tvideo"));
  ASSERT_TRUE(AskUntil(b_, "call\t" + Key(kZhang), [](const std::string& a) { return a.rfind("call invited offered", 0) == 0; }));
  ASSERT_TRUE(Click(b_, "surface\t" + Key(kZhang) + "\trefuse"));
  ASSERT_TRUE(WaitGot(kLiu, MSG_USER_MEDIAREFUSE, before + 1));
  const ReceivedPacket refused = Got(kLiu, {MSG_USER_MEDIAREFUSE}).back();
  EXPECT_EQ(refused.toUserId, kZhang);
  EXPECT_NE(refused.body.find(F() + Key(kZhang) + F() + "1" + F() + "1" + F()), std::string::npos);
  EXPECT_TRUE(AskUntil(a_, "call\t" + Key(kLiu), [](const std::string& a) { return a.rfind("call none none", 0) == 0; }));
  const std::string note = Ask(a_, "notes\t" + Key(kLiu));
  EXPECT_NE(note.find("对方拒绝了您的邀请"), std::string::npos) << note;
}

// A calls 王芳, who is not signed in: the server refuses for her.
void MediaJourneys::CallToSomebodyOffline() {
  ASSERT_EQ(Ask(a_, "open-chat\t" + std::string(kAccount) + "\t1002"), "opened 1");
  const size_t before = Got(kZhang, {MSG_USER_MEDIAINVITE}).size();
  ASSERT_TRUE(Click(a_, "chat-tool\t" + Key(kWang) + "\tvoice"));
  ASSERT_TRUE(WaitGot(kZhang, MSG_USER_MEDIAINVITE, before + 1));
  EXPECT_EQ(Got(kZhang, {MSG_USER_MEDIAINVITE}).back().toUserId, kWang);
  EXPECT_TRUE(AskUntil(a_, "call\t" + Key(kWang), [](const std::string& a) { return a.rfind("call none none", 0) == 0; }));
  const std::string note = Ask(a_, "notes\t" + Key(kWang));
  EXPECT_NE(note.find("对方不在线，无法接通"), std::string::npos) << note;
}

// A hosts a meeting from his home page and invites B and C; B joins from
// his tray, C refuses; A mutes B and ends the meeting.
void MediaJourneys::MeetingJoinedRefusedMutedEnded() {
  if (Words(Ask(a_, "where\thome-meeting")).front() != "at") {
    ASSERT_TRUE(Click(a_, "home-button"));
  }
  ASSERT_TRUE(Click(a_, "home-meeting"));
  ASSERT_TRUE(AskUntil(a_, "meeting", [](const std::string& a) { return a.rfind("meeting 1 running host", 0) == 0; }));
  ASSERT_TRUE(Click(a_, "panel-row\t1004"));
  ASSERT_TRUE(Click(a_, "panel-row\t1003"));
  ASSERT_TRUE(Click(a_, "panel\tinvite"));
  ASSERT_TRUE(WaitGot(kZhang, MSG_USER_MEETINGINVITE, 1));
  EXPECT_EQ(Got(kZhang, {MSG_USER_MEDIAFREEROOM}).size(), 1u);
  EXPECT_EQ(Got(kZhang, {MSG_USER_MEETINGSTATUS}).size(), 1u);
  const std::string invitation = Got(kZhang, {MSG_USER_MEETINGINVITE}).at(0).body;
  const std::string key = invitation.substr(0, invitation.find(F()));
  EXPECT_NE(invitation.find(Key(kLiu) + "?" + Gs("刘强") + "?1?-1"), std::string::npos);
  EXPECT_NE(invitation.find(Key(kLi) + "?" + Gs("李娜") + "?1?-1"), std::string::npos);

  // B opens the invitation from his tray and joins; C opens it and refuses.
  ASSERT_TRUE(Wait([&] { return DoubleClickTray(b_) && Words(Ask(b_, "meeting")).at(1) == "1"; }))
      << Ask(b_, "meeting") << " / " << Ask(b_, "notices") << " / " << Ask(b_, "tray") << " / " << Ask(a_, "tray");
  ASSERT_TRUE(Click(b_, "panel\tjoin"));
  ASSERT_TRUE(WaitGot(kLiu, MSG_USER_MEETINGREADY, 1));
  EXPECT_EQ(Got(kLiu, {MSG_USER_MEETINGREADY}).at(0).body.rfind(key + F(), 0), 0u);
  ASSERT_TRUE(Wait([&] { return DoubleClickTray(c_) && Words(Ask(c_, "meeting")).at(1) == "1"; }));
  ASSERT_TRUE(Click(c_, "panel\trefuse"));
  ASSERT_TRUE(WaitGot(kLi, MSG_USER_MEETINGREJECT, 1));
  EXPECT_EQ(Got(kLi, {MSG_USER_MEETINGREJECT}).at(0).body, key + F() + "9000" + F() + "0" + F() + "0" + F() + F() + Key(kLi));
  EXPECT_TRUE(AskUntil(c_, "meeting", [](const std::string& a) { return a.rfind("meeting 0 ", 0) == 0; }));
  EXPECT_TRUE(AskUntil(a_, "meeting", [](const std::string& a) {
    return a.find("1004:in:0") != std::string::npos && a.find("1003:refused:0") != std::string::npos;
  }));

  // A mutes B: B sees it.
  ASSERT_TRUE(Click(a_, "panel-row\t1004"));
  ASSERT_TRUE(Click(a_, "panel\tmute"));
  ASSERT_TRUE(WaitGot(kZhang, MSG_USER_MEETINGSOUND2, 1));
  EXPECT_EQ(Got(kZhang, {MSG_USER_MEETINGSOUND2}).at(0).body, key + F() + Key(kLiu) + F());
  EXPECT_TRUE(AskUntil(b_, "meeting", [](const std::string& a) { return a.find(" muted") != std::string::npos; }));
  Ask(a_, "shot\t" + Shot("a_meeting"));
  Ask(b_, "shot\t" + Shot("b_meeting"));

  // A ends it: B is told, both panels go, A's main window comes back.
  ASSERT_TRUE(Click(a_, "panel\tleave"));
  ASSERT_TRUE(WaitGot(kZhang, MSG_USER_MEETINGCLOSE, 1));
  EXPECT_EQ(Got(kZhang, {MSG_USER_MEETINGCLOSE}).at(0).body.rfind(key + F(), 0), 0u);
  EXPECT_TRUE(AskUntil(a_, "meeting", [](const std::string& a) { return a.rfind("meeting 0 ended host", 0) == 0 && a.back() == '1'; }));
  EXPECT_TRUE(AskUntil(b_, "meeting", [](const std::string& a) { return a.rfind("meeting 0 ended", 0) == 0; }));
  EXPECT_TRUE(AskUntil(b_, "boxes", [](const std::string& a) { return a.find("主持人退出视频会议!") != std::string::npos; }));
}

// A hosts a meeting and invites B. B opens the invitation: his own row says
// he is invited, not in. He joins, writes a line in the meeting's chat and
// sends it with Enter, then presses 退出会议: A's list says he left.
void MediaJourneys::MemberWritesInTheMeetingAndLeaves() {
  const std::string line = "大家好";
  std::vector<KeySym> keys;
  for (char16_t c : platform::text::Utf8ToWide(line)) keys.push_back(0x1000000 + c);
  MapKeysFor(keys);
  if (Words(Ask(a_, "where\thome-meeting")).front() != "at") {
    ASSERT_TRUE(Click(a_, "home-button"));
  }
  const size_t invitations = Got(kZhang, {MSG_USER_MEETINGINVITE}).size();
  ASSERT_TRUE(Click(a_, "home-meeting"));
  ASSERT_TRUE(AskUntil(a_, "meeting", [](const std::string& a) { return a.rfind("meeting 1 running host", 0) == 0; }));
  ASSERT_TRUE(Click(a_, "panel-row\t1004"));
  ASSERT_TRUE(Click(a_, "panel\tinvite"));
  ASSERT_TRUE(WaitGot(kZhang, MSG_USER_MEETINGINVITE, invitations + 1));
  const std::string invitation = Got(kZhang, {MSG_USER_MEETINGINVITE}).back().body;
  const std::string key = invitation.substr(0, invitation.find(F()));

  ASSERT_TRUE(Wait([&] { return DoubleClickTray(b_) && Words(Ask(b_, "meeting")).at(1) == "1"; }))
      << Ask(b_, "meeting") << " / " << Ask(b_, "notices");
  std::string words = Ask(b_, "panel-words");
  EXPECT_NE(words.find("我:已邀请,"), std::string::npos) << words;
  EXPECT_EQ(words.find("我:已加入"), std::string::npos) << words;
  EXPECT_NE(words.find("张伟:主持人,"), std::string::npos) << words;
  Ask(b_, "shot\t" + Shot("b_invited"));
  const size_t ready = Got(kLiu, {MSG_USER_MEETINGREADY}).size();
  ASSERT_TRUE(Click(b_, "panel\tjoin"));
  ASSERT_TRUE(WaitGot(kLiu, MSG_USER_MEETINGREADY, ready + 1));
  EXPECT_TRUE(AskUntil(b_, "panel-words", [](const std::string& a) { return a.find("我:已加入,") != std::string::npos; }));
  EXPECT_TRUE(AskUntil(a_, "panel-words", [](const std::string& a) { return a.find("刘强:已加入,") != std::string::npos; }));

  // A line in the chat, sent with Enter.
  const size_t chats = Got(kLiu, {MSG_USER_MEETINGCHAT}).size();
  ASSERT_TRUE(Click(b_, "panel\tfield"));
  ASSERT_TRUE(Xdotool({"type", "--delay", "20", line}));
  ASSERT_TRUE(Xdotool({"key", "Return"}));
  ASSERT_TRUE(WaitGot(kLiu, MSG_USER_MEETINGCHAT, chats + 1)) << Ask(b_, "panel-chat");
  EXPECT_TRUE(AskUntil(b_, "panel-chat", [&](const std::string& a) { return a == "panel-chat 1 " + line; })) << Ask(b_, "panel-chat");
  EXPECT_TRUE(AskUntil(a_, "panel-chat", [&](const std::string& a) { return a == "panel-chat 1 " + line; })) << Ask(a_, "panel-chat");

  // B leaves: he left, he did not refuse.
  const size_t rejects = Got(kLiu, {MSG_USER_MEETINGREJECT}).size();
  ASSERT_TRUE(Click(b_, "panel\tleave"));
  ASSERT_TRUE(WaitGot(kLiu, MSG_USER_MEETINGREJECT, rejects + 1));
  EXPECT_TRUE(AskUntil(b_, "meeting", [](const std::string& a) { return a.rfind("meeting 0 ", 0) == 0; }));
  EXPECT_TRUE(AskUntil(a_, "meeting", [](const std::string& a) { return a.find("1004:left:0") != std::string::npos; }))
      << Ask(a_, "meeting");
  words = Ask(a_, "panel-words");
  EXPECT_NE(words.find("刘强:已退出,"), std::string::npos) << words;
  EXPECT_EQ(words.find("已拒绝"), std::string::npos) << words;
  Ask(a_, "shot\t" + Shot("a_member_left"));

  ASSERT_TRUE(Click(a_, "panel\tleave"));
  EXPECT_TRUE(AskUntil(a_, "meeting", [](const std::string& a) { return a.rfind("meeting 0 ended host", 0) == 0 && a.back() == '1'; }));
  EXPECT_EQ(Got(kZhang, {MSG_USER_MEETINGCLOSE}).back().body.rfind(key + F(), 0), 0u);
}

// A sends B a 50 MB file from his chat window; B takes it and his bytes are
// A's.
void MediaJourneys::FileSentLive() {
  std::string bytes(50 * 1024 * 1024, '\0');
  std::mt19937 random(34);
  for (size_t i = 0; i < bytes.size(); i += 4) {
    const uint32_t r = random();
    std::memcpy(&bytes[i], &r, std::min<size_t>(4, bytes.size() - i));
  }
  std::ofstream(a_.home / "design.bin", std::ios::binary) << bytes;
  ASSERT_TRUE(Click(a_, "chat-tool\t" + Key(kLiu) + "\tfile"));
  ASSERT_TRUE(Click(a_, "file-dialog\tdesign.bin", 2)) << Ask(a_, "dialog");
  ASSERT_TRUE(WaitGot(kZhang, MSG_USER_LIVETRANSFILES, 1))
      << Ask(a_, "notes\t" + Key(kLiu)) << " / " << Ask(a_, "call\t" + Key(kLiu)) << " / "
      << Ask(a_, "where\tfile-dialog\tdesign.bin");
  EXPECT_NE(Got(kZhang, {MSG_USER_LIVETRANSFILES}).at(0).body.find("?design.bin" + F()), std::string::npos);
  ASSERT_TRUE(AskUntil(b_, "files\t" + Key(kZhang), [](const std::string& a) { return a.find("design.bin:offered") != std::string::npos; }));
  ASSERT_TRUE(Click(b_, "chat-tool\t" + Key(kZhang) + "\taccept-file"));
  std::string files;
  ASSERT_TRUE(AskUntil(b_, "files\t" + Key(kZhang), [](const std::string& a) { return a.find("design.bin:done:") != std::string::npos; },
                       &files))
      << files;
  const size_t at = files.find("design.bin:done:") + std::string("design.bin:done:").size();
  const fs::path received = files.substr(at, files.find(';', at) - at);
  EXPECT_EQ(received.parent_path().filename(), "RecvFile");
  EXPECT_TRUE(ReadAll(received) == bytes) << "the received file differs";
  EXPECT_TRUE(AskUntil(a_, "files\t" + Key(kLiu), [](const std::string& a) { return a.find("design.bin:done") != std::string::npos; },
                       &files))
      << files;
  Ask(b_, "shot\t" + Shot("b_file"));
}

// B refuses the next file A offers: A's transfer list and chat window say
// so at once, not when the offer's time is up.
void MediaJourneys::FileRefusedLive() {
  const std::string name = kLongName;
  std::ofstream(a_.home / name, std::ios::binary) << "a draft B does not want";
  const size_t before = Got(kZhang, {MSG_USER_LIVETRANSFILES}).size();
  ASSERT_TRUE(Click(a_, "chat-tool\t" + Key(kLiu) + "\tfile"));
  ASSERT_TRUE(Click(a_, "file-dialog\t" + name, 2)) << Ask(a_, "dialog");
  ASSERT_TRUE(WaitGot(kZhang, MSG_USER_LIVETRANSFILES, before + 1));
  ASSERT_TRUE(AskUntil(b_, "files\t" + Key(kZhang), [&](const std::string& a) { return a.find(name + ":offered") != std::string::npos; }));
  ASSERT_TRUE(Click(b_, "chat-tool\t" + Key(kZhang) + "\trefuse-file"));
  EXPECT_TRUE(AskUntil(a_, "files\t" + Key(kLiu), [&](const std::string& a) { return a.find(name + ":refused") != std::string::npos; }))
      << Ask(a_, "files\t" + Key(kLiu));
  EXPECT_TRUE(AskUntil(a_, "notes\t" + Key(kLiu), [&](const std::string& a) { return a.find("对方拒绝接收文件: " + name) != std::string::npos; }))
      << Ask(a_, "notes\t" + Key(kLiu));
  EXPECT_TRUE(AskUntil(b_, "files\t" + Key(kZhang), [&](const std::string& a) { return a.find(name + ":ended") != std::string::npos; }));
}

// A sends B a file of 1 GiB (sparse) and stops it with "停止" in his
// transfer list while it moves; then B stops the next one in his. Each time
// both lists and both chat windows say who stopped it, and no partial copy
// is left in B's staging folder.
void MediaJourneys::FileStoppedLive() {
  for (const bool senderStops : {true, false}) {
    const std::string name = senderStops ? "huge-a.bin" : "huge-b.bin";
    std::ofstream(a_.home / name, std::ios::binary).close();
    fs::resize_file(a_.home / name, 1ull << 30);
    ASSERT_TRUE(Click(a_, "chat-tool\t" + Key(kLiu) + "\tfile"));
    ASSERT_TRUE(Click(a_, "file-dialog\t" + name, 2)) << Ask(a_, "dialog");
    ASSERT_TRUE(AskUntil(b_, "files\t" + Key(kZhang), [&](const std::string& a) { return a.find(name + ":offered") != std::string::npos; }));
    ASSERT_TRUE(Click(b_, "chat-tool\t" + Key(kZhang) + "\taccept-file"));
    ASSERT_TRUE(AskUntil(b_, "files\t" + Key(kZhang), [&](const std::string& a) { return a.find(name + ":moving") != std::string::npos; }))
        << Ask(b_, "files\t" + Key(kZhang));
    Person& stopper = senderStops ? a_ : b_;
    Person& other = senderStops ? b_ : a_;
    const std::string stopperKey = Key(senderStops ? kLiu : kZhang);
    const std::string otherKey = Key(senderStops ? kZhang : kLiu);
    ASSERT_TRUE(Click(stopper, "file-stop\t" + stopperKey + "\t" + name)) << Ask(stopper, "files\t" + stopperKey);
    EXPECT_TRUE(AskUntil(stopper, "files\t" + stopperKey, [&](const std::string& a) { return a.find(name + ":stopped:") != std::string::npos; }))
        << Ask(stopper, "files\t" + stopperKey);
    EXPECT_TRUE(AskUntil(other, "files\t" + otherKey, [&](const std::string& a) { return a.find(name + ":stopped-by-peer:") != std::string::npos; }))
        << Ask(other, "files\t" + otherKey);
    EXPECT_TRUE(AskUntil(stopper, "notes\t" + stopperKey, [&](const std::string& a) { return a.find("您停止了文件传送: " + name) != std::string::npos; }))
        << Ask(stopper, "notes\t" + stopperKey);
    EXPECT_TRUE(AskUntil(other, "notes\t" + otherKey, [&](const std::string& a) { return a.find("对方停止了文件传送: " + name) != std::string::npos; }))
        << Ask(other, "notes\t" + otherKey);
    // Nothing of it stays at B.
    EXPECT_TRUE(Wait([&] {
      for (const auto& entry : fs::recursive_directory_iterator(b_.home)) {
        if (entry.path().filename() == ".grenmo-incoming" && !fs::is_empty(entry.path())) return false;
      }
      return true;
    }));
    fs::remove(a_.home / name);
  }
  Ask(a_, "shot\t" + Shot("a_file_stopped"));
}

// A types the whole path of 测试文件.bin into the file dialog's name field
// and presses Enter; B takes the file. Both chat windows and both transfer
// lists name it as it is called, and B's note says where it lies as his
// system writes the path.
void MediaJourneys::ChineseFileNameTypedAsAPath() {
  const std::string name = "测试文件.bin";
  const fs::path folder = a_.home;
  const std::string bytes = "a file under a Chinese name";
  std::ofstream(folder / name, std::ios::binary) << bytes;
  const std::string typed = (folder / name).string();
  std::vector<KeySym> keys;
  for (char16_t c : platform::text::Utf8ToWide(typed)) {
    if (c >= 0x80) keys.push_back(0x1000000 + c);
  }
  MapKeysFor(keys);
  const size_t before = Got(kZhang, {MSG_USER_LIVETRANSFILES}).size();
  ASSERT_TRUE(Click(a_, "chat-tool\t" + Key(kLiu) + "\tfile"));
  ASSERT_TRUE(Click(a_, "file-dialog-field\tname")) << Ask(a_, "dialog");
  ASSERT_TRUE(Xdotool({"type", "--delay", "20", typed}));
  ASSERT_TRUE(Xdotool({"key", "Return"}));
  ASSERT_TRUE(WaitGot(kZhang, MSG_USER_LIVETRANSFILES, before + 1)) << Ask(a_, "dialog");
  EXPECT_NE(Got(kZhang, {MSG_USER_LIVETRANSFILES}).back().body.find("?" + Gs("测试文件.bin") + F()), std::string::npos);
  ASSERT_TRUE(AskUntil(b_, "files\t" + Key(kZhang), [&](const std::string& a) { return a.find(name + ":offered") != std::string::npos; }))
      << Ask(b_, "files\t" + Key(kZhang));
  const std::string offered = Ask(b_, "notes\t" + Key(kZhang));
  EXPECT_NE(offered.find(" 对方向您发送文件: " + name + " ("), std::string::npos) << offered;
  ASSERT_TRUE(Click(b_, "chat-tool\t" + Key(kZhang) + "\taccept-file"));
  std::string files;
  ASSERT_TRUE(AskUntil(b_, "files\t" + Key(kZhang), [&](const std::string& a) { return a.find(name + ":done:") != std::string::npos; },
                       &files))
      << files;
  const size_t at = files.find(name + ":done:") + name.size() + 6;
  const fs::path received = files.substr(at, files.find(';', at) - at);
  EXPECT_EQ(received.filename().string(), name);
  EXPECT_EQ(ReadAll(received), bytes);
  std::string note;
  EXPECT_TRUE(AskUntil(b_, "notes\t" + Key(kZhang), [&](const std::string& a) { return a.find("文件接收完成") != std::string::npos; },
                       &note));
  EXPECT_NE(note.find("文件接收完成: " + name + "，保存在 " + received.string()), std::string::npos) << note;
  EXPECT_TRUE(AskUntil(a_, "notes\t" + Key(kLiu), [&](const std::string& a) { return a.find("文件发送完成: " + name) != std::string::npos; },
                       &note))
      << note;
  for (auto [person, peer] : {std::pair<Person*, LONG>{&a_, kLiu}, {&b_, kZhang}}) {
    const std::string list = Ask(*person, "list\t" + Key(peer));
    EXPECT_NE(list.find(";" + name + ";"), std::string::npos) << person->name << ": " << list;
    // The names that fit are drawn whole, the one too long ends in "...".
    const std::string whole = "design.bin=whole;" + std::string(kLongName) + "=cut;" + name + "=whole; ellipses=1";
    std::string drawn;
    EXPECT_TRUE(AskUntil(*person, "drawn\t" + Key(peer), [&](const std::string& a) { return a == "drawn " + whole; }, &drawn))
        << person->name << ": " << drawn;
  }
  Ask(a_, "shot\t" + Shot("a_chinese_file"));
  Ask(b_, "shot\t" + Shot("b_chinese_file"));
}

// A sends B a picture with his chat window's 图片 tool: in the file dialog
// he types his home folder into 查找范围, which lists its pictures only;
// both windows show the picture's message and B has the picture. Nothing
// follows it, and B had never had it: his window shows the picture itself
// once it has come.
void MediaJourneys::PictureSentWithThePictureTool() {
  const fs::path folder = a_.home;
  const COLORREF red = RGB(220, 30, 30);
  ASSERT_TRUE(MakePicture(folder / "red.png", red));
  ASSERT_TRUE(fs::exists(folder / "design.bin"));  // no picture
  PickPicture(a_, Key(kLiu), folder, "red.png");
  if (HasFatalFailure()) return;
  // It goes by the name of its file and its bytes.
  const auto shows = [](const std::string& a) { return PictureIn(a).rfind("red-", 0) == 0; };
  std::string shown;
  EXPECT_TRUE(AskUntil(a_, "notes\t" + Key(kLiu), shows, &shown)) << shown;
  EXPECT_TRUE(AskUntil(b_, "notes\t" + Key(kZhang), [&](const std::string& a) { return PictureIn(a) == PictureIn(shown); }))
      << Ask(b_, "notes\t" + Key(kZhang));
  // B keeps it in his pictures folder under that name.
  const std::string picture = ReadAll(folder / "red.png");
  EXPECT_TRUE(Wait([&] { return ReadAll(PicturesOf(b_) / PictureIn(shown)) == picture; }));
  EXPECT_TRUE(ShowsPicture(b_, Key(kZhang), red)) << ShownPixels(b_, Key(kZhang), red);
  EXPECT_TRUE(ShowsPicture(a_, Key(kLiu), red)) << ShownPixels(a_, Key(kLiu), red);
  Ask(b_, "shot\t" + Shot("b_picture"));
}

// A sends 研发讨论组 a picture from the group's chat window; B, whose window
// of the group is open, never had it, and no line follows it: his window
// shows the picture itself once it has come. B answers with another
// picture of the same file name, its text reaching A before it: both group
// windows show B's, and both chat logs name it.
void MediaJourneys::GroupPictureShownWithoutALaterMessage() {
  const fs::path folder = a_.home;
  const COLORREF blue = RGB(30, 60, 220);
  ASSERT_TRUE(MakePicture(folder / "blue.png", blue));
  PickPicture(a_, "600001?1", folder, "blue.png");
  if (HasFatalFailure()) return;
  const auto shows = [](const std::string& a) { return PictureIn(a).rfind("blue-", 0) == 0; };
  EXPECT_TRUE(AskUntil(b_, "notes\t600001?1", shows)) << Ask(b_, "notes\t600001?1");
  EXPECT_TRUE(ShowsPicture(b_, "600001?1", blue)) << ShownPixels(b_, "600001?1", blue);
  Ask(b_, "shot\t" + Shot("b_group_picture"));

  const COLORREF navy = RGB(20, 40, 150);
  ASSERT_TRUE(MakePicture(b_.home / "blue.png", navy));
  const std::string bytes = ReadAll(b_.home / "blue.png");
  const size_t before = Items(Ask(a_, "notes\t600001?1"));
  {
    HeldBack held(server_, MSG_USER_GROUPIMAGE, kLiu);
    PickPicture(b_, "600001?1", b_.home, "blue.png");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Wait([&] { return held.Count() > 0; }));
    ASSERT_TRUE(AskUntil(a_, "notes\t600001?1", [&](const std::string& a) { return Items(a) > before; }));
  }
  for (Person* person : {&a_, &b_}) {
    EXPECT_TRUE(ShowsPicture(*person, "600001?1", navy)) << person->name << ": " << ShownPixels(*person, "600001?1", navy);
    std::string logged;
    EXPECT_TRUE(AskUntil(*person, "group-log\t600001",
                         [&](const std::string& a) {
                           return !PictureIn(a).empty() && PictureIn(a) == PictureIn(Ask(*person, "notes\t600001?1"));
                         },
                         &logged))
        << person->name << ": " << logged;
    EXPECT_TRUE(ReadAll(PicturesOf(*person) / PictureIn(logged)) == bytes) << person->name << ": " << logged;
  }
  Ask(a_, "shot\t" + Shot("a_group_pictures"));
}

// 张伟 and 刘强 each send pictures named green_box.png, each of other bytes,
// each way, the text reaching the other before the picture and after it
// (the server holds one back): both chat windows show, and both chat logs
// name, the bytes the sender picked, and every earlier picture of that
// name stays as it was.
void MediaJourneys::SameNamedPicturesEachWayInEitherOrder() {
  struct Round {
    Person* from;
    Person* to;
    COLORREF colour;
    bool textFirst;
  };
  const Round rounds[] = {
      {&a_, &b_, RGB(40, 180, 60), true},
      {&b_, &a_, RGB(20, 120, 40), false},
      {&a_, &b_, RGB(90, 220, 110), false},
      {&b_, &a_, RGB(10, 90, 30), true},
  };
  ASSERT_EQ(Ask(a_, "open-chat\t" + std::string(kAccount) + "\t1004"), "opened 1");
  ASSERT_EQ(Ask(b_, "open-chat\t" + std::string(kAccount) + "\t1001"), "opened 1");
  std::vector<std::pair<std::string, std::string>> sent;  // names as logged, bytes
  for (size_t i = 0; i < std::size(rounds); ++i) {
    const Round& round = rounds[i];
    SCOPED_TRACE(round.from->name + " to " + round.to->name + (round.textFirst ? ", text first" : ", picture first"));
    // He made it anew where the last one lay.
    const fs::path folder = round.from->home;
    ASSERT_TRUE(MakePicture(folder / "green_box.png", round.colour));
    const std::string bytes = ReadAll(folder / "green_box.png");
    const std::string toKey = Key(round.to->id);
    const std::string fromKey = Key(round.from->id);
    const size_t shown = Items(Ask(*round.to, "notes\t" + fromKey));
    {
      HeldBack held(server_, round.textFirst ? MSG_USER_PERSONIMAGE : MSG_USER_CHATMSG, round.from->id);
      PickPicture(*round.from, toKey, folder, "green_box.png");
      if (HasFatalFailure()) return;
      ASSERT_TRUE(Wait([&] { return held.Count() > 0; }));
      if (round.textFirst) {
        // The text is there, the picture not yet.
        ASSERT_TRUE(AskUntil(*round.to, "notes\t" + fromKey, [&](const std::string& a) {
          return Items(a) > shown && a.find("<IMG>") != std::string::npos;
        }));
      } else {
        // The picture is there, the text not yet.
        ASSERT_TRUE(Wait([&] {
          std::error_code ec;
          for (const auto& entry : fs::directory_iterator(PicturesOf(*round.to), ec)) {
            if (entry.path().filename().string().rfind("green_box", 0) == 0 && ReadAll(entry.path()) == bytes) return true;
          }
          return false;
        }));
        EXPECT_EQ(Items(Ask(*round.to, "notes\t" + fromKey)), shown);
      }
    }
    // Both windows show the picture he sent.
    EXPECT_TRUE(ShowsPicture(*round.to, fromKey, round.colour)) << ShownPixels(*round.to, fromKey, round.colour);
    EXPECT_TRUE(ShowsPicture(*round.from, toKey, round.colour)) << ShownPixels(*round.from, toKey, round.colour);
    // Both chat logs name it as the windows do, and that name holds his
    // bytes on each side.
    for (auto [person, peer] : {std::pair<Person*, Person*>{round.from, round.to}, {round.to, round.from}}) {
      std::string logged;
      EXPECT_TRUE(AskUntil(*person, "log\t" + std::to_string(peer->id),
                           [&](const std::string& a) {
                             return !PictureIn(a).empty() && PictureIn(a) == PictureIn(Ask(*person, "notes\t" + Key(peer->id)));
                           },
                           &logged))
          << person->name << ": " << logged;
      const std::string name = PictureIn(logged);
      ASSERT_FALSE(name.empty()) << person->name << ": " << logged;
      EXPECT_TRUE(ReadAll(PicturesOf(*person) / name) == bytes) << person->name << " keeps other bytes under " << name;
      if (person == round.from) sent.emplace_back(name, bytes);
    }
  }
  // Four pictures of one file name, four names, each still holding its own.
  for (size_t i = 0; i < sent.size(); ++i) {
    for (size_t j = 0; j < i; ++j) EXPECT_NE(sent[i].first, sent[j].first);
    for (Person* person : {&a_, &b_}) {
      EXPECT_TRUE(ReadAll(PicturesOf(*person) / sent[i].first) == sent[i].second) << person->name << ": " << sent[i].first;
    }
  }
  Ask(a_, "shot\t" + Shot("a_same_named_pictures"));
  Ask(b_, "shot\t" + Shot("b_same_named_pictures"));
}

// B has gone; A leaves him a file; B picks it up at his next sign-in from
// the notice his tray offers.
void MediaJourneys::FileLeftOffline() {
  const std::string notes = "meeting notes: calls, files and the next review";
  std::ofstream(a_.home / "notes.txt", std::ios::binary) << notes;
  Ask(b_, "quit");
  ASSERT_TRUE(Wait([&] { return b_.client->Ended(); }));
  // Gone for the server too (his link closed), and off line in A's window.
  ASSERT_TRUE(Wait([&] { return state_->MainLinkOf(kLiu) == 0; }));
  ASSERT_TRUE(AskUntil(a_, "call\t" + Key(kLiu), [](const std::string& a) { return Words(a).back() == "5"; }));
  ASSERT_TRUE(Click(a_, "chat-tool\t" + Key(kLiu) + "\tfile"));
  ASSERT_TRUE(Click(a_, "file-dialog\tnotes.txt", 2));
  ASSERT_TRUE(WaitGot(kZhang, MSG_USER_OFFLINEFILE, 1));
  const ReceivedPacket upload = Got(kZhang, {MSG_USER_OFFLINEFILESEND}).at(0);
  EXPECT_EQ(upload.toUserId, kLiu);
  EXPECT_EQ(upload.body, "1");
  const ReceivedPacket offer = Got(kZhang, {MSG_USER_OFFLINEFILE}).at(0);
  EXPECT_EQ(offer.toUserId, kLiu);
  EXPECT_EQ(offer.body.rfind("notes.txt" + std::string(kRowSeparator), 0), 0u);

  Start(b_);
  ASSERT_TRUE(Ready(b_)) << b_.client->Output();
  ASSERT_TRUE(Wait([&] {
    return DoubleClickTray(b_) && Words(Ask(b_, "notes\t" + Key(kZhang))).at(1) != "0";
  })) << Ask(b_, "notices") << " / " << Ask(b_, "files\t" + Key(kZhang)) << " / " << Ask(b_, "tray") << " / "
      << Ask(b_, "notes\t" + Key(kZhang)) << " / " << Ask(a_, "notes\t" + Key(kLiu));
  std::string files;
  ASSERT_TRUE(AskUntil(b_, "files\t" + Key(kZhang), [](const std::string& a) { return a.find("notes.txt:done:") != std::string::npos; },
                       &files));
  const size_t at = files.find("notes.txt:done:") + std::string("notes.txt:done:").size();
  EXPECT_EQ(ReadAll(files.substr(at, files.find(';', at) - at)), notes);
  const std::string note = Ask(b_, "notes\t" + Key(kZhang));
  EXPECT_NE(note.find("notes.txt"), std::string::npos) << note;
  Ask(b_, "shot\t" + Shot("b_offline"));
}

// The offline file 评审材料.docx that waited for A since before the run: his
// tray opens his waiting notices one by one, and that one shows in 李娜's
// chat window.
void MediaJourneys::OfflineNoticeOpenedFromTheTray() {
  ASSERT_TRUE(Wait([&] {
    DoubleClickTray(a_);
    const std::string note = Ask(a_, "notes\t" + Key(kLi));
    return note.find("评审材料.docx") != std::string::npos;
  }));
}

// A starts a group call with the voice tool of 研发讨论组's chat window:
// the invitation names the window and the members, and B, whose window of
// the group is open, is invited there and joins at his panel; A's panel
// shows him in. A ends it, and B's call ends with it.
void MediaJourneys::GroupCallFromTheGroupWindow() {
  ASSERT_EQ(Ask(a_, "open-group\t600001\t1"), "opened 1");
  ASSERT_EQ(Ask(b_, "open-group\t600001\t1"), "opened 1");
  const size_t before = Got(kZhang, {MSG_USER_MEETINGINVITE}).size();
  ASSERT_TRUE(Click(a_, "chat-tool\t600001?1\tvoice"));
  ASSERT_TRUE(WaitGot(kZhang, MSG_USER_MEETINGINVITE, before + 1)) << Ask(a_, "notes\t600001?1");
  const std::string invite = Got(kZhang, {MSG_USER_MEETINGINVITE}).at(before).body;
  std::vector<std::string> fields;
  for (size_t at = 0, sep; (sep = invite.find(F(), at)) != std::string::npos; at = sep + F().size())
    fields.push_back(invite.substr(at, sep - at));
  ASSERT_GE(fields.size(), 10u);
  EXPECT_EQ(fields[3], "1");         // a voice call
  EXPECT_EQ(fields[4], "600001?1");  // of the group's window
  EXPECT_NE(invite.find(Key(kLiu) + "?"), std::string::npos);
  EXPECT_TRUE(AskUntil(b_, "notes\t600001?1",
                       [](const std::string& a) { return a.find("收到多人语音邀请") != std::string::npos; }))
      << Ask(b_, "notes\t600001?1");
  EXPECT_TRUE(AskUntil(a_, "meeting", [](const std::string& a) { return a.rfind("meeting 1 running host", 0) == 0; }));
  ASSERT_TRUE(AskUntil(b_, "meeting", [](const std::string& a) { return a.find(" offered member ") != std::string::npos; }))
      << Ask(b_, "meeting");
  ASSERT_TRUE(Click(b_, "panel\tjoin"));
  EXPECT_TRUE(AskUntil(a_, "meeting", [](const std::string& a) { return a.find("1004:in:") != std::string::npos; }))
      << Ask(a_, "meeting");
  Ask(a_, "shot\t" + Shot("a_group_call"));
  ASSERT_TRUE(Click(a_, "panel\tleave"));
  EXPECT_TRUE(AskUntil(a_, "meeting", [](const std::string& a) { return a.rfind("meeting 0 ", 0) == 0; }));
  EXPECT_TRUE(AskUntil(b_, "meeting", [](const std::string& a) { return a.find(" ended member ") != std::string::npos; }))
      << Ask(b_, "meeting");
}

// 张伟 and 刘强 in a meeting as 刘强 sees it from his invitation to his
// leaving.
TEST_F(MediaJourneys, AMemberWritesInTheMeetingAndLeaves) { MemberWritesInTheMeetingAndLeaves(); }

TEST_F(MediaJourneys, PeopleCallMeetAndSendFilesOnOneScreen) {
  struct Journey {
    const char* name;
    void (MediaJourneys::*run)();
  };
  const Journey journeys[] = {
      {"A calls B, B accepts, A hangs up", &MediaJourneys::CallAcceptedAndHungUp},
      {"B refuses A's call", &MediaJourneys::CallRefused},
      {"A calls somebody off line", &MediaJourneys::CallToSomebodyOffline},
      {"A hosts a meeting: B joins, C refuses, A mutes B and ends it", &MediaJourneys::MeetingJoinedRefusedMutedEnded},
      {"A sends B a 50 MB file", &MediaJourneys::FileSentLive},
      {"B refuses A's next file; A is told at once", &MediaJourneys::FileRefusedLive},
      {"A types the path of 测试文件.bin; B takes it", &MediaJourneys::ChineseFileNameTypedAsAPath},
      {"A stops a file on its way, then B stops the next", &MediaJourneys::FileStoppedLive},
      {"A sends B a picture with the picture tool", &MediaJourneys::PictureSentWithThePictureTool},
      {"A and B send pictures of one name each way, text or picture first",
       &MediaJourneys::SameNamedPicturesEachWayInEitherOrder},
      {"A leaves B an offline file; B takes it at his next sign-in", &MediaJourneys::FileLeftOffline},
      {"A opens the offline file that waited for him", &MediaJourneys::OfflineNoticeOpenedFromTheTray},
      {"A calls 研发讨论组 from its chat window; B is invited there", &MediaJourneys::GroupCallFromTheGroupWindow},
      {"A sends 研发讨论组 a picture; B's window shows it; B sends another of its name",
       &MediaJourneys::GroupPictureShownWithoutALaterMessage},
  };
  for (const Journey& journey : journeys) {
    SCOPED_TRACE(journey.name);
    (this->*journey.run)();
    if (HasFatalFailure()) return;
  }
}

}  // namespace
