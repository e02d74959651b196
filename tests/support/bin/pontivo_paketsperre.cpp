// Holds package-system locks as another administrator's tool would, while a command runs:
//   pontivo_paketsperre <seconds>[:<file>]... -- <program> [arguments...]
// Takes the write lock (fcntl, as dpkg and apt take it) of each file (without one:
// /var/lib/dpkg/lock-frontend) before the command starts, releases each after its seconds ("ende":
// once the command has ended, as an installation that runs it would), and exits with the
// command's status. 3 when a lock could not be taken.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv) {
  std::vector<std::pair<int, int>> sperren;  // seconds (-1: until the command ends), descriptor
  int i = 1;
  for (; i < argc && std::string(argv[i]) != "--"; ++i) {
    const std::string angabe = argv[i];
    const auto doppelpunkt = angabe.find(':');
    const std::string datei =
        doppelpunkt == std::string::npos ? "/var/lib/dpkg/lock-frontend" : angabe.substr(doppelpunkt + 1);
    const int fd = ::open(datei.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
    struct flock sperre {};
    sperre.l_type = F_WRLCK;
    sperre.l_whence = SEEK_SET;
    if (fd < 0 || ::fcntl(fd, F_SETLK, &sperre) != 0) {
      std::perror(datei.c_str());
      return 3;
    }
    const std::string dauer = angabe.substr(0, doppelpunkt);
    sperren.emplace_back(dauer == "ende" ? -1 : std::atoi(dauer.c_str()), fd);
  }
  if (i + 1 >= argc || sperren.empty()) return 2;
  const pid_t kind = ::fork();
  if (kind < 0) return 3;
  if (kind == 0) {
    ::execv(argv[i + 1], argv + i + 1);
    _exit(127);
  }
  std::sort(sperren.begin(), sperren.end());
  int vorbei = 0;
  for (const auto& [sekunden, fd] : sperren) {
    if (sekunden < 0) continue;
    if (sekunden > vorbei) ::sleep(static_cast<unsigned>(sekunden - vorbei));
    vorbei = std::max(vorbei, sekunden);
    ::close(fd);
  }
  int status = 0;
  while (::waitpid(kind, &status, 0) < 0)
    if (errno != EINTR) return 3;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
