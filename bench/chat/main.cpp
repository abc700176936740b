// Person texts between two signed-in clients over loopback: the test
// messaging server in this process, two client processes (this program
// again, with --child sender / --child receiver), each signed in through
// the login dialog with the program's main window, on a generated company
// (20,000 employees by default) with a second account for the receiver. The
// receiver opens his chat window with the sender; the sender opens his with
// the receiver and types and sends there. A driver, not a test: nothing here
// asserts a speed.
//
//   bench_chat [--latency N] [--burst N] [--employees N] [--seed S] [--dir DIR] [--perf]
//   bench_chat --quick   (a smoke run: 50 employees, 20 + 200 texts)
//
// Measured (ChatBoard, a file shared by the three processes, has the
// moments):
//   - send-to-shown latency: from the sender's send call (the chat window's
//     send) to the text in the receiver's chat window, texts sent one at a
//     time (each once the one before has shown; the first few are not
//     counted), with its parts;
//   - sustained rate: --burst texts sent back to back; the texts per second
//     until the last one showed and until its chat-log row was written, and
//     how many were lost (never shown, or no row at either end);
//   - the floor: the same counts of messages of a chat packet's size on a
//     message connection of the transport between the same two processes
//     (transport_floor.h), its p50 and rate beside the chat's, and their
//     ratios.
// The program fails unless both clients finished and every text was shown
// and logged on both sides (rows and history entries counted). With --perf
// both clients run under `perf record`, switched on while the
// texts flow, and each one's busiest functions are listed.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/chat/chat_board.h"
#include "bench/chat/chat_client.h"
#include "bench/chat/transport_floor.h"
#include "protocol/command_codes.h"
#include "testing/company_data/company_data.h"
#include "testing/messaging_server/company_responder.h"
#include "testing/messaging_server/messaging_server.h"

extern char** environ;

namespace {

using chat_bench::ChatBoard;

constexpr char kBoss[] = "90001";
constexpr char kSuffix[] = "#1000";
constexpr char kPassword[] = "demo";
constexpr char kSenderEmployee[] = "1";

struct Options {
  int latency = 2000;
  int burst = 20000;
  int employees = 20000;
  uint32_t seed = 1;
  std::string dir = "/dev/shm";
  bool perf = false;
};

// ---- child processes --------------------------------------------------------------

struct Child {
  pid_t pid = 0;
  int out = -1;  // its standard output
};

Child Start(const std::vector<std::string>& command) {
  Child child;
  int ends[2];
  if (pipe(ends) != 0) return child;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, ends[0]);
  posix_spawn_file_actions_addclose(&actions, ends[1]);
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const int spawned = posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  if (spawned != 0) {
    close(ends[0]);
    child.pid = 0;
    return child;
  }
  child.out = ends[0];
  return child;
}

