#include "SorvanePontivo/wurzelschritt/Programm.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "QuenorKern/update/UpdateArgumente.h"

namespace pontivo::WurzelSchritt {

int programm(int argc, char** argv, const Orte& orte) {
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
  // A caller that went away (a logout ends the agent) must not end the step when it reports.
  ::signal(SIGPIPE, SIG_IGN);

  // A hang-up, an interrupt or a termination (a logout, a shutdown) becomes a stop request: it ends
  // a check or a wait, never apt-get, which gets default signals in its own process group.
  sigset_t signale;
  sigemptyset(&signale);
  sigaddset(&signale, SIGHUP);
  sigaddset(&signale, SIGINT);
  sigaddset(&signale, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signale, nullptr);
  std::stop_source stopp;
  std::thread([signale, stopp]() mutable {
    for (;;) {
      int signal = 0;
      if (sigwait(&signale, &signal) == 0) stopp.request_stop();
    }
  }).detach();

  // The caller learns that the password dialog is past and the step runs.
  std::fputs((std::string(UpdateArgumente::gestartet) + "\n").c_str(), stdout);
  std::fflush(stdout);

  // What the step left out goes to standard error beside the reason and to the system's log.
  ::openlog("pontivo-update-installieren", LOG_PID, LOG_USER);
  const auto hinweis = [](const std::string& text) {
    std::fprintf(stderr, "pontivo-update-installieren (Hinweis): %s\n", text.c_str());
    ::syslog(LOG_WARNING, "%s", text.c_str());
  };

  std::string grund;
  const int status =
      ausfuehren(std::vector<std::string>(argv + 1, argv + argc), orte, stopp.get_token(), grund, hinweis);
  if (status != 0) std::fprintf(stderr, "pontivo-update-installieren: %s\n", grund.c_str());
  return status;
}

}  // namespace pontivo::WurzelSchritt
