// Holds the package system's lock as another administrator's tool would, while a command runs:
//   pontivo_paketsperre <seconds> <program> [arguments...]
// Takes the write lock of /var/lib/dpkg/lock-frontend (fcntl, as dpkg and apt take it) before the
// command starts, releases it after <seconds>, and exits with the command's status. 3 when the
// lock could not be taken.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int fd = ::open("/var/lib/dpkg/lock-frontend", O_RDWR | O_CREAT | O_CLOEXEC, 0640);
  struct flock sperre {};
  sperre.l_type = F_WRLCK;
  sperre.l_whence = SEEK_SET;
  if (fd < 0 || ::fcntl(fd, F_SETLK, &sperre) != 0) {
    std::perror("lock-frontend");
    return 3;
  }
  const pid_t kind = ::fork();
  if (kind < 0) return 3;
  if (kind == 0) {
    ::execv(argv[2], argv + 2);
    _exit(127);
  }
  ::sleep(static_cast<unsigned>(std::atoi(argv[1])));
  ::close(fd);
  int status = 0;
  while (::waitpid(kind, &status, 0) < 0)
    if (errno != EINTR) return 3;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
