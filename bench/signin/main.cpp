// Sign-in of a large company (20,000 employees, 2,000 departments, 1,000
// groups) over loopback: the test messaging server and the client in one
// process, the login dialog signing in through the login session, a real
// reliable-UDP link, the receive-dispatch thread with its loaders and the
// per-user tnkPerson.db, then the program's main window (CMainWnd) with its
// second link, its loader and its data sync. A driver, not a test: nothing
// here asserts a speed.
//
//   bench_signin [--runs N] [--seed S] [--sync-item-ms MS] [--dir DIR] [--perf] [--perf-sync] [--quick]
//
// --quick: one run, checked (a smoke run): it signed in, the data sync
// finished, the groups and members loaded are those stored, and the floor
// was written; the exit status says so.
//
// --sync-item-ms: the wait of the data-sync and profile-refresh threads
// before each contact they walk (default 0; the program waits 100 ms, so
// its data sync over the large company takes at least the number of
// contacts times 100 ms by design).
//
// Each run is a process of its own (this program again, with --child), so
// each run's peak memory is its own. Files go to DIR (default /dev/shm).
// Prints a small table: the time from the login request (the login packet
// sent) to the login-time sets stored (every load step set), its parts, and
// the peak resident memory with its rise over the resident memory just
// before the login button was pressed (median, min, max over the runs);
// then the phases through the main window: shown, second link signed in,
// the held-back lists written (all stored), the data sync done, with the
// resident memory rise at the main window and at the end; then, per
// login-time data set, when it arrived, when its load step was set, and
// what handling it alone costs (the same bodies posted straight to the
// receive-dispatch thread, one at a time, in a run of their own, after each
// run). With --perf one more run goes under `perf record`, switched on from
// the login button to all stored (the loader's lists written), and the
// functions with the most samples are listed; --perf-sync does the same
// from all stored to the data sync done.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/signin/signin_run.h"

// Acts in two roles picked by the arguments. As parent it starts this same executable twice per
// round, once as "run" and once as "replay", reads what each child prints as lines of a keyword
// and fields, and gathers them into RunResult and Replay. The printing functions work only on
// those collected vectors, where a time of -1 stands for something that was not seen and a run
// without its login or its load steps is left out of the figures. Profiling comes after the table
// and starts further children under perf. As child it hands over to RunSignIn or RunReplay.
extern char** environ;