// Its lines once it has ended; false unless it ended with status 0.
bool Finish(Child& child, std::vector<std::string>* lines) {
  if (child.pid == 0) return false;
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = read(child.out, buffer, sizeof buffer)) != 0;) {
    if (n < 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(child.out);
  int status = 0;
  waitpid(child.pid, &status, 0);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines->push_back(line);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Capture(const std::vector<std::string>& command, std::vector<std::string>* lines) {
  Child child = Start(command);
  return Finish(child, lines);
}

std::string Self() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string("bench_chat");
}

// What a client printed: its key-value lines.
std::map<std::string, std::string> Facts(const std::vector<std::string>& lines) {
  std::map<std::string, std::string> facts;
  for (const std::string& line : lines) {
    const size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    std::string key = line.substr(0, space);
    std::string value = line.substr(space + 1);
    if (key == "t") {
      const size_t second = value.find(' ');
      if (second == std::string::npos) continue;
      key = value.substr(0, second);
      value = value.substr(second + 1);
    }
    facts[key] = value;
  }
  return facts;
}

std::string Fact(const std::map<std::string, std::string>& facts, const char* key) {
  const auto found = facts.find(key);
  return found != facts.end() ? found->second : std::string("?");
}

// ---- perf ----------------------------------------------------------------------------

struct PerfRun {
  std::string data, control, ack;
  bool ok = false;
};

// The command under `perf record`, switched on and off by the client
// through the control fifos (bench_client::PerfWindow).
std::vector<std::string> UnderPerf(PerfRun& run, const std::string& base, std::vector<std::string> command) {
  run.data = base + ".perf";
  run.control = base + ".ctl";
  run.ack = base + ".ack";
  if (mkfifo(run.control.c_str(), 0600) != 0 || mkfifo(run.ack.c_str(), 0600) != 0) return command;
  run.ok = true;
  std::vector<std::string> record = {"perf", "record", "-q", "-F", "1999", "--call-graph", "dwarf,16384", "-D", "-1",
                                     "--control=fifo:" + run.control + "," + run.ack, "-o", run.data, "--"};
  record.insert(record.end(), command.begin(), command.end());
  return record;
}

std::vector<std::string> ProfileLines(const std::string& data, bool children, const char* limit) {
  std::vector<std::string> lines, out;
  Capture({"perf", "report", "-i", data, "--stdio", "-q", children ? "--children" : "--no-children", "--sort",
           "dso,symbol", "-g", "none", "--percent-limit", limit},
          &lines);
  for (std::string line : lines) {
    if (line.empty() || line[0] == '#') continue;
    line.erase(0, line.find_first_not_of(' '));
    while (!line.empty() && (line.back() == ' ' || line.back() == '-')) line.pop_back();
    if (line.size() > 120) line = line.substr(0, 117) + "...";
    out.push_back(line);
  }
  return out;
}

// Functions of the client, the transport and the stores (not the C
// library, the kernel, thread entries or the benchmark's own).
bool IsProjectLine(const std::string& line) {
  for (const char* part : {"libc.so", "libstdc++", "[kernel", "libm.so", "[.] std::", "[.] 0x", "[.] clone3",
                           "start_thread", "[.] main", "__libc", "chat_bench::", "ThreadEntry", "ThreadProc",
                           "_M_run", "_M_invoke", "(inlined)", "[.] _start"}) {
    if (line.find(part) != std::string::npos) return false;
  }
  return true;
}

void PrintProfile(const char* who, PerfRun& run) {
  std::remove(run.control.c_str());
  std::remove(run.ack.c_str());
  if (!run.ok) return;
  std::printf("\n  perf, %s (while the texts flow). Samples in the function itself:\n", who);
  const std::vector<std::string> self = ProfileLines(run.data, false, "1.5");
  for (size_t i = 0; i < self.size() && i < 12; ++i) std::printf("    %s\n", self[i].c_str());
  std::printf("  Samples in the function and what it calls (the project's functions):\n");
  int shown = 0;
  for (const std::string& line : ProfileLines(run.data, true, "2")) {
    if (!IsProjectLine(line)) continue;
    std::printf("    %s\n", line.c_str());
    if (++shown == 28) break;
  }
  std::remove(run.data.c_str());
}

// ---- statistics ------------------------------------------------------------------------

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(p / 100.0 * static_cast<double>(values.size())));
  return values[at];
}

