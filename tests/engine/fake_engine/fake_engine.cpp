// A scripted UCI engine for the engine tests. Its behaviour comes from the
// file name it was started under (tests start it through symbolic links):
//   good          answers like a well-behaved engine
//   no_uciok      never answers "uci"
//   crash_on_go   prints one info line on "go", then aborts
//   crlf          ends lines with CR LF, prints an empty line, and on "go"
//                 writes its best move without a final newline and exits
//   latin1        its name is Latin-1 ("Caf\xE9 Engine"), not UTF-8
//   ignore_quit   does not end on "quit" or on end of input
//   exit_at_once  exits before reading anything
//   close_stdout  closes its output on "uci" and runs on without it
// Any behaviour answers "long" with one line of 20005 bytes.
// Every line received is appended to "<start name>.log" as it arrives, so
// tests can compare exact command sequences.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

std::string g_mode;
std::ofstream g_log;
int g_multipv = 1;
bool g_searching = false;

void out(const std::string& line) {
  if (g_mode == "crlf") {
    std::cout << line << "\r\n";
  } else {
    std::cout << line << '\n';
  }
  std::cout.flush();
}

// Fixed lines for the start position: line k is the k-th entry.
const char* kPvs[] = {"e2e4 e7e5 g1f3", "d2d4 d7d5", "g1f3 g8f6", "c2c4 e7e5", "e2e3 e7e6"};

void print_infos(int depth) {
  for (int k = 1; k <= g_multipv && k <= 5; ++k) {
    out("info depth " + std::to_string(depth) + " multipv " + std::to_string(k) + " score cp " +
        std::to_string(40 - 10 * k) + " nodes 100 pv " + kPvs[k - 1]);
  }
}

void sleep_forever() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace

int main(int, char** argv) {
  std::string start_name = argv[0];
  auto slash = start_name.rfind('/');
  g_mode = slash == std::string::npos ? start_name : start_name.substr(slash + 1);
  if (g_mode == "exit_at_once") return 0;
  g_log.open(start_name + ".log", std::ios::app);

  std::string line;
  while (std::getline(std::cin, line)) {
    g_log << line << '\n';
    g_log.flush();
    if (line == "uci") {
      if (g_mode == "no_uciok") continue;
      if (g_mode == "close_stdout") {
        std::fclose(stdout);
        ::close(1);
        sleep_forever();
      }
      if (g_mode == "latin1") {
        std::cout << "id name Caf\xE9 Engine\n";
      } else if (g_mode == "crlf") {
        out("id name CRLF Engine");
        out("");
      } else {
        out("id name Fake Engine");
      }
      out("id author Morvex tests");
      out("option name MultiPV type spin default 1 min 1 max 5");
      out("uciok");
    } else if (line == "isready") {
      out("readyok");
    } else if (line.starts_with("setoption name MultiPV value ")) {
      g_multipv = std::atoi(line.c_str() + 29);
    } else if (line.starts_with("go")) {
      if (g_mode == "crash_on_go") {
        print_infos(1);
        std::abort();
      }
      if (g_mode == "crlf") {
        out("info depth 1 score cp 7 pv e2e4");
        std::cout << "bestmove e2e4";
        std::cout.flush();
        return 0;
      }
      print_infos(1);
      if (line.starts_with("go depth")) {
        print_infos(2);
        out("bestmove e2e4 ponder e7e5");
      } else {
        g_searching = true;
      }
    } else if (line == "stop") {
      if (g_searching) out("bestmove e2e4");
      g_searching = false;
    } else if (line == "long") {
      out("long " + std::string(20000, 'x'));  // longer than any read buffer
    } else if (line == "quit") {
      if (g_mode == "ignore_quit") continue;
      return 0;
    }
  }
  if (g_mode == "ignore_quit") sleep_forever();
  return 0;
}
