// The process side of bench/made_up_names.sh: sign-ins against the built server over loopback
// sockets, each from an address of its own where it says so.
//
//   --run PORT USER PASSWORD [ROUNDS]
//       alone: USER's right sign-in, a wrong password of USER and a made-up name, each a few
//       times (the wrong ones from addresses of their own, so no throttle holds them); then for
//       ROUNDS rounds (default 9) 120 made-up names sent at once from 120 addresses and USER's
//       right sign-in right behind them. Prints the medians (and the slowest beside the names)
//       of USER's sign-in, and of the made-up names' answers, in seconds.
#include "app/server/server_child.h"
#include "support/median.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace vx::server::testing;
using Clock = std::chrono::steady_clock;

constexpr int kNames = 120;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

int send_sign_in(int port, const std::string& user, const std::string& password, const std::string& from) {
  return send_request(port, "POST", "/login", "", "application/x-www-form-urlencoded",
                      form_text({{"user_code", user}, {"password", password}}), 300, from);
}

// One sign-in: its status and how long its answer took.
std::pair<int, double> timed_sign_in(int port, const std::string& user, const std::string& password, const std::string& from) {
  const auto t0 = Clock::now();
  const int status = read_reply(send_sign_in(port, user, password, from)).status;
  return {status, seconds_since(t0)};
}

std::string load_averages() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

bool expect(int got, int wanted, const char* what) {
  if (got == wanted) return true;
  std::fprintf(stderr, "made_up_names: %s answered %d, not %d\n", what, got, wanted);
  return false;
}

int run(int port, const std::string& user, const std::string& password, int rounds) {
  // The check every made-up name costs is made once, at the first.
  if (!expect(timed_sign_in(port, "made-up-warm", "guess", "127.0.9.1").first, 200, "a made-up name")) return 1;
  std::vector<double> right, wrong, made_up;
  for (int i = 0; i < 9; ++i) {
    const auto [r, r_s] = timed_sign_in(port, user, password, "127.0.2.1");
    const auto [w, w_s] = timed_sign_in(port, user, "wrong-" + std::to_string(i), "127.0.3." + std::to_string(i + 1));
    const auto [m, m_s] = timed_sign_in(port, "made-up-alone-" + std::to_string(i), "guess", "127.0.4." + std::to_string(i + 1));
    if (!expect(r, 302, "the right password") || !expect(w, 200, "a wrong password") || !expect(m, 200, "a made-up name")) return 1;
    right.push_back(r_s);
    wrong.push_back(w_s);
    made_up.push_back(m_s);
  }
  std::printf("alone: right sign-in median %.3f s, wrong password %.3f s, made-up name %.3f s (load %s)\n",
              vx::bench::median(right), vx::bench::median(wrong), vx::bench::median(made_up), load_averages().c_str());

  std::vector<double> beside, names;
  for (int round = 0; round < rounds; ++round) {
    std::vector<int> fds;
    std::vector<Clock::time_point> sent;
    for (int i = 0; i < kNames; ++i) {
      sent.push_back(Clock::now());
      fds.push_back(send_sign_in(port, "made-up-" + std::to_string(round) + "-" + std::to_string(i), "guess",
                                 "127.1." + std::to_string(round + 1) + "." + std::to_string(i + 1)));
    }
    std::vector<std::future<std::pair<int, double>>> pending;
    for (int i = 0; i < kNames; ++i)
      pending.push_back(std::async(std::launch::async, [fd = fds[i], t0 = sent[i]] {
        const int status = read_reply(fd).status;
        return std::pair(status, seconds_since(t0));
      }));
    const auto [status, took] = timed_sign_in(port, user, password, "127.0.2.1");
    if (!expect(status, 302, "the right password beside the made-up names")) return 1;
    beside.push_back(took);
    for (auto& p : pending) {
      const auto [s, t] = p.get();
      if (!expect(s, 200, "a made-up name beside the others")) return 1;
      names.push_back(t);
    }
  }
  std::printf("beside %d made-up names from %d addresses, %d rounds: right sign-in median %.3f s (slowest %.3f s); "
              "made-up names' answers median %.3f s (load %s)\n",
              kNames, kNames, rounds, vx::bench::median(beside), *std::max_element(beside.begin(), beside.end()),
              vx::bench::median(names), load_averages().c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if ((args.size() == 4 || args.size() == 5) && args[0] == "--run")
      return run(std::stoi(args[1]), args[2], args[3], args.size() == 5 ? std::stoi(args[4]) : 9);
  } catch (const std::exception& e) {
    std::cerr << "made_up_names: " << e.what() << "\n";
    return 1;
  }
  std::cerr << "usage: bench_made_up_names --run PORT USER PASSWORD [ROUNDS]\n";
  return 2;
}
