// `median [value...]`: the median (bench/support/median.h) of the values given as arguments, or
// of the numbers read from standard input when none are, in the shortest form that reads back
// as the same double. A value that is no number ends it with status 2.
#include "median.h"

#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

bool read_number(const std::string& text, double& out) {
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, out);
  return error == std::errc() && at == end;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty())
    for (std::string word; std::cin >> word;) words.push_back(word);
  std::vector<double> values;
  for (const std::string& word : words) {
    double v = 0;
    if (!read_number(word, v)) {
      std::fprintf(stderr, "median: not a number: %s\n", word.c_str());
      return 2;
    }
    values.push_back(v);
  }
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, vx::bench::median(values));
  std::printf("%.*s\n", static_cast<int>(end - text), text);
  return 0;
}
