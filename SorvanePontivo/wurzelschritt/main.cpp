// pontivo-update-installieren <paket.deb> <signatur.asc> <sha256> <version>
// Run as root through pkexec by the agent; see WurzelSchritt.h for what it checks.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "SorvanePontivo/wurzelschritt/WurzelSchritt.h"
#include "UpdateHerausgeber.h"

int main(int argc, char** argv) {
  // Nothing from the caller's environment takes part; the tools get a fixed search path.
  ::clearenv();
  ::setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
  ::setenv("LC_ALL", "C", 1);
  ::setenv("LANG", "C", 1);
  // No question may wait for an answer nobody can give.
  ::setenv("DEBIAN_FRONTEND", "noninteractive", 1);
  ::setenv("APT_LISTCHANGES_FRONTEND", "none", 1);
  // dpkg and the triggers it runs create files for every user to read.
  ::umask(022);

  // A hang-up or termination stops the running tool and ends the step through its clean-up.
  sigset_t signale;
  sigemptyset(&signale);
  sigaddset(&signale, SIGHUP);
  sigaddset(&signale, SIGINT);
  sigaddset(&signale, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signale, nullptr);
  std::stop_source stopp;
  std::thread([signale, stopp]() mutable {
    int signal = 0;
    if (sigwait(&signale, &signal) == 0) stopp.request_stop();
  }).detach();

  const pontivo::WurzelSchritt::Orte orte{
      "/usr/share/sorvane-pontivo/update-keyring.gpg",
      pontivo::build::herausgeberFingerabdruck,
      "/usr/bin/gpgv",
      "/usr/bin/dpkg-deb",
      "/usr/bin/dpkg-query",
      "/usr/bin/apt-get",
      "/var/tmp",
      "/run/sorvane-pontivo-update.lock",
  };
  std::string grund;
  const int status =
      pontivo::WurzelSchritt::ausfuehren(std::vector<std::string>(argv + 1, argv + argc), orte, stopp.get_token(), grund);
  if (status != 0) std::fprintf(stderr, "pontivo-update-installieren: %s\n", grund.c_str());
  return status;
}
