#pragma once
// Side-by-side rounds for the benchmarks: the two contenders run in turn, the one that goes first
// changing every round, so neither always meets a warm cache or the other's leftovers. Each round
// gives a pair; medians of both and of the pairs' ratios are what a shared machine cannot flatter.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace pontivo::bench {

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Runs `a` and `b` once each, `a` first in even rounds and `b` first in odd ones.
template <class A, class B>
void imWechsel(int runde, A&& a, B&& b) {
  if (runde % 2 == 0) {
    a();
    b();
  } else {
    b();
    a();
  }
}

struct Paare {
  std::vector<double> pontivo, anker;
  void dazu(double p, double a) {
    pontivo.push_back(p);
    anker.push_back(a);
  }
  std::vector<double> verhaeltnisse() const {
    std::vector<double> v;
    for (std::size_t i = 0; i < pontivo.size(); ++i) v.push_back(anker[i] > 0 ? pontivo[i] / anker[i] : 0);
    return v;
  }
  std::vector<double> differenzen() const {
    std::vector<double> v;
    for (std::size_t i = 0; i < pontivo.size(); ++i) v.push_back(pontivo[i] - anker[i]);
    return v;
  }
};

// The machine's load as /proc/loadavg gives it (1, 5 and 15 minute averages).
inline std::string last() {
  std::ifstream f("/proc/loadavg");
  std::string a, b, c;
  f >> a >> b >> c;
  return a + " " + b + " " + c;
}

}  // namespace pontivo::bench
