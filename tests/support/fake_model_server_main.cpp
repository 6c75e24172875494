// The fake language-model server as a program, for browser walks, load scripts and benchmarks:
//   fake_model_server [--port N] [--text T]...
// listens on 127.0.0.1 (port 0: any free port), prints "fake model server listening on <port>"
// once it accepts connections, answers every model request with the chunks given by --text
// (default "ok") until scripted otherwise over /__fake/ (see fake_model_server.h), and stops
// on SIGTERM or SIGINT.
#include "support/fake_model_server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  int port = 0;
  std::vector<std::string> texts;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) port = std::atoi(argv[++i]);
    else if (arg == "--text" && i + 1 < argc) texts.emplace_back(argv[++i]);
    else {
      std::fprintf(stderr, "usage: %s [--port N] [--text T]...\n", argv[0]);
      return 2;
    }
  }
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);  // before the server's threads start

  vx::test_support::FakeModelServer server(port);
  if (!texts.empty()) server.set_default(vx::test_support::FakeModelReply::text(texts));
  std::printf("fake model server listening on %d\n", server.port());
  std::fflush(stdout);
  int received = 0;
  sigwait(&stop_signals, &received);
  server.stop();
  return 0;
}
