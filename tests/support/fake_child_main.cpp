// fake_child: a stand-in child program for the process runner and the health-check runner.
// It carries out a script of actions, one per argument, or, when FAKE_CHILD_SCRIPT is set, one
// per line of that variable (the arguments are then only recorded):
//   print:<text>    the text and a line break on standard output, flushed
//   err:<text>      the same on standard error
//   raw:<text>      the text without a line break; \r and \n in it stand for CR and LF
//   flood:<n>       n numbered lines ("line 1" ...)
//   sleep:<ms>      a pause
//   close           closes standard output and standard error
//   report:<text>   writes the text (\n for line breaks) to the path after --report-path,
//                   making its folder first
//   hang            waits for ever
//   exit:<code>     ends with that status (the default at the end is 0)
// With FAKE_CHILD_ARGV_FILE set, the arguments (one per line) and the working directory
// (a last line "cwd=<dir>") are written to that file first.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == 'r')) {
      out.push_back(text[i + 1] == 'n' ? '\n' : '\r');
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (const char* file = std::getenv("FAKE_CHILD_ARGV_FILE")) {
    std::ofstream out(file);
    for (const auto& a : args) out << a << "\n";
    char cwd[4096];
    out << "cwd=" << (::getcwd(cwd, sizeof cwd) ? cwd : "") << "\n";
  }
  std::string report_path;
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--report-path") report_path = args[i + 1];
  std::vector<std::string> script = args;
  if (const char* text = std::getenv("FAKE_CHILD_SCRIPT")) {
    script.clear();
    std::string s(text);
    std::size_t start = 0;
    while (start <= s.size()) {
      const auto end = s.find('\n', start);
      const std::string piece = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!piece.empty()) script.push_back(piece);
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  for (const auto& action : script) {
    const auto colon = action.find(':');
    const std::string verb = action.substr(0, colon);
    const std::string arg = colon == std::string::npos ? std::string() : action.substr(colon + 1);
    if (verb == "print") {
      std::printf("%s\n", arg.c_str());
      std::fflush(stdout);
    } else if (verb == "err") {
      std::fprintf(stderr, "%s\n", arg.c_str());
      std::fflush(stderr);
    } else if (verb == "raw") {
      const std::string text = unescape(arg);
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fflush(stdout);
    } else if (verb == "flood") {
      const long n = std::atol(arg.c_str());
      for (long i = 1; i <= n; ++i) std::printf("line %ld\n", i);
      std::fflush(stdout);
    } else if (verb == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(arg.c_str())));
    } else if (verb == "close") {
      std::fflush(stdout);
      std::fclose(stdout);
      std::fclose(stderr);
    } else if (verb == "report") {
      std::error_code ec;
      std::filesystem::create_directories(std::filesystem::path(report_path).parent_path(), ec);
      std::ofstream out(report_path);
      out << unescape(arg);
    } else if (verb == "hang") {
      for (;;) ::pause();
    } else if (verb == "exit") {
      std::fflush(stdout);
      return std::atoi(arg.c_str());
    }
  }
  return 0;
}
