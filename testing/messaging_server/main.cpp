// test_server: the test messaging server as a program, for runs across
// processes, until it is told to stop (SIGINT, SIGTERM).
//
//   test_server [--ip 127.0.0.1] [--port 0] [--company FILE
//               [--delay CODE=MS]... [--silent CODE]... [--omit-set CODE]...]
//   test_server [--ip 127.0.0.1] [--port 0] --no-update
//
// With a company data file it serves that company (ServeCompany: lookup,
// login, login-time data, requests); the lookup names this server itself as
// login and second server. --delay holds back the answer to a request code,
// or an answer packet of that code and those after it; --silent leaves a
// request code unanswered; --omit-set leaves a login-time set out. Without a
// company it answers every packet with the packet itself (echo). With
// --no-update it answers only the client's update question (2424), with
// "no update": the client's start-up goes on to its login.
//
// It prints "listening <ip>:<port>" once the port is bound and the company
// is loaded.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "protocol/command_codes.h"
#include "protocol/reply_table.h"
#include "testing/company_data/company_data.h"
#include "testing/messaging_server/company_responder.h"
#include "testing/messaging_server/messaging_server.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: test_server [--ip ADDRESS] [--port PORT] [--company FILE [--delay CODE=MS]... "
               "[--silent CODE]... [--omit-set CODE]...]\n"
               "       test_server [--ip ADDRESS] [--port PORT] --no-update\n");
}

// The answer to the update question that says "no update": two records, the
// decision "2" (neither update nor ask), then the server's own address.
std::string NoUpdateAnswer(const std::string& ip) {
  const std::string sep = kFieldSeparator;
  const std::string end = kRecordEnd;
  return "nCount=2|Ret1=0" + sep + "2" + sep + end + "Ret2=0" + sep + "0" + sep + "0" + sep + end +
         kRowSeparator + "Ret1=" + ip + sep + "0" + sep + end;
}

}  // namespace

int main(int argc, char** argv) {
  std::string ip = "127.0.0.1";
  int port = 0;
  std::string company;
  bool noUpdate = false;
  msgserver::CompanyOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    uint16_t code = 0;
    DWORD ms = 0;
    if (arg == "--company" && i + 1 < argc) {
      company = argv[++i];
    } else if (arg == "--no-update") {
      noUpdate = true;
    } else if (arg == "--delay" && i + 1 < argc && msgserver::ParseCodeOption(argv[i + 1], true, &code, &ms)) {
      options.delayMs[code] = ms;
      ++i;
    } else if (arg == "--silent" && i + 1 < argc && msgserver::ParseCodeOption(argv[i + 1], false, &code, &ms)) {
      options.silent.insert(code);
      ++i;
    } else if (arg == "--omit-set" && i + 1 < argc &&
               msgserver::ParseCodeOption(argv[i + 1], false, &code, &ms)) {
      options.omitSets.insert(code);
      ++i;
    } else if (arg == "--ip" && i + 1 < argc) {
      ip = argv[++i];
    } else if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      if (end == nullptr || *end != '\0' || value < 0 || value > 65535) {
        Usage();
        return 2;
      }
      port = static_cast<int>(value);
    } else {
      Usage();
      return 2;
    }
  }

  // Wait for the stop signals on this thread only: block them first, so that
  // the transport's threads inherit the mask.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  auto data = std::make_shared<companydata::CompanyData>();
  if (!company.empty()) {
    std::string error;
    if (!companydata::ReadCompanyFile(company, data.get(), &error)) {
      std::fprintf(stderr, "test_server: %s\n", error.c_str());
      return 1;
    }
  } else if (!options.delayMs.empty() || !options.silent.empty() || !options.omitSets.empty()) {
    Usage();
    return 2;
  }
  if (noUpdate && !company.empty()) {
    Usage();
    return 2;
  }

  msgserver::MessagingServer server;
  if (noUpdate) {
    server.Script().Answer(protocol::MSG_USER_CHECKUPDATE,
                           {msgserver::Reply(protocol::MSG_USER_CHECKUPDATE, NoUpdateAnswer(ip))});
  } else if (company.empty()) {
    server.Script().SetDefault(msgserver::EchoResponder());
  }
  // The lookup answer names this server. A given port is known before the
  // start, so the answers are in place before anyone can connect; an
  // ephemeral one is learnt from the line printed below, which comes after
  // the answers are in place.
  options.loginIp = ip == "0.0.0.0" ? "127.0.0.1" : ip;
  options.loginPort = static_cast<uint16_t>(port);
  if (!company.empty() && port != 0) msgserver::ServeCompany(server.Script(), data, options);
  if (!server.Start(ip.c_str(), port)) {
    std::fprintf(stderr, "test_server: cannot serve on %s:%d\n", ip.c_str(), port);
    return 1;
  }
  if (!company.empty() && port == 0) {
    options.loginPort = server.Port();
    msgserver::ServeCompany(server.Script(), data, options);
  }
  std::printf("listening %s:%u\n", ip.c_str(), static_cast<unsigned>(server.Port()));
  std::fflush(stdout);

  int signal_number = 0;
  sigwait(&stop, &signal_number);
  server.Stop();
  return 0;
}
