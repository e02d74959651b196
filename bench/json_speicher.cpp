// Peak memory of reading one server answer as large as the transport lets through (16 MiB), for
// the shapes that cost most per byte: each read in a child process of its own, whose peak resident
// size (beside a child that only builds the same input) gives the figure. Prints, asserts nothing.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include "QuenorKern/config/JSONWert.h"

namespace {

constexpr std::size_t kGroesse = 16u << 20;

std::string liste(const std::string& element) {
  std::string s = "[";
  s.reserve(kGroesse);
  while (s.size() + element.size() + 2 < kGroesse) s += element + ",";
  return s + element + "]";
}

// Peak resident KiB of a child that builds the input and, when `lesen`, reads it.
long spitze(const std::string& element, bool lesen, double& sekunden) {
  int rohr[2];
  if (pipe(rohr) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string text = liste(element);
    const auto anfang = std::chrono::steady_clock::now();
    if (lesen && !pontivo::JSONWert::parse(text)) _exit(1);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - anfang).count();
    (void)!write(rohr[1], &s, sizeof s);
    _exit(0);
  }
  close(rohr[1]);
  (void)!read(rohr[0], &sekunden, sizeof sekunden);
  close(rohr[0]);
  int status = 0;
  rusage r{};
  wait4(pid, &status, 0, &r);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return r.ru_maxrss;
}

// 63 containers of one element each, the innermost empty: the deepest an element may nest.
std::string tief(const std::string& auf, const std::string& innen, const std::string& zu) {
  std::string s;
  for (int i = 0; i < 62; ++i) s += auf;
  s += innen;
  for (int i = 0; i < 62; ++i) s += zu;
  return s;
}

}  // namespace

int main() {
  std::printf("%-26s %10s %12s %8s %8s\n", "answer (16 MiB)", "peak MiB", "of it value", "x size", "s");
  const std::pair<std::string, std::string> formen[] = {
      {"0", "0"}, {"\"\"", "\"\""}, {"\"a\"", "\"a\""}, {"[]", "[]"}, {"[0]", "[0]"}, {"{}", "{}"},
      {"{\"a\":0}", "{\"a\":0}"}, {"{\"\":0}", "{\"\":0}"}, {"true", "true"},
      {"[[...[]...]] 63", tief("[", "[]", "]")}, {"{\"\":{...{}...}} 63", tief("{\"\":", "{}", "}")}};
  for (const auto& [name, element] : formen) {
    double leer = 0, s = 0;
    const long ohne = spitze(element, false, leer);
    const long mit = spitze(element, true, s);
    const double wert = (mit - ohne) / 1024.0;
    std::printf("[%-24s %10.1f %12.1f %8.1f %8.2f\n", (name + ", ...]").c_str(), mit / 1024.0, wert, wert / 16.0,
                s);
  }
}
