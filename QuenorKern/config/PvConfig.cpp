#include "QuenorKern/config/PvConfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "QuenorKern/config/JSONWert.h"
#include "QuenorKern/odoo/Adresse.h"

namespace pontivo {
namespace {

constexpr std::size_t kMaxBytes = 1u << 20;

// Whole regular file, at most kMaxBytes; nothing otherwise (a FIFO never blocks us).
std::optional<std::string> leseKlein(const std::filesystem::path& pfad) {
  const int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> aus;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string bytes;
    char puffer[16384];
    while (true) {
      const ssize_t n = ::read(fd, puffer, sizeof puffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) aus = std::move(bytes);
        break;
      }
      bytes.append(puffer, static_cast<std::size_t>(n));
      if (bytes.size() > kMaxBytes) break;
    }
  }
  ::close(fd);
  return aus;
}

}  // namespace

std::vector<std::filesystem::path> PvConfig::suchOrte(const Orte& orte) {
  return orte.pvConfigOrte();
}

std::optional<Konfiguration::VorgegebenerServer> PvConfig::lesen(std::string_view bytes) {
  auto wert = JSONWert::parse(bytes);
  if (!wert || wert->art() != JSONWert::Art::objekt) return std::nullopt;
  const JSONWert* base = wert->finde("base");
  if (!base || !base->alsText()) return std::nullopt;
  auto normal = OdooAdresse::normalisieren(*base->alsText());
  if (!normal) return std::nullopt;
  const JSONWert* name = wert->finde("name");
  std::string anzeige = name && name->alsText() ? *name->alsText() : *normal;
  return Konfiguration::VorgegebenerServer{*normal, std::move(anzeige), KonfigRang::installation,
                                           true};
}

std::optional<Konfiguration::VorgegebenerServer> PvConfig::suchen(
    const std::vector<std::filesystem::path>& orte) {
  for (const auto& ort : orte) {
    auto bytes = leseKlein(ort);
    if (!bytes) continue;
    if (auto server = lesen(*bytes)) return server;
  }
  return std::nullopt;
}

}  // namespace pontivo
