#pragma once
// All settings, merged from levels: managed device profile, managed user profile, the user's own
// file, the installation file and the built-in defaults of the typed accessors. For every key the
// highest level that has the key wins, valid or not; an invalid winner gives the default.
//
// Sources are read at construction and on neuLaden() only; lookups walk an immutable snapshot that
// is taken under cacheLock_ and never touch the disk. Thread-safe; nothing here blocks or logs.
#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuenorKern/config/Journal.h"
#include "QuenorKern/config/KonfigQuelle.h"
#include "QuenorKern/config/KonfigRang.h"
#include "QuenorKern/config/Orte.h"
#include "QuenorKern/config/PlistWert.h"

namespace pontivo {

inline constexpr std::string_view konfigDomain = "com.sorvane.pontivo";

struct KonfigTreffer {
  PlistWert wert;
  KonfigRang rang;
  bool operator==(const KonfigTreffer&) const = default;
};

template <class T>
struct KonfigWert {
  T wert;
  KonfigRang rang;
};

// The addresses a restriction allows. Fails closed: a value that is set but yields no valid
// address allows nothing.
class ErlaubteAdressen {
 public:
  ErlaubteAdressen() = default;  // no restriction
  ErlaubteAdressen(bool eingeschraenkt, std::vector<std::string> liste)
      : eingeschraenkt_(eingeschraenkt), liste_(std::move(liste)) {}
  bool eingeschraenkt() const { return eingeschraenkt_; }
  // The normalised entries in configured order (repeats kept).
  const std::vector<std::string>& liste() const { return liste_; }
  // `base` must already be normalised.
  bool erlaubt(std::string_view base) const;
  bool operator==(const ErlaubteAdressen&) const = default;

 private:
  bool eingeschraenkt_ = false;
  std::vector<std::string> liste_;
};

class Konfiguration {
 public:
  struct VorgegebenerServer {
    std::string baseUrl;
    std::string name;
    KonfigRang rang;
    bool ausPvConfig = false;
    bool ausOdooAddress = false;  // the single server of "OdooAddress", not of "Servers"
    bool operator==(const VorgegebenerServer&) const = default;
  };

  enum class Modus { nurDrucken, druckenUndSpeichern, nurSpeichern };
  static std::optional<Modus> modusAusText(std::string_view text);
  static std::string_view modusText(Modus m);

  struct DruckAblage {
    Modus modus = Modus::nurDrucken;
    std::optional<std::string> ordner;
    bool unterordnerNachDatum = false;
    std::optional<std::string> drucker;
    bool operator==(const DruckAblage&) const = default;
  };

  struct ScanAblage {
    bool kopie = false;
    std::optional<std::string> ordner;
    bool nurLokal = false;
    bool einzelseiten = false;
    std::optional<std::string> standardScanner;
    bool operator==(const ScanAblage&) const = default;
  };

  using Quellen = std::vector<std::shared_ptr<const KonfigQuelle>>;

  // Sorts the sources by level (stable) and reads each once.
  explicit Konfiguration(Quellen quellen);
  Konfiguration(const Konfiguration&) = delete;
  Konfiguration& operator=(const Konfiguration&) = delete;

  // The standard sources at the places of `orte`, then `zusaetzlich`. `verwalter` is the uid that
  // must own the managed files (root; tests pass their own).
  static std::shared_ptr<Konfiguration> system(const Orte& orte, Quellen zusaetzlich = {},
                                               uid_t verwalter = 0);

  // Reads every source again (outside the lock) and swaps the snapshot.
  void neuLaden();

  const Quellen& quellen() const { return quellen_; }
  // Sources that are present but do not count, with their level and reason, from the snapshot.
  struct IgnorierteQuelle {
    std::string beschreibung;
    KonfigRang rang;
    std::string grund;
  };
  std::vector<IgnorierteQuelle> ignorierteQuellen() const;
  // Values the reader could not take, in every source (each costs only itself), from the snapshot.
  struct IgnorierterWert {
    std::string beschreibung;
    KonfigRang rang;
    std::string pfad;
    std::string grund;
    bool operator==(const IgnorierterWert&) const = default;
  };
  std::vector<IgnorierterWert> ignorierteWerte() const;
  // The description of the source whose value of `schluessel` wins; nothing when none has it.
  std::optional<std::string> herkunft(std::string_view schluessel) const;

  // Lookups by dotted key ("Print.rechnung.Mode"; empty parts dropped).
  std::optional<KonfigTreffer> treffer(std::string_view schluessel) const;
  std::optional<KonfigWert<bool>> boolWert(std::string_view schluessel) const;
  std::optional<KonfigWert<std::string>> text(std::string_view schluessel) const;
  std::optional<KonfigWert<std::string>> auswahl(std::string_view schluessel,
                                                 const std::vector<std::string_view>& erlaubt) const;
  std::optional<KonfigWert<std::vector<std::string>>> liste(std::string_view schluessel) const;
  bool gesperrt(std::string_view schluessel) const;

  // A boolean unchanged; a finite number that truncates to 0 or 1; nothing otherwise.
  static std::optional<bool> alsBool(const PlistWert& wert);
  // "~" / "~/..." to the home folder, then $NAME, ${NAME} (braces independent): HOME and USER
  // from the arguments, any other name from `umgebung`, else empty.
  static std::string ordnerAufloesen(std::string_view pfad,
                                     const std::map<std::string, std::string>& umgebung,
                                     std::string_view heim, std::string_view loginName);
  // The same with this process's home folder ($HOME, else the password database) and login name.
  static std::string ordnerAufloesen(std::string_view pfad,
                                     const std::map<std::string, std::string>& umgebung);

  // Typed accessors.
  std::string sprache() const;
  bool autostart() const;
  bool updatePruefen() const;
  bool updateInstallieren() const;
  LogStufe logStufe() const;
  std::optional<std::string> proxyUrl() const;
  bool wegAErlaubt() const;
  bool weitereServerErlaubt() const;
  ErlaubteAdressen erlaubteAdressen() const;
  bool stilleKopplungErlaubt() const;
  std::optional<std::map<std::string, std::vector<std::string>>> rohdruckDrucker() const;
  // A secret: never log or show it.
  std::optional<std::string> rolloutKey() const;
  std::vector<VorgegebenerServer> vorgegebeneServer() const;
  DruckAblage druckAblage(std::string_view formular) const;
  ScanAblage scanAblage() const;

  // The server of the preset-server file; set once at launch, survives neuLaden().
  std::vector<VorgegebenerServer> pvConfigServer() const;
  void setzePvConfigServer(std::vector<VorgegebenerServer> server);

 private:
  using Schnappschuss = std::vector<KonfigLesung>;
  std::shared_ptr<const Schnappschuss> schnappschuss() const;
  // The winning value and the index of its source.
  std::optional<std::pair<KonfigTreffer, std::size_t>> suchen(std::string_view schluessel) const;
  static std::shared_ptr<const Schnappschuss> allesLesen(const Quellen& quellen);

  Quellen quellen_;
  mutable std::mutex cacheLock_;
  std::shared_ptr<const Schnappschuss> cache_;           // guarded by cacheLock_
  std::vector<VorgegebenerServer> pvConfigServer_;       // guarded by cacheLock_
};

}  // namespace pontivo
