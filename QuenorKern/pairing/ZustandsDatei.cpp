#include "QuenorKern/pairing/ZustandsDatei.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "QuenorKern/jobs/AllesSchreiben.h"

namespace pontivo {

namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string zufallsEndung() {
  thread_local std::mt19937_64 gen{std::random_device{}()};
  static constexpr char z[] = "0123456789abcdef";
  std::string s;
  auto wert = gen();
  for (int i = 0; i < 12; ++i, wert >>= 4) s.push_back(z[wert & 0xF]);
  return s;
}

}  // namespace

ZustandsDatei::ZustandsDatei(std::filesystem::path pfad, std::optional<mode_t> modus)
    : pfad_(std::move(pfad)), modus_(modus) {}

std::optional<std::string> ZustandsDatei::lesen() {
  Fd f{::open(pfad_.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) {
    if (errno != ENOENT) alsDefektMerken();
    return std::nullopt;
  }
  std::string inhalt;
  char puffer[65536];
  for (;;) {
    const ssize_t n = ::read(f.fd, puffer, sizeof puffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      alsDefektMerken();
      return std::nullopt;
    }
    inhalt.append(puffer, static_cast<std::size_t>(n));
  }
  return inhalt;
}

void ZustandsDatei::alsDefektMerken() {
  std::scoped_lock l(schreibLock_);
  defekt_ = true;
}

bool ZustandsDatei::schreiben(const std::function<std::string()>& inhalt) {
  std::scoped_lock l(schreibLock_);
  const std::string bytes = inhalt();
  std::error_code ec;
  std::filesystem::create_directories(pfad_.parent_path(), ec);
  if (defekt_) {
    // Moved aside only once: a later broken file is a new story that starts with a new load.
    std::filesystem::path beiseite = pfad_;
    beiseite += ".defekt";
    if (::rename(pfad_.c_str(), beiseite.c_str()) == 0 || errno == ENOENT) defekt_ = false;
    else return false;  // never overwrite what we could not keep
  }
  if (atomarErsetzen(pfad_, bytes, modus_)) return true;
  // The old file stays; at least it is not left more open than asked.
  if (modus_) ::chmod(pfad_.c_str(), *modus_);
  return false;
}

bool ZustandsDatei::atomarErsetzen(const std::filesystem::path& pfad, const std::string& bytes,
                                   std::optional<mode_t> modus) {
  const std::filesystem::path ordner = pfad.parent_path().empty() ? "." : pfad.parent_path();
  std::filesystem::path temp;
  Fd f;
  for (int versuch = 0; versuch < 16 && f.fd < 0; ++versuch) {
    std::string name(1, '.');
    name.append(pfad.filename().string()).append(1, '.').append(zufallsEndung()).append(".tmp");
    temp = ordner / name;
    // Created with its final mode, so a file holding tokens is never readable by others.
    f.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                  modus.value_or(0666));
    if (f.fd < 0 && errno != EEXIST) return false;
  }
  if (f.fd < 0) return false;
  bool gut = allesSchreiben(f.fd, bytes);
  // The umask may have taken bits away; an explicit mode is what the caller asked for.
  if (gut && modus) gut = ::fchmod(f.fd, *modus) == 0;
  if (gut) gut = ::fsync(f.fd) == 0;
  const int fd = f.fd;
  f.fd = -1;
  if (::close(fd) != 0) gut = false;
  if (gut) gut = ::rename(temp.c_str(), pfad.c_str()) == 0;
  if (!gut) {
    ::unlink(temp.c_str());
    return false;
  }
  Fd o{::open(ordner.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (o.fd >= 0) ::fsync(o.fd);
  return true;
}

}  // namespace pontivo