namespace {

// The seed, the sync wait and the directory reach the children through ChildCommand; the other
// fields steer only the parent.
struct Options {
  int runs = 5;
  uint32_t seed = 1;
  std::string dir = "/dev/shm";
  bool perf = false;
  bool perfSync = false;
  bool quick = false;
  uint32_t syncItemMs = 0;
};

// The lines a command printed, and whether it ended with status 0.
bool Capture(const std::vector<std::string>& command, std::vector<std::string>* lines) {
  int ends[2];
  if (pipe(ends) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the order they were added: the write end must become the child's stdout
  // before the two original descriptors are closed. Stderr is left alone, so a child's error
  // messages still reach the terminal.
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, ends[0]);
  posix_spawn_file_actions_addclose(&actions, ends[1]);
  std::vector<char*> argv;
  // The pointers borrow from the strings in command, which outlive the spawn call. The cast is
  // there because posix_spawnp takes non-const char pointers; the closing null ends the list.
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  // The "p" form searches PATH for a name without a slash, which is how plain "perf" is found.
  // Passing environ hands on the variables Profile sets just before it calls.
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its own copy of the write end, or the read loop below would never see
  // end of file after the child exits.
  close(ends[1]);
  if (spawned != 0) {
    close(ends[0]);
    return false;
  }
  std::string text;
  char buffer[65536];
  // The pipe is drained to its end before waitpid. Waiting first could hang: a child that prints
  // more than the pipe holds blocks in its write and never exits.
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  std::istringstream in(text);
  // Lines are appended to what the caller already has, and they are delivered even if the child
  // failed, so a broken run can still be partly read.
  for (std::string line; std::getline(in, line);) lines->push_back(line);
  // A child killed by a signal counts as failed too, since WIFEXITED is then false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// readlink does not end the path with a null, so the string is built from the returned length. If
// the link cannot be read, the bare name is left for posix_spawnp to look up in PATH.
std::string Self() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string("bench_signin");
}

// "--child" and the mode must come first, because main looks for them at argv[1] and argv[2];
// after them come strict flag and value pairs. The folder name joins process id, mode and index,
// so with id 4242 the first run uses /dev/shm/tarnex-bench-signin-4242-run0 and its replay a
// folder ending in -replay0.
std::vector<std::string> ChildCommand(const Options& o, const char* mode, int index) {
  return {Self(), "--child", mode, "--seed", std::to_string(o.seed), "--sync-item-ms", std::to_string(o.syncItemMs),
          "--folder",
          o.dir + "/tarnex-bench-signin-" + std::to_string(getpid()) + "-" + mode + std::to_string(index)};
}

// ---- one run's findings ---------------------------------------------------------

struct RunResult {
  // Becomes true only through a "result ok" line, so a child that dies before printing it counts
  // as failed.
  bool ok = false;
  std::map<std::string, double> points;  // t <point> <ms>
  // One shape serves three kinds of line: messages arriving on the first link, on the second link,
  // and data sets handled during the sync.
  struct Arrival {
    int code;
    double bytes, ms;
  };
  // Kept in the order the child printed them; FirstArrival and ArrivalBefore depend on that order.
  std::vector<Arrival> arrivals;
  std::vector<Arrival> secondArrivals, handledSets;
  std::vector<double> syncRequests;
  std::map<int, double> steps;
  // The memory figures are divided by 1024 to be shown as MiB. A trimmed value of 0 means the
  // child reported none, and its row then skips this run.
  long baseline = 0, peak = 0, after = 0, heapBefore = 0, heapAfter = 0, peakShown = 0, afterShown = 0, trimmed = 0;
  double serverBytes = 0, dbBytes = 0;
  // Kept as text, because the values are only printed or compared with each other and with fixed
  // words.
  std::map<std::string, std::string> checks;
  std::vector<std::string> messages;
};

// The first word of a line decides how the rest is read. Lines with an unknown first word are
// skipped, so other output on stdout does no harm, and whatever the child never printed keeps its
// default.
RunResult ReadRun(const std::vector<std::string>& lines) {
  RunResult r;
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "t") {
      std::string point;
      double ms = 0;
      in >> point >> ms;
      if (r.points.count(point) == 0) r.points[point] = ms;  // the first of each
    } else if (kind == "arr") {
      RunResult::Arrival a{};
      in >> a.code >> a.bytes >> a.ms;
      r.arrivals.push_back(a);
    } else if (kind == "arr2" || kind == "set") {
      RunResult::Arrival a{};
      in >> a.code >> a.bytes >> a.ms;
      (kind == "arr2" ? r.secondArrivals : r.handledSets).push_back(a);
    } else if (kind == "sync") {
      double ms = 0;
      in >> ms;
      r.syncRequests.push_back(ms);
    } else if (kind == "trimmed") {
      in >> r.trimmed;
    } else if (kind == "memshown") {
      in >> r.peakShown >> r.afterShown;
    } else if (kind == "step") {
      int step = 0;
      double ms = 0;
      in >> step >> ms;
      // A repeated step overwrites the earlier time, so the last one counts, unlike the points
      // above, where the first is kept.
      r.steps[step] = ms;
    } else if (kind == "mem") {
      in >> r.baseline >> r.peak >> r.after;
    } else if (kind == "heap") {
      in >> r.heapBefore >> r.heapAfter;
    } else if (kind == "server") {
      in >> r.serverBytes;
    } else if (kind == "db") {
      in >> r.dbBytes;
    } else if (kind == "check") {
      std::string what, value;
      in >> what >> value;
      r.checks[what] = value;
    } else if (kind == "msg") {
      r.messages.push_back(line.substr(4));
    } else if (kind == "result") {
      std::string result;
      in >> result;
      r.ok = result == "ok";
    }
  }
  return r;
}

// Totals of one message code within one replay. Two messages of a code with 10 and 5 rows give a
// single entry with 15 rows.
struct Handled {
  double bytes = 0, ms = 0, kb = 0;
  int rows = 0, messages = 0;
};

struct Replay {
  bool ok = false;
  std::map<int, Handled> handled;  // per code, summed over its messages
  std::map<int, double> floorMs;   // per code: its rows by direct prepared inserts
  long baseline = 0, peak = 0;
};

// Codes can occur on several lines, so both the handled figures and the floor times are added up
// per code; the map creates a zeroed entry the first time a code appears.
Replay ReadReplay(const std::vector<std::string>& lines) {
  Replay replay;
  std::map<int, Handled>& handled = replay.handled;
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "h") {
      int code = 0, rows = 0;
      double bytes = 0, ms = 0, kb = 0;
      in >> code >> bytes >> rows >> ms >> kb;
      Handled& h = handled[code];
      h.bytes += bytes;
      h.rows += rows;
      h.ms += ms;
      h.kb += kb;
      ++h.messages;
    } else if (kind == "floor") {
      int code = 0, rows = 0;
      double ms = 0;
      in >> code >> rows >> ms;
      replay.floorMs[code] += ms;
    } else if (kind == "mem") {
      // The third figure of the line is read but not kept; a replay is judged by its baseline and
      // peak alone.
      long after = 0;
      in >> replay.baseline >> replay.peak >> after;
    } else if (kind == "result") {
      std::string result;
      in >> result;
      replay.ok = result == "ok";
    }
  }
  return replay;
}

// ---- the table ---------------------------------------------------------------------

struct Spread {
  double median = 0, min = 0, max = 0;
  // Tells "no values" apart from values that are really zero, so that PrintRow can show a dash.
  bool any = false;
};

// Takes the values by copy, because sorting must not disturb the caller's order.
Spread SpreadOf(std::vector<double> values) {
  Spread s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  s.any = true;
  s.min = values.front();
  s.max = values.back();
  const size_t mid = values.size() / 2;
  // An even count averages the two middle values: 10, 1, 3, 2 sorts to 1, 2, 3, 10, mid is 2, and
  // the median is (2 + 3) / 2 = 2.5.
  s.median = values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
  return s;
}

