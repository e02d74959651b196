/*
 * Starts a program with posix_spawn and follows it to its end through status_, which stays empty
 * until the child has been waited for. laeuft polls without blocking, toeten kills and blocks, and
 * both fill status_. Once it is set, no method signals or waits for pid_ again, which matters
 * because the system may give a reaped pid to another process.
 */
#include "support/Kindprozess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "support/Umgebungsvariable.h"

namespace pontivo::test {

namespace {

KindAusgaben nurFehler(const std::optional<std::filesystem::path>& fehler) {
  KindAusgaben a;
  if (fehler) a.fehler = *fehler;
  return a;
}

std::map<std::string, std::string> testUmgebungMit(const std::vector<std::string>& zusatz) {
  auto u = umgebungJetzt();
  // Splits at the first equals sign, so "A=b=c" sets A to "b=c". An entry replaces an inherited
  // value of the same name, and one without an equals sign is skipped.
  for (const auto& z : zusatz)
    if (const auto gleich = z.find('='); gleich != std::string::npos) u[z.substr(0, gleich)] = z.substr(gleich + 1);
  return u;
}

}  // namespace

Kindprozess::Kindprozess(const std::string& programm, const std::vector<std::string>& argumente,
                         const std::vector<std::string>& zusatzUmgebung,
                         const std::optional<std::filesystem::path>& fehlerAusgabe)
    : Kindprozess(programm, argumente, testUmgebungMit(zusatzUmgebung), nurFehler(fehlerAusgabe)) {}

Kindprozess::Kindprozess(const std::string& programm, const std::vector<std::string>& argumente,
                         const std::map<std::string, std::string>& umgebung, const KindAusgaben& ausgaben) {
  std::vector<char*> argv{const_cast<char*>(programm.c_str())};
  for (const auto& a : argumente) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> zeilen;
  for (const auto& [name, wert] : umgebung) zeilen.push_back(name + "=" + wert);
  std::vector<char*> envp;
  // The pointers lead into the strings of zeilen, so they are taken only once that vector is
  // complete; growing it later could move the strings and leave the pointers dangling.
  for (auto& z : zeilen) envp.push_back(z.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t aktionen;
  ::posix_spawn_file_actions_init(&aktionen);
  if (ausgaben.eingabeLeer) ::posix_spawn_file_actions_addopen(&aktionen, 0, "/dev/null", O_RDONLY, 0);
  if (!ausgaben.aus.empty())
    ::posix_spawn_file_actions_addopen(&aktionen, 1, ausgaben.aus.c_str(),
                                       O_WRONLY | O_CREAT | (ausgaben.ausAnhaengen ? O_APPEND : O_TRUNC), 0600);
  if (!ausgaben.fehler.empty())
    ::posix_spawn_file_actions_addopen(&aktionen, 2, ausgaben.fehler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // posix_spawn returns the error number instead of setting errno, and it does not search PATH, so
  // programm has to be a path.
  const int fehler = ::posix_spawn(&pid_, programm.c_str(), &aktionen, nullptr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&aktionen);
  if (fehler != 0) throw std::runtime_error("posix_spawn " + programm + ": " + std::strerror(fehler));
}

Kindprozess::~Kindprozess() {
  if (laeuft()) toeten();
}

bool Kindprozess::laeuft() {
  if (status_) return false;
  int s = 0;
  const pid_t r = ::waitpid(pid_, &s, WNOHANG);
  if (r == 0) return true;
  // Keeps the raw wait status. If waitpid itself failed, -1 is stored, which counts neither as an
  // exit nor as a signal, so ende reports "unbekannt".
  status_ = r == pid_ ? s : -1;
  return false;
}

std::string Kindprozess::ende() {
  if (laeuft()) return "läuft";
  if (WIFEXITED(*status_)) return "Status " + std::to_string(WEXITSTATUS(*status_));
  if (WIFSIGNALED(*status_)) return "Signal " + std::to_string(WTERMSIG(*status_));
  return "unbekannt";
}

void Kindprozess::toeten() {
  if (status_) return;
  ::kill(pid_, SIGKILL);
  int s = 0;
  // A signal arriving in the test process can interrupt the wait; without the retry the child
  // would stay unreaped.
  while (::waitpid(pid_, &s, 0) < 0 && errno == EINTR) {
  }
  status_ = s;
}

std::optional<int> Kindprozess::beenden(std::chrono::milliseconds hoechstens) {
  if (!status_) {
    ::kill(pid_, SIGTERM);
    const auto ende = std::chrono::steady_clock::now() + hoechstens;
    while (laeuft() && std::chrono::steady_clock::now() < ende) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // When the loop stopped because the child ended, status_ is already set and this is false at
    // once. Otherwise it is one last poll before the kill.
    if (laeuft()) {
      toeten();
      return std::nullopt;
    }
  }
  if (WIFEXITED(*status_)) return WEXITSTATUS(*status_);
  return std::nullopt;
}

}  // namespace pontivo::test