double Mean(const std::vector<double>& values) {
  if (values.empty()) return -1;
  double sum = 0;
  for (double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

// One row: p50, p90, p99, max and mean of a part, in microseconds.
void Row(const char* what, const std::vector<double>& us) {
  if (us.empty()) {
    std::printf("  %-52s %9s\n", what, "-");
    return;
  }
  std::printf("  %-52s %9.1f %9.1f %9.1f %9.1f %9.1f\n", what, Percentile(us, 50), Percentile(us, 90),
              Percentile(us, 99), *std::max_element(us.begin(), us.end()), Mean(us));
}

double Us(int64_t from, int64_t to) { return static_cast<double>(to - from) / 1000.0; }

void Burst(const Options& o, const ChatBoard& board, const std::map<std::string, std::string>& sender,
           const std::map<std::string, std::string>& receiver, double* chatRate, double* floorRate);

void Report(const Options& o, const ChatBoard& board, const std::map<std::string, std::string>& sender,
            const std::map<std::string, std::string>& receiver) {
  const int warm = std::min(20, o.latency / 10);
  std::vector<double> total, call, senderRow, toServer, serverToWindow, toWindow, windowToShown, shownToRow,
      receiverRow;
  int latencyLost = 0;
  for (int i = warm; i < o.latency; ++i) {
    if (board.shownAt[i] == 0) {
      ++latencyLost;
      continue;
    }
    total.push_back(Us(board.sendCall[i], board.shownAt[i]));
    call.push_back(Us(board.sendCall[i], board.sendReturn[i]));
    senderRow.push_back(static_cast<double>(board.senderRow[i]) / 1000.0);
    if (board.atServer[i] != 0 && board.arrived[i] != 0) {
      toServer.push_back(Us(board.sendCall[i], board.atServer[i]));
      serverToWindow.push_back(Us(board.atServer[i], board.arrived[i]));
    }
    if (board.arrived[i] != 0) {
      toWindow.push_back(Us(board.sendCall[i], board.arrived[i]));
      windowToShown.push_back(Us(board.arrived[i], board.shownAt[i]));
    }
    if (board.receiverRow[i] != 0) {
      shownToRow.push_back(Us(board.shownAt[i], board.receiverRow[i]));
      receiverRow.push_back(static_cast<double>(board.receiverRowNs[i]) / 1000.0);
    }
  }
  std::printf("Person texts between two signed-in clients over loopback (%d employees, seed %u; files in %s)\n",
              o.employees, o.seed, o.dir.c_str());
  std::printf("  sender signed in: main window at %s ms, lists written at %s ms; receiver: %s ms, %s ms\n",
              Fact(sender, "main_shown").c_str(), Fact(sender, "lists_written").c_str(),
              Fact(receiver, "main_shown").c_str(), Fact(receiver, "lists_written").c_str());
  std::printf("\n  one at a time: %d texts (the first %d not counted), %d never shown\n", o.latency, warm,
              latencyLost);
  std::printf("  %-52s %9s %9s %9s %9s %9s\n", "(microseconds)", "p50", "p90", "p99", "max", "mean");
  Row("SEND CALL -> SHOWN IN THE RECEIVER'S CHAT WINDOW", total);
  Row("  send call -> receiver's main window has it", toWindow);
  Row("    send call -> the server has it", toServer);
  Row("    the server has it -> receiver's main window has it", serverToWindow);
  Row("    the send call itself (sender; its row after the packet)", call);
  Row("      of it: the sender's chat-log row", senderRow);
  Row("  receiver's main window -> chat window shows it", windowToShown);
  Row("  shown -> receiver's chat-log row written", shownToRow);
  Row("    of it: the receiver's chat-log row", receiverRow);

  std::vector<double> floorLatency;
  for (int i = warm; i < o.latency; ++i) {
    if (board.floorArrived[i] != 0) floorLatency.push_back(Us(board.floorSent[i], board.floorArrived[i]));
  }
  Row("FLOOR: the transport alone, sent -> arrived", floorLatency);
  const double chatP50 = Percentile(total, 50), floorP50 = Percentile(floorLatency, 50);

  double chatRate = 0, floorRate = 0;
  if (o.burst > 0) Burst(o, board, sender, receiver, &chatRate, &floorRate);

  std::printf("\n  floor: %d-byte messages on a message connection of the transport between the same two\n"
              "  processes, sent as the client's links send them (one at a time, then back to back)\n",
              chat_bench::kFloorMessageBytes);
  std::printf("  %-52s %9.1f us, floor %.1f us, ratio %.1f\n", "p50 send -> shown", chatP50, floorP50,
              floorP50 > 0 ? chatP50 / floorP50 : 0);
  std::printf("  %-52s %9.0f texts/s, floor %.0f msgs/s, ratio %.1f\n", "back to back, shown and every row written",
              chatRate, floorRate, chatRate > 0 ? floorRate / chatRate : 0);
  std::printf("  goals: p50 send -> shown <= 1000 us: %s; >= 5000 texts/s with every row written: %s\n",
              chatP50 >= 0 && chatP50 <= 1000 ? "met" : "not met", chatRate >= 5000 ? "met" : "not met");
}

// The back-to-back part of the report; the texts per second until every
// row was written at the receiver, and the floor's messages per second.
void Burst(const Options& o, const ChatBoard& board, const std::map<std::string, std::string>& sender,
           const std::map<std::string, std::string>& receiver, double* chatRate, double* floorRate) {
  const int first = o.latency, end = o.latency + o.burst;
  int64_t lastShown = 0, lastRow = 0, lastCall = 0;
  int notShown = 0, noRow = 0;
  std::vector<double> burstLatency, burstCall;
  for (int i = first; i < end; ++i) {
    lastCall = std::max(lastCall, board.sendReturn[i]);
    if (board.shownAt[i] == 0) {
      ++notShown;
    } else {
      lastShown = std::max(lastShown, board.shownAt[i]);
      burstLatency.push_back(Us(board.sendCall[i], board.shownAt[i]));
    }
    if (board.receiverRow[i] == 0) {
      ++noRow;
    } else {
      lastRow = std::max(lastRow, board.receiverRow[i]);
    }
    burstCall.push_back(Us(board.sendCall[i], board.sendReturn[i]));
  }
  const int64_t start = board.sendCall[first];
  auto rate = [&](int64_t until) { return until > start ? o.burst / (static_cast<double>(until - start) / 1e9) : 0; };
  std::printf("\n  back to back: %d texts\n", o.burst);
  std::printf("  %-52s %9.0f texts/s (%.1f ms)\n", "sent (the sender's send calls)", rate(lastCall),
              Us(start, lastCall) / 1000.0);
  std::printf("  %-52s %9.0f texts/s (%.1f ms)\n", "SHOWN in the receiver's chat window", rate(lastShown),
              Us(start, lastShown) / 1000.0);
  std::printf("  %-52s %9.0f texts/s (%.1f ms)\n", "SHOWN AND EVERY CHAT-LOG ROW WRITTEN", rate(lastRow),
              Us(start, lastRow) / 1000.0);
  std::printf("  %-52s %9d\n", "never shown", notShown);
  std::printf("  %-52s %9d\n", "no row at the receiver", noRow);
  std::printf("  %-52s %9s of %d (sender) %s of %d (receiver)\n", "chat-log rows in the stores at the end",
              Fact(sender, "rows").c_str(), o.latency + o.burst, Fact(receiver, "rows").c_str(),
              o.latency + o.burst);
  std::printf("  %-52s %9s (sender) %s (receiver)\n", "entries in the chat windows' histories",
              Fact(sender, "items").c_str(), Fact(receiver, "items").c_str());
  std::printf("  %-52s %9s %9s %9s %9s %9s\n", "(microseconds)", "p50", "p90", "p99", "max", "mean");
  Row("send call -> shown, back to back", burstLatency);
  Row("the send call itself, back to back", burstCall);
  std::printf("  resident kB (start, peak, end): sender %s, receiver %s\n", Fact(sender, "mem").c_str(),
              Fact(receiver, "mem").c_str());
  *chatRate = noRow == 0 ? rate(lastRow) : 0;
  int64_t floorLast = 0;
  int floorLost = 0;
  for (int i = first; i < end; ++i) {
    if (board.floorArrived[i] == 0) ++floorLost;
    floorLast = std::max(floorLast, board.floorArrived[i]);
  }
  const int64_t floorStart = board.floorSent[first];
  *floorRate = floorLost == 0 && floorLast > floorStart ? o.burst / (static_cast<double>(floorLast - floorStart) / 1e9)
                                                        : 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: bench_chat [--quick] [--latency N] [--burst N] [--employees N] [--seed S] [--dir DIR] "
               "[--perf]\n");
  return 2;
}

int RunChild(int argc, char** argv) {
  chat_bench::ClientOptions c;
  c.boss = kBoss;
  c.suffix = kSuffix;
  c.password = kPassword;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--folder") c.folder = value;
    if (key == "--board") c.board = value;
    if (key == "--port") c.port = static_cast<uint16_t>(std::atoi(value.c_str()));
    if (key == "--employee") c.employee = value;
    if (key == "--peer-id") c.peerId = std::atoll(value.c_str());
    if (key == "--latency") c.latencyCount = std::atoi(value.c_str());
    if (key == "--burst") c.burstCount = std::atoi(value.c_str());
  }
  if (c.folder.empty() || c.board.empty() || c.port == 0) return Usage();
  if (std::strcmp(argv[2], "sender") == 0) return chat_bench::RunSender(c);
  if (std::strcmp(argv[2], "receiver") == 0) return chat_bench::RunReceiver(c);
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) return RunChild(argc, argv);
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--perf") {
      o.perf = true;
    } else if (arg == "--quick") {
      o.employees = 50;
      o.latency = 20;
      o.burst = 200;
    } else if (i + 1 < argc && arg == "--latency") {
      o.latency = std::max(1, std::atoi(argv[++i]));
    } else if (i + 1 < argc && arg == "--burst") {
      o.burst = std::max(0, std::atoi(argv[++i]));
    } else if (i + 1 < argc && arg == "--employees") {
      o.employees = std::max(10, std::atoi(argv[++i]));
    } else if (i + 1 < argc && arg == "--seed") {
      o.seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (i + 1 < argc && arg == "--dir") {
      o.dir = argv[++i];
    } else {
      return Usage();
    }
  }
  if (o.latency + o.burst > static_cast<int>(ChatBoard::kMaxMessages)) return Usage();

  // The company, with a second account for the receiver: the first
  // colleague of the sender whose account is not stopped.
  companydata::LargeCompanySize size;
  size.employees = o.employees;
  auto company = std::make_shared<companydata::CompanyData>(companydata::GenerateLargeCompany(o.seed, size));
  const companydata::Person* sender = nullptr;
  const companydata::Person* receiver = nullptr;
  for (const companydata::Person& p : company->persons) {
    if (!p.employee || p.stopped || p.companyId != 1) continue;
    if (p.employeeNo == kSenderEmployee) {
      sender = &p;
    } else if (receiver == nullptr) {
      receiver = &p;
    }
  }
  if (sender == nullptr || receiver == nullptr) {
    std::fprintf(stderr, "bench_chat: the company has no two colleagues to chat\n");
    return 1;
  }
  companydata::Account second = company->accounts.front();
  second.employeeNo = receiver->employeeNo;
  company->accounts.push_back(second);
  const int64_t senderId = sender->id, receiverId = receiver->id;
  const std::string receiverEmployee = receiver->employeeNo;

  msgserver::MessagingServer server;
  if (!server.Start()) {
    std::fprintf(stderr, "bench_chat: the test messaging server did not start\n");
    return 1;
  }
  const std::string base = o.dir + "/tarnex-bench-chat-" + std::to_string(getpid());
  const std::string boardPath = base + ".board";
  ChatBoard* board = chat_bench::MapBoard(boardPath, true);
  if (board == nullptr) {
    std::fprintf(stderr, "bench_chat: cannot make the board %s\n", boardPath.c_str());
    return 1;
  }
  // The company's rules answer every packet; in front of them the moment
  // each benchmark text reaches the server goes to the board.
  msgserver::CompanyOptions serve;
  serve.loginPort = server.Port();
  msgserver::MessagingScript rules;
  msgserver::ServeCompany(rules, company, serve);
  server.Script().SetDefault([&rules, board](const msgserver::ReceivedPacket& packet) {
    if (packet.command == protocol::MSG_USER_CHATMSG) {
      // The text follows a font block that holds zero bytes.
      const size_t mark = packet.body.find("BENCH#");
      const int n = mark != std::string::npos ? chat_bench::MessageNumber(packet.body.c_str() + mark) : -1;
      if (n >= 0) board->atServer[n] = chat_bench::NowNs();
    }
    return rules.RepliesFor(packet);
  });
  server.Script().OnLinkEnd([&rules](int link) { return rules.LinkEnded(link); });
  auto command = [&](const char* role, const std::string& employee, int64_t peerId) {
    return std::vector<std::string>{Self(), "--child", role, "--folder", base + "-" + role, "--board", boardPath,
                                    "--port", std::to_string(server.Port()), "--employee", employee,
                                    "--peer-id", std::to_string(peerId), "--latency", std::to_string(o.latency),
                                    "--burst", std::to_string(o.burst)};
  };
  PerfRun senderPerf, receiverPerf;
  std::vector<std::string> receiverCommand = command("receiver", receiverEmployee, senderId);
  std::vector<std::string> senderCommand = command("sender", kSenderEmployee, receiverId);
  if (o.perf) {
    receiverCommand = UnderPerf(receiverPerf, base + "-receiver", receiverCommand);
    setenv("TARNEX_BENCH_PERF_FIFOS", (receiverPerf.control + "," + receiverPerf.ack).c_str(), 1);
  }
  Child receiverChild = Start(receiverCommand);
  if (o.perf) {
    senderCommand = UnderPerf(senderPerf, base + "-sender", senderCommand);
    setenv("TARNEX_BENCH_PERF_FIFOS", (senderPerf.control + "," + senderPerf.ack).c_str(), 1);
  }
  Child senderChild = Start(senderCommand);
  unsetenv("TARNEX_BENCH_PERF_FIFOS");

  std::vector<std::string> senderLines, receiverLines;
  const bool senderOk = Finish(senderChild, &senderLines);
  const bool receiverOk = Finish(receiverChild, &receiverLines);
  server.Stop();
  for (const char* role : {"sender", "receiver"}) {
    std::error_code error;
    std::filesystem::remove_all(base + "-" + role, error);
  }
  if (!senderOk) std::fprintf(stderr, "bench_chat: the sender did not finish\n");
  if (!receiverOk) std::fprintf(stderr, "bench_chat: the receiver did not finish\n");
  for (const auto& [who, lines] : {std::pair{"sender", &senderLines}, std::pair{"receiver", &receiverLines}}) {
    for (const std::string& line : *lines) {
      if (line.rfind("msg ", 0) == 0) std::printf("  %s's message box: %s\n", who, line.c_str() + 4);
      if (line.rfind("why ", 0) == 0) std::fprintf(stderr, "bench_chat: the %s failed: %s\n", who, line.c_str() + 4);
    }
  }
  const std::map<std::string, std::string> senderFacts = Facts(senderLines), receiverFacts = Facts(receiverLines);
  Report(o, *board, senderFacts, receiverFacts);
  if (o.perf) {
    PrintProfile("sender", senderPerf);
    PrintProfile("receiver", receiverPerf);
  }
  std::remove(boardPath.c_str());
  // Every text shown and logged on both sides.
  const std::string total = std::to_string(o.latency + o.burst);
  bool counted = true;
  for (const auto* facts : {&senderFacts, &receiverFacts}) {
    for (const char* what : {"rows", "items"}) {
      if (Fact(*facts, what) == total) continue;
      std::fprintf(stderr, "bench_chat: %s %s of %s texts (%s)\n", what, Fact(*facts, what).c_str(), total.c_str(),
                   facts == &senderFacts ? "sender" : "receiver");
      counted = false;
    }
  }
  return senderOk && receiverOk && counted ? 0 : 1;
}