void PrintRow(const char* what, const std::vector<double>& values, const char* unit) {
  const Spread s = SpreadOf(values);
  if (!s.any) {
    std::printf("  %-44s %10s\n", what, "-");
    return;
  }
  std::printf("  %-44s %10.1f %10.1f %10.1f  %s\n", what, s.median, s.min, s.max, unit);
}

// The login answer sits in the table below like a data set, but the arrival spans leave it out by
// this code.
constexpr int kLoginCode = 6;
// Must equal the number of distinct steps in kDataSets, which are 0 to 13. AllStored compares
// against it, so if a step is added without raising this, no run would count as complete.
constexpr size_t kLoadSteps = 14;

// One row of the per-set table; the code links it to arrivals, replay figures and floor times, the
// step to the load step times.
struct DataSet {
  int code;
  int step;  // -1: no load step
  const char* name;
};

// In the order the server sends them after the login answer.
const DataSet kDataSets[] = {
    {kLoginCode, 0, "login answer"}, {2166, -1, "business level"},
    {2488, -1, "parameter limits"}, {2422, -1, "module rights"},
    {2423, -1, "module list"}, {2520, -1, "partner groups text"},
    {2522, -1, "partner companies text"}, {2524, -1, "partner contacts text"},
    {2091, 3, "friend groups"}, {2092, 4, "friends"},
    {2093, 1, "company friends"}, {2094, 2, "company friend groups"},
    {2095, 13, "partner contacts"}, {2096, 5, "departments"},
    {2097, 6, "colleagues"}, {2163, 7, "companies"},
    {2164, 8, "all departments text"}, {2165, 9, "all members text"},
    {2349, 10, "groups"}, {2350, 11, "group members"},
    {2432, 12, "recent contacts"},
};

// When the message that set a step arrived: the last one of its code before
// the step (a few codes come twice; the step follows the second).
double ArrivalBefore(const RunResult& r, int code, double stepMs) {
  // With arrivals of the code at 40 and 90 ms, a step at 95 yields 90, while a step at 60 yields
  // 40. The result is -1 if nothing arrived by then.
  double at = -1;
  for (const RunResult::Arrival& a : r.arrivals) {
    if (a.code == code && a.ms <= stepMs) at = a.ms;
  }
  return at;
}

// The first in printed order, or -1 if the code never arrived.
double FirstArrival(const RunResult& r, int code) {
  for (const RunResult::Arrival& a : r.arrivals) {
    if (a.code == code) return a.ms;
  }
  return -1;
}

// Takes the largest time rather than the last entry, so it does not depend on the order of the
// list; -1 if the code never arrived.
double LastArrival(const RunResult& r, int code) {
  double at = -1;
  for (const RunResult::Arrival& a : r.arrivals) {
    if (a.code == code) at = std::max(at, a.ms);
  }
  return at;
}

// The time of the latest step, but only if all 14 were set; otherwise -1, which callers use to
// drop the run. The map holds each step once, so its size counts distinct steps.
double AllStored(const RunResult& r) {
  double last = -1;
  for (const auto& [step, ms] : r.steps) last = std::max(last, ms);
  return r.steps.size() == kLoadSteps ? last : -1;
}

