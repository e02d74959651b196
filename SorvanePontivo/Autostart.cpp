/*
 * Turns the wish "start at login" into a desktop entry file on disk and reads that file back to
 * learn the present state. The file is the only state: nothing is cached, so a change the user or
 * a session manager makes to it counts at the next query. Applying the wish first queries the
 * entry, then writes or removes it. The text is built with two levels of escaping, because the
 * Exec value is quoted as a command argument and then escaped again as a string.
 */
#include "SorvanePontivo/Autostart.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "QuenorKern/config/Journal.h"
#include "QuenorKern/pairing/ZustandsDatei.h"

namespace pontivo {

namespace {

// The carriage return is stripped only at the end, so lines of a file with CRLF endings compare
// equal to the plain keys and values.
std::string ohneRaender(std::string_view s) {
  const auto a = s.find_first_not_of(" \t");
  if (a == std::string_view::npos) return {};
  const auto b = s.find_last_not_of(" \t\r");
  return std::string(s.substr(a, b - a + 1));
}

// A value of type string: backslash and line breaks escaped.
std::string zeichenkette(std::string_view s) {
  std::string aus;
  for (const char c : s) {
    if (c == '\\') aus += "\\\\";
    else if (c == '\n') aus += "\\n";
    else if (c == '\t') aus += "\\t";
    else if (c == '\r') aus += "\\r";
    else aus += c;
  }
  return aus;
}

}  // namespace

// Worked example: /opt/a$b is first quoted to "/opt/a\$b", then the string level doubles the
// backslash, giving "/opt/a\\$b". One backslash in the path ends up as four.
std::optional<std::string> execArgument(std::string_view argument) {
  std::string zitat = "\"";
  for (const char c : argument) {
    // Where char is signed, the bytes of an umlaut in UTF-8 are negative; without the cast they
    // would fall below 0x20 and the path would be refused.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return std::nullopt;
    if (c == '"' || c == '`' || c == '$' || c == '\\') zitat += '\\';
    if (c == '%') zitat += '%';  // a literal percent sign is "%%", also inside quotes
    zitat += c;
  }
  zitat += '"';
  // The string level is undone first when the entry is read, so its escape goes on last.
  return zeichenkette(zitat);
}

XdgAutostart::XdgAutostart(std::filesystem::path datei, std::filesystem::path programm, std::string name)
    : datei_(std::move(datei)), programm_(std::move(programm)), name_(std::move(name)) {}

// A file that cannot be opened counts as not registered.
bool XdgAutostart::registriert() const {
  std::ifstream ein(datei_);
  if (!ein) return false;
  std::string zeile;
  bool imEintrag = false;
  while (std::getline(ein, zeile)) {
    const std::string z = ohneRaender(zeile);
    if (z.empty() || z[0] == '#') continue;
    if (z[0] == '[') {
      // Only keys below this header count; a Hidden key in another group, such as a desktop
      // action, is ignored.
      imEintrag = z == "[Desktop Entry]";
      continue;
    }
    const auto gleich = z.find('=');
    if (!imEintrag || gleich == std::string::npos) continue;
    if (ohneRaender(z.substr(0, gleich)) == "Hidden" && ohneRaender(z.substr(gleich + 1)) == "true") return false;
  }
  return true;
}

std::string XdgAutostart::inhalt() const {
  const auto exec = execArgument(programm_.string());
  if (!exec) throw Fehler{AutostartFehler::programmpfad, "Programmpfad enthält Steuerzeichen"};
  std::ostringstream aus;
  aus << "[Desktop Entry]\n"
      << "Type=Application\n"
      << "Name=" << zeichenkette(name_) << "\n"
      // Once the program is gone (package purged), the session skips the entry instead of
      // failing to start it at every login.
      << "TryExec=" << zeichenkette(programm_.string()) << "\n"
      << "Exec=" << *exec << "\n"
      << "Terminal=false\n"
      << "NoDisplay=true\n"
      << "X-GNOME-Autostart-enabled=true\n";
  return aus.str();
}

void XdgAutostart::registrieren() {
  // The text is built before the disk is touched, so a program path with control characters throws
  // and leaves an existing entry as it was.
  const std::string bytes = inhalt();
  std::error_code fehler;
  std::filesystem::create_directories(datei_.parent_path(), fehler);
  if (fehler) throw Fehler{AutostartFehler::schreiben, fehler.message()};
  if (!ZustandsDatei::atomarErsetzen(datei_, bytes, 0644)) {
    throw Fehler{AutostartFehler::schreiben, std::strerror(errno)};
  }
}

void XdgAutostart::abmelden() {
  std::error_code fehler;
  // Removing a file that does not exist sets no error, so signing off twice succeeds.
  std::filesystem::remove(datei_, fehler);
  if (fehler) throw Fehler{AutostartFehler::entfernen, fehler.message()};
}

void autostartAnwenden(Anmeldeobjekt& objekt, bool gewuenscht, Journal& journal) {
  try {
    const bool ist = objekt.registriert();
    // An entry with Hidden=true counts as not registered: when wanted, it is overwritten without
    // that key; when not wanted, it stays in place.
    if (gewuenscht && !ist) objekt.registrieren();
    if (!gewuenscht && ist) objekt.abmelden();
  } catch (const std::exception& f) {
    const std::string grund = f.what();
    journal.info([&] {
      return "Autostart nicht eingerichtet: " + grund +
             " (ggf. in Systemeinstellungen → Allgemein → Anmeldeobjekte erlauben)";
    });
  }
}

}  // namespace pontivo
