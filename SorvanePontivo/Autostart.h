#pragma once
// Start at login: the user's XDG autostart entry "com.sorvane.pontivo.desktop". "Registered"
// means the file is there and not hidden. Writes replace the file atomically.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "QuenorKern/Fehler.h"

namespace pontivo {

class Journal;

enum class AutostartFehler { schreiben, entfernen, programmpfad };

// What the settings need of a login item; the XDG entry below, a fake in tests.
class Anmeldeobjekt {
 public:
  virtual ~Anmeldeobjekt() = default;
  virtual bool registriert() const = 0;
  // Both throw Fehler<AutostartFehler> with the reason.
  virtual void registrieren() = 0;
  virtual void abmelden() = 0;
};

class XdgAutostart final : public Anmeldeobjekt {
 public:
  // `datei`: the entry's path; `programm`: the executable started at login; `name`: shown by
  // session managers.
  XdgAutostart(std::filesystem::path datei, std::filesystem::path programm, std::string name);

  bool registriert() const override;
  void registrieren() override;
  void abmelden() override;

  // The whole entry as written.
  std::string inhalt() const;

 private:
  std::filesystem::path datei_;
  std::filesystem::path programm_;
  std::string name_;
};

// One argument of an Exec key, quoted by the Desktop Entry rules (quote level, "%" doubled, then
// the string level's backslash escape). Nothing for text a key cannot carry (control characters).
std::optional<std::string> execArgument(std::string_view argument);

// Brings the login item in line with the wish: registers when wanted and not registered, removes
// when not wanted and registered, else does nothing. A failure is only logged.
void autostartAnwenden(Anmeldeobjekt& objekt, bool gewuenscht, Journal& journal);

}  // namespace pontivo