// The sign-in through the main window, phase by phase, in ms after the
// login request, and the resident memory on the way.
void PrintMainWindowPhases(const std::vector<RunResult>& runs) {
  // Each vector gets at most one value per accepted run, and PrintRow then shows the spread over
  // the runs. Some are filled only if the run reported the value, so their lengths can differ.
  std::vector<double> answer, sets_in, steps, shown, second_login, second_answer, lists, offline, sync_sent,
      sync_done, all_stored, rise_shown, rise_end, live_end, trimmed_end, sets, set_kib;
  auto point = [](const RunResult& r, const char* name) {
    const auto found = r.points.find(name);
    return found != r.points.end() ? found->second : -1.0;
  };
  for (const RunResult& r : runs) {
    const double sent = point(r, "login_sent");
    const double stored = AllStored(r);
    // A run without a login request or with a missing load step has no usable zero or end point,
    // so it adds nothing to any row.
    if (!r.ok || sent < 0 || stored < 0) continue;
    double last_set = -1;
    // Sets without a load step count here as well: the row is about when the data was in, not when
    // it was stored.
    for (const DataSet& d : kDataSets) {
      if (d.code != kLoginCode) last_set = std::max(last_set, LastArrival(r, d.code));
    }
    double last_contact_set = -1, offline_at = -1, kib = 0;
    int contact_sets = 0;
    for (const RunResult::Arrival& h : r.handledSets) {
      // This code is the offline answer, not contact data. Its time is kept apart and it stays out
      // of the set count and the body size.
      if (h.code == 2430) {
        offline_at = h.ms;
        continue;
      }
      last_contact_set = std::max(last_contact_set, h.ms);
      kib += h.bytes / 1024.0;
      ++contact_sets;
    }
    const double last_request = r.syncRequests.empty() ? -1 : r.syncRequests.back();
    // The sync is over when the latest of the three is. With the last set at 5200 ms, the last
    // request at 5100 and the offline answer at 300, done is 5200. Missing ones are -1 and lose to
    // any real time.
    const double done = std::max({last_contact_set, last_request, offline_at});
    answer.push_back(FirstArrival(r, kLoginCode) - sent);
    sets_in.push_back(last_set - sent);
    steps.push_back(stored - sent);
    shown.push_back(point(r, "main_shown") - sent);
    second_login.push_back(point(r, "second_login_sent") - sent);
    if (!r.secondArrivals.empty()) second_answer.push_back(r.secondArrivals.front().ms - sent);
    lists.push_back(point(r, "lists_written") - sent);
    // Everything is stored once both the load steps and the loader's lists are through. With steps
    // complete at 180, lists at 240 and the login request at 20, this gives 220 ms.
    all_stored.push_back(std::max(stored, point(r, "lists_written")) - sent);
    if (offline_at >= 0) offline.push_back(offline_at - sent);
    if (last_request >= 0) sync_sent.push_back(last_request - sent);
    sync_done.push_back(done - sent);
    sets.push_back(contact_sets);
    set_kib.push_back(kib);
    rise_shown.push_back((r.peakShown - r.baseline) / 1024.0);
    rise_end.push_back((r.peak - r.baseline) / 1024.0);
    live_end.push_back((r.heapAfter - r.heapBefore) / 1024.0);
    if (r.trimmed > 0) trimmed_end.push_back((r.trimmed - r.baseline) / 1024.0);
  }
  std::printf("\n  through the main window (ms after the login request)     %10s %10s %10s\n", "median", "min", "max");
  PrintRow("login answer arrived", answer, "ms");
  PrintRow("last login-time data set arrived", sets_in, "ms");
  PrintRow("every load step set (login-time sets stored)", steps, "ms");
  PrintRow("main window shown", shown, "ms");
  PrintRow("second link: login sent", second_login, "ms");
  PrintRow("second link: first answer arrived", second_answer, "ms");
  PrintRow("held-back lists written (loader, 2517 sent)", lists, "ms");
  PrintRow("ALL STORED (load steps and held-back lists)", all_stored, "ms");
  PrintRow("offline answer handled", offline, "ms");
  PrintRow("last contact data request (2098) sent", sync_sent, "ms");
  PrintRow("DATA SYNC DONE (last contact data set written)", sync_done, "ms");
  PrintRow("  contact data sets written", sets, "");
  PrintRow("  their bodies", set_kib, "KiB");
  PrintRow("resident memory rise: at the main window", rise_shown, "MiB");
  PrintRow("resident memory rise: at the data sync done", rise_end, "MiB");
  PrintRow("  of it: heap in use (over before)", live_end, "MiB");
  PrintRow("  resident rise once the heap gave back its free memory", trimmed_end, "MiB");
}

// The held-back lists: stored by the main window's loader, not before the
// load steps.
bool HeldBack(int code) { return code == 2096 || code == 2097; }

// Each goal against its floor (the same rows by direct prepared inserts, one
// transaction per set, in the replays of the same run).
void PrintFloors(const std::vector<RunResult>& runs, const std::vector<Replay>& replays) {
  // Two floors are kept because the goals cover different work: one leaves out the held-back
  // lists, the other includes them.
  std::vector<double> sets_floor, all_floor, members_floor, members_alone, alone;
  for (const Replay& r : replays) {
    if (!r.ok || r.floorMs.empty()) continue;
    double sets = 0, all = 0, handled = 0;
    for (const auto& [code, ms] : r.floorMs) {
      // With 5 ms for 2096, 30 ms for 2097 and 100 ms for the other codes together, all becomes
      // 135 and sets 100.
      all += ms;
      if (!HeldBack(code)) sets += ms;
    }
    for (const auto& [code, h] : r.handled) handled += h.ms;
    sets_floor.push_back(sets);
    all_floor.push_back(all);
    alone.push_back(handled);
    // Both values are added or neither, so the two medians compared later come from the same
    // replays.
    if (r.floorMs.count(2350) != 0 && r.handled.count(2350) != 0) {
      members_floor.push_back(r.floorMs.at(2350));
      members_alone.push_back(r.handled.at(2350).ms);
    }
  }
  std::vector<double> stored, shown, everything;
  for (const RunResult& r : runs) {
    const auto sent = r.points.find("login_sent");
    if (!r.ok || sent == r.points.end() || AllStored(r) < 0) continue;
    stored.push_back(AllStored(r) - sent->second);
    // Taken as it stands, because its row measures from the login button. The two rows counted
    // from the login request subtract login_sent instead.
    if (r.points.count("main_shown") != 0) shown.push_back(r.points.at("main_shown"));
    if (r.points.count("lists_written") != 0) {
      everything.push_back(std::max(AllStored(r), r.points.at("lists_written")) - sent->second);
    }
  }
  // Without a floor there is nothing to divide by, so the comparison is replaced by a note.
  if (sets_floor.empty()) {
    std::printf("\n  no floor: the replays wrote no direct inserts\n");
    return;
  }
  const double sets = SpreadOf(sets_floor).median, all = SpreadOf(all_floor).median;
  std::printf("\n  against the floor: the same rows by direct prepared inserts, one transaction per set (medians)\n");
  std::printf("  %-52s %9s %9s %7s %9s\n", "", "measured", "floor", "ratio", "goal");
  // The ratio is the measured median over the floor: 180 ms against 90 ms prints 2.00, and a zero
  // floor prints 0.00 instead of dividing. The goal is text for the reader and is not compared
  // with anything. A row without values is left out.
  auto row = [](const char* what, const std::vector<double>& values, double floor, const char* goal) {
    if (values.empty()) return;
    const double measured = SpreadOf(values).median;
    std::printf("  %-52s %9.1f %9.1f %7.2f %9s\n", what, measured, floor, floor > 0 ? measured / floor : 0.0, goal);
  };
  row("login request -> login-time sets stored (ms)", stored, sets, "250");
  row("login button -> main window shown (ms)", shown, sets, "300");
  row("ALL STORED, held-back lists included (ms)", everything, all, "500");
  row("group members (2350) handled alone (ms)", members_alone, SpreadOf(members_floor).median, "60");
  row("every data set handled alone (ms)", alone, all, "-");
}

void PrintTable(const Options& o, const std::vector<RunResult>& runs, const std::vector<Replay>& replays) {
  std::vector<double> request_to_stored, press_to_lookup, lookup_to_request, request_to_answer, answer_to_first,
      first_to_last, last_to_stored, press_to_main, peak, rise, baseline, after, db, alone_rise, heap_rise;
  for (const Replay& r : replays) {
    // Comes from the replays, so it does not depend on whether the matching run signed in.
    if (r.ok) alone_rise.push_back((r.peak - r.baseline) / 1024.0);
  }
  for (const RunResult& r : runs) {
    const double stored = AllStored(r);
    if (!r.ok || stored < 0 || r.points.count("login_sent") == 0) continue;
    const double sent = r.points.at("login_sent");
    const double answer = FirstArrival(r, kLoginCode);
    double first = -1, last = -1;
    for (const RunResult::Arrival& a : r.arrivals) {
      if (a.code == kLoginCode) continue;
      // Only codes from the table may open or close the arrival span; another message, arriving
      // late, would otherwise stretch it.
      const bool of_sets = std::any_of(std::begin(kDataSets), std::end(kDataSets),
                                       [&](const DataSet& d) { return d.code == a.code; });
      if (!of_sets) continue;
      if (first < 0) first = a.ms;
      last = std::max(last, a.ms);
    }
    // This total splits into the four parts pushed below. With the request at 20, the answer at
    // 30, the first set at 32, the last at 80 and all stored at 150, the parts are 10, 2, 48 and
    // 70, which make 130. That holds for each run; the printed medians need not add up.
    request_to_stored.push_back(stored - sent);
    if (r.points.count("lookup_sent") != 0) {
      // Needs no subtraction, as the row measures from the login button, where these times start.
      press_to_lookup.push_back(r.points.at("lookup_sent"));
      lookup_to_request.push_back(sent - r.points.at("lookup_sent"));
    }
    request_to_answer.push_back(answer - sent);
    answer_to_first.push_back(first - answer);
    first_to_last.push_back(last - first);
    last_to_stored.push_back(stored - last);
    if (r.points.count("main_shown") != 0) press_to_main.push_back(r.points.at("main_shown"));
    peak.push_back(r.peak / 1024.0);
    rise.push_back((r.peak - r.baseline) / 1024.0);
    baseline.push_back(r.baseline / 1024.0);
    after.push_back(r.after / 1024.0);
    heap_rise.push_back((r.heapAfter - r.heapBefore) / 1024.0);
    db.push_back(r.dbBytes / 1048576.0);
  }
  // The first run speaks for all in the heading. It exists because main never lets the number of
  // runs fall below one; a count it did not report is shown as a question mark.
  const RunResult& any = runs.front();
  std::printf("Sign-in of a large company over loopback (seed %u; %zu of %d runs signed in; files in %s)\n",
              o.seed, request_to_stored.size(), o.runs, o.dir.c_str());
  std::printf("  loaded: %s colleagues, %s departments, %s groups with %s members; server bodies %.1f MiB\n",
              any.checks.count("colleagues") ? any.checks.at("colleagues").c_str() : "?",
              any.checks.count("departments") ? any.checks.at("departments").c_str() : "?",
              any.checks.count("groups") ? any.checks.at("groups").c_str() : "?",
              any.checks.count("group_members") ? any.checks.at("group_members").c_str() : "?",
              any.serverBytes / 1048576.0);
  std::printf("  %-44s %10s %10s %10s\n", "", "median", "min", "max");
  PrintRow("login request -> login-time sets stored", request_to_stored, "ms");
  PrintRow("  login request -> login answer arrived", request_to_answer, "ms");
  PrintRow("  login answer -> first data set arrived", answer_to_first, "ms");
  PrintRow("  first -> last data set arrived", first_to_last, "ms");
  PrintRow("  last data set arrived -> sets stored", last_to_stored, "ms");
  PrintRow("login button -> lookup request", press_to_lookup, "ms");
  PrintRow("lookup request -> login request", lookup_to_request, "ms");
  PrintRow("login button -> main window shown", press_to_main, "ms");
  PrintRow("peak resident memory", peak, "MiB");
  PrintRow("  rise over the resident memory before", rise, "MiB");
  PrintRow("  rise with the data sets handled alone", alone_rise, "MiB");
  PrintRow("resident memory before the sign-in", baseline, "MiB");
  PrintRow("resident memory after the sign-in", after, "MiB");
  PrintRow("  heap in use after, over before", heap_rise, "MiB");
  PrintRow("tnkPerson.db", db, "MiB");
  PrintMainWindowPhases(runs);

  std::printf("\n  per data set (ms after the login request; handled alone: no link, one message at a time;"
              " medians)\n");
  std::printf("  %-5s %-24s %9s %7s %9s %9s %9s %9s %9s %9s\n", "code", "data set", "KiB", "rows", "arrived",
              "step set", "waited+", "handled", "RSS+KiB", "floor");
  // Adds up the medians of the single codes. It can differ from the row in PrintFloors, which
  // takes the median of each replay's own total.
  double handled_total = 0;
  for (const DataSet& d : kDataSets) {
    std::vector<double> arrived, set, span;
    double kib = 0;
    for (const RunResult& r : runs) {
      if (!r.ok || r.points.count("login_sent") == 0) continue;
      const double sent = r.points.at("login_sent");
      double bytes = 0;
      for (const RunResult::Arrival& a : r.arrivals) bytes += a.code == d.code ? a.bytes : 0;
      // Bytes are summed over all messages of the code. The figure shown is that of the last
      // accepted run, not a median.
      kib = bytes / 1024.0;
      if (d.step >= 0 && r.steps.count(d.step) != 0) {
        const double step = r.steps.at(d.step);
        // The wait is measured from the message that set the step. With the login request at 20,
        // that message at 90 and the step at 95, the cells read 70 arrived, 75 set and 5 waited.
        const double at = ArrivalBefore(r, d.code, step);
        set.push_back(step - sent);
        if (at >= 0) {
          arrived.push_back(at - sent);
          span.push_back(step - at);
        }
      } else {
        // Reached by sets without a load step and by runs where the step was never reported; they
        // show only an arrival.
        const double at = LastArrival(r, d.code);
        if (at >= 0) arrived.push_back(at - sent);
      }
    }
    // Gives the median as a table cell, or a dash if no run supplied a value.
    auto text = [](const std::vector<double>& v) {
      char cell[32];
      if (v.empty()) return std::string("-");
      std::snprintf(cell, sizeof cell, "%.1f", SpreadOf(v).median);
      return std::string(cell);
    };
    std::vector<double> alone_ms, alone_kb, floor_ms;
    int row_count = -1;
    for (const Replay& r : replays) {
      // Read before the check for handled messages, so a floor still shows for a code that has no
      // handled line.
      if (r.ok && r.floorMs.count(d.code) != 0) floor_ms.push_back(r.floorMs.at(d.code));
      const auto found = r.handled.find(d.code);
      if (!r.ok || found == r.handled.end()) continue;
      alone_ms.push_back(found->second.ms);
      alone_kb.push_back(found->second.kb);
      row_count = found->second.rows;
      // Sets whose size no run supplied take it from the replay, which handles the same bodies.
      if (kib == 0) kib = found->second.bytes / 1024.0;
    }
    char handled[32] = "-", rows[32] = "-", rss[32] = "-";
    if (!alone_ms.empty()) {
      const double ms = SpreadOf(alone_ms).median;
      std::snprintf(handled, sizeof handled, "%.1f", ms);
      std::snprintf(rows, sizeof rows, "%d", row_count);
      std::snprintf(rss, sizeof rss, "%.0f", SpreadOf(alone_kb).median);
      handled_total += ms;
    }
    std::printf("  %-5d %-24s %9.1f %7s %9s %9s %9s %9s %9s %9s\n", d.code, d.name, kib, rows, text(arrived).c_str(),
                text(set).c_str(), text(span).c_str(), handled, rss, text(floor_ms).c_str());
  }
  std::printf("  %-5s %-24s %9s %7s %9s %9s %9s %9.1f\n", "", "all handled alone", "", "", "", "", "",
              handled_total);
  std::printf("  (waited+: from the arrival of the message that set the step to the step; it includes the\n"
              "   handling of the messages queued before it on the receive-dispatch thread)\n");
  PrintFloors(runs, replays);
  // Covers failed runs too, since a message box may be what tells why the sign-in did not finish.
  for (const RunResult& r : runs) {
    for (const std::string& message : r.messages) std::printf("  message box: %s\n", message.c_str());
  }
}

// ---- perf ----------------------------------------------------------------------------

// A line of `perf report --sort dso,symbol`: share(s), dso, symbol.
struct ProfileLine {
  // With --children perf prints two percentages, inclusive first and then the function's own;
  // without it there is one.
  std::vector<std::string> shares;
  std::string dso, symbol;
};

// Turns "12.3% 4.5% bench_signin [.] Foo::Bar(int) - -" into two shares, the dso bench_signin and
// the symbol Foo::Bar(int), once the trailing dashes are stripped. It appends to out, so the
// caller must pass an empty one.
bool ParseProfileLine(const std::string& line, ProfileLine* out) {
  std::istringstream in(line);
  std::string word;
  std::vector<std::string> words;
  while (in >> word) words.push_back(word);
  while (!words.empty() && words.back() == "-") words.pop_back();
  size_t i = 0;
  while (i < words.size() && !words[i].empty() && words[i].back() == '%') out->shares.push_back(words[i++]);
  // At least two more words must follow the percentages, one for the dso and one for the symbol;
  // this also keeps the accesses below in range.
  if (out->shares.empty() || i + 1 >= words.size()) return false;
  out->dso = words[i++];
  if (words[i] == "[.]" || words[i] == "[k]") ++i;
  // Function names can contain spaces, so the remaining words are joined again with single blanks.
  for (; i < words.size(); ++i) out->symbol += (out->symbol.empty() ? "" : " ") + words[i];
  return !out->symbol.empty();
}

// Functions of the client, the server, the transport and the stores (not
// the C library, the kernel, thread entries or the benchmark itself).
bool IsProjectFunction(const ProfileLine& line) {
  // Matched anywhere in the name, so that a version suffix such as in libc.so.6 makes no
  // difference.
  for (const char* dso : {"libc.so", "libstdc++", "[kernel", "libm.so"}) {
    if (line.dso.find(dso) != std::string::npos) return false;
  }
  for (const char* prefix : {"std::", "0x", "clone3", "start_thread", "_start", "main", "__libc", "signin_bench::"}) {
    // rfind from position 0 can match only at the start, which makes this a prefix test; the list
    // below matches anywhere in the symbol.
    if (line.symbol.rfind(prefix, 0) == 0) return false;
  }
  for (const char* part : {"ThreadEntry", "ThreadProc", "Routes()", "_M_run", "_M_invoke", "(inlined)"}) {
    if (line.symbol.find(part) != std::string::npos) return false;
  }
  return true;
}

// The limit is a percentage as text, and children chooses between time including callees and a
// function's own time. The exit status of perf is not looked at: a failed report simply gives few
// or no lines. The order is the one perf printed.
std::vector<ProfileLine> Report(const std::string& data, bool children, const char* limit) {
  std::vector<std::string> lines;
  Capture({"perf", "report", "-i", data, "--stdio", "-q", children ? "--children" : "--no-children", "--sort",
           "dso,symbol", "-g", "none", "--percent-limit", limit},
          &lines);
  std::vector<ProfileLine> out;
  for (const std::string& line : lines) {
    ProfileLine parsed;
    if (!line.empty() && line[0] != '#' && ParseProfileLine(line, &parsed)) out.push_back(parsed);
  }
  return out;
}

void PrintProfileLine(const ProfileLine& line) {
  std::string symbol = line.symbol;
  // Cuts to 87 characters plus three dots, so a long symbol takes 90 columns at most.
  if (symbol.size() > 90) symbol = symbol.substr(0, 87) + "...";
  // The front share exists because ParseProfileLine refuses lines without one. In the inclusive
  // list it is the share with callees.
  std::printf("  %7s  %-22s %s\n", line.shares.front().c_str(), line.dso.c_str(), symbol.c_str());
}

// The fifos must exist before perf starts, since it opens them by path, and the environment must
// be set before the spawn, since perf passes it on to the child. Both are cleared away afterwards,
// so a second profile starts fresh.
void Profile(const Options& o, const char* phase) {
  const std::string base = o.dir + "/tarnex-bench-signin-" + std::to_string(getpid());
  const std::string data = base + ".perf", control = base + ".ctl", ack = base + ".ack";
  // If the second fifo fails the first already exists, hence the removal of the control fifo
  // before returning.
  if (mkfifo(control.c_str(), 0600) != 0 || mkfifo(ack.c_str(), 0600) != 0) {
    std::printf("\n  no profile: cannot make the control fifos in %s\n", o.dir.c_str());
    std::remove(control.c_str());
    return;
  }
  // "-D -1" starts perf with its events switched off; they count only once an enable command comes
  // through the control fifo. Everything after "--" is the program to run.
  std::vector<std::string> record = {"perf", "record", "-q", "-F", "2000", "--call-graph", "dwarf,16384", "-D", "-1",
                                     "--control=fifo:" + control + "," + ack, "-o", data, "--"};
  // The index 99 only gives this extra run a folder name of its own.
  for (const std::string& word : ChildCommand(o, "run", 99)) record.push_back(word);
  setenv("TARNEX_BENCH_PERF_FIFOS", (control + "," + ack).c_str(), 1);
  setenv("TARNEX_BENCH_PERF_PHASE", phase, 1);
  std::vector<std::string> ignored;
  const bool recorded = Capture(record, &ignored);
  unsetenv("TARNEX_BENCH_PERF_FIFOS");
  unsetenv("TARNEX_BENCH_PERF_PHASE");
  std::remove(control.c_str());
  std::remove(ack.c_str());
  if (!recorded) {
    std::printf("\n  no profile: perf record failed (is perf installed? Debian: linux-perf)\n");
    std::remove(data.c_str());
    return;
  }
  const std::vector<ProfileLine> self = Report(data, false, "1");
  const std::vector<ProfileLine> inclusive = Report(data, true, "1.5");
  // The recording can go only now, because both reports read it.
  std::remove(data.c_str());
  if (std::strcmp(phase, "sync") == 0) {
    std::printf("\n  perf record of one more run, from all stored (the loader's lists written) to the data sync\n"
                "  done (the whole process: client and server threads). Samples in the function itself:\n");
  } else {
    std::printf("\n  perf record of one more run, from the login button to all stored (the loader's lists\n"
                "  written; the whole process: client and server threads). Samples in the function itself:\n");
  }
  for (size_t i = 0; i < self.size() && i < 10; ++i) PrintProfileLine(self[i]);
  std::printf("  Samples in the function and what it calls (the project's functions):\n");
  int shown = 0;
  // The limit of 20 counts printed lines, so functions filtered out do not use up places.
  for (const ProfileLine& line : inclusive) {
    if (!IsProjectFunction(line)) continue;
    PrintProfileLine(line);
    if (++shown == 20) break;
  }
}

// The smoke run's verdict: the sign-in and the replay finished, and what
// was loaded is what was stored.
int QuickCheck(const std::vector<RunResult>& runs, const std::vector<Replay>& replays) {
  // No runs or no replays must not pass as success, which the loops alone would allow.
  bool ok = !runs.empty() && !replays.empty();
  for (const RunResult& r : runs) {
    auto check = [&r](const char* what) {
      const auto found = r.checks.find(what);
      return found != r.checks.end() ? found->second : std::string("?");
    };
    ok = ok && r.ok && check("sync_done") == "yes" && check("colleagues") == "20000" &&
         check("stored_groups") == check("groups") && check("stored_group_members") == check("group_members");
  }
  // The floor for code 2350, the group members, shows that the replay really made its direct
  // inserts.
  for (const Replay& r : replays) ok = ok && r.ok && r.floorMs.count(2350) != 0;
  std::printf("quick run: %s\n", ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}

// Goes to stderr, apart from the table, and gives status 2, so a wrong command line differs from a
// failed measurement, which gives 1.
int Usage() {
  std::fprintf(stderr, "usage: bench_signin [--runs N] [--seed S] [--sync-item-ms MS] [--dir DIR] [--perf] [--perf-sync] [--quick]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Tested before the normal options, which do not know "--child" and would answer with the usage
  // text.
  if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
    signin_bench::ChildOptions child;
    // Walks in steps of two, matching the flag and value pairs ChildCommand builds; flags it does
    // not know are skipped.
    for (int i = 3; i + 1 < argc; i += 2) {
      if (std::strcmp(argv[i], "--seed") == 0) {
        child.seed = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
      }
      if (std::strcmp(argv[i], "--folder") == 0) child.folder = argv[i + 1];
      if (std::strcmp(argv[i], "--sync-item-ms") == 0) {
        child.syncItemMs = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
      }
    }
    // The folder has no default here, so a child started by hand without one is refused.
    if (child.folder.empty()) return Usage();
    if (std::strcmp(argv[2], "run") == 0) return signin_bench::RunSignIn(child);
    if (std::strcmp(argv[2], "replay") == 0) return signin_bench::RunReplay(child);
    return Usage();
  }
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--perf") {
      o.perf = true;
    } else if (arg == "--perf-sync") {
      o.perfSync = true;
    } else if (arg == "--quick") {
      o.quick = true;
      // Applies at its place in the line: "--quick --runs 3" makes three runs, "--runs 3 --quick"
      // only one.
      o.runs = 1;
    } else if (i + 1 < argc && arg == "--runs") {
      // Text that is not a number, zero and negative counts all become 1, which PrintTable needs
      // for its heading. A flag at the very end without a value falls through to the usage text.
      o.runs = std::max(1, std::atoi(argv[++i]));
    } else if (i + 1 < argc && arg == "--seed") {
      o.seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (i + 1 < argc && arg == "--sync-item-ms") {
      o.syncItemMs = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (i + 1 < argc && arg == "--dir") {
      o.dir = argv[++i];
    } else {
      return Usage();
    }
  }
  std::vector<RunResult> runs;
  std::vector<Replay> replays;
  bool ok = true;
  for (int i = 0; i < o.runs; ++i) {
    std::vector<std::string> lines;
    const bool exited = Capture(ChildCommand(o, "run", i), &lines);
    // Parsed even after a failure, so its message boxes and the count of signed-in runs still show
    // in the table.
    runs.push_back(ReadRun(lines));
    if (!exited || !runs.back().ok) {
      std::fprintf(stderr, "bench_signin: run %d did not sign in\n", i + 1);
      ok = false;
    }
    // Capture appends, so without this the replay's parser would also read the lines of the run.
    lines.clear();
    Capture(ChildCommand(o, "replay", i), &lines);
    replays.push_back(ReadReplay(lines));
    if (!replays.back().ok) {
      std::fprintf(stderr, "bench_signin: replay %d did not load every data set\n", i + 1);
      ok = false;
    }
  }
  PrintTable(o, runs, replays);
  if (o.perf) Profile(o, "signin");
  if (o.perfSync) Profile(o, "sync");
  // One failed run or replay is enough for status 1, though the table and the profiles have been
  // printed by then. A profile that could not be made does not change the status.
  if (!ok) return 1;
  return o.quick ? QuickCheck(runs, replays) : 0;
}
