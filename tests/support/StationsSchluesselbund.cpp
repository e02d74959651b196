/*
 * Runs a private session bus and a keyring daemon for tests, both inside one folder, with the
 * daemon's command taken from the station's own unit file. starten() reads that command, brings up
 * the bus, provides the daemon's input file and waits until the secrets name has an owner on the
 * bus. stoppen() ends both processes, and the destructor calls it. Both write to one log, which
 * protokoll() returns for failure messages.
 */
#include "support/StationsSchluesselbund.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "QuenorGeraete/Prozess.h"
#include "QuenorKern/odoo/Pv1.h"
#include "support/TempOrdner.h"
#include "support/Warten.h"

extern "C" char** environ;

namespace pontivo::test {
namespace fs = std::filesystem;

namespace {

std::string ersetzt(std::string text, const fs::path& heim, const fs::path& laufzeit) {
  // The search goes on behind the inserted value, so a path that itself contains the placeholder
  // cannot make the loop run forever.
  for (const auto& [kuerzel, wert] : {std::pair{std::string("%h"), heim.string()}, std::pair{std::string("%t"), laufzeit.string()}})
    for (auto pos = text.find(kuerzel); pos != std::string::npos; pos = text.find(kuerzel, pos + wert.size()))
      text.replace(pos, kuerzel.size(), wert);
  return text;
}

// Starts `argumente` with exactly `umgebung`, standard input from `eingabe` (or /dev/null) and both
// outputs appended to `log`. -1 when it did not start.
pid_t spawnen(const std::vector<std::string>& argumente, const std::vector<std::string>& umgebung,
              const fs::path& eingabe, const fs::path& log) {
  posix_spawn_file_actions_t aktionen;
  posix_spawn_file_actions_init(&aktionen);
  posix_spawn_file_actions_addopen(&aktionen, 0, eingabe.empty() ? "/dev/null" : eingabe.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&aktionen, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Has to come after descriptor 1 is opened on the log, because it copies that one.
  posix_spawn_file_actions_adddup2(&aktionen, 1, 2);
  // A daemon must not hold on to the test's descriptors (a death test waits for its pipe to close).
  posix_spawn_file_actions_addclosefrom_np(&aktionen, 3);
  // argv and envp need writable strings, so these copies are made first. They must stay alive and
  // unchanged until posix_spawn returns, as the pointers lead into them.
  std::vector<std::string> a = argumente, u = umgebung;
  std::vector<char*> argv, envp;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : u) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns the error number itself and does not search PATH, so the first argument
  // must be a path to the program.
  const int fehler = ::posix_spawn(&pid, argv[0], &aktionen, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&aktionen);
  return fehler == 0 ? pid : -1;
}

bool ausfuehrbar(const char* pfad) { return ::access(pfad, X_OK) == 0; }

}  // namespace

fs::path StationsSchluesselbund::unitDatei() {
  return fs::path(PONTIVO_QUELLEN) / "SorvanePontivo/station/pontivo-schluesselbund.service";
}

// Names the first missing program; the result has the form that SecretSpeicherFabrik::fehlt
// expects.
std::optional<std::string> StationsSchluesselbund::fehlt() {
  for (const char* p : {"/usr/bin/dbus-daemon", "/usr/bin/dbus-send", "/usr/bin/gnome-keyring-daemon"})
    if (!ausfuehrbar(p)) return std::string(p) + " is missing (scripts/install-deps installs it)";
  return std::nullopt;
}

// Reads just the two settings it needs and gives nothing if either is missing. A later ExecStart
// line replaces an earlier one. Words are split at whitespace after the placeholders are filled
// in, so heim and laufzeit must not contain any.
std::optional<UnitBefehl> unitBefehl(const std::string& unit, const fs::path& heim, const fs::path& laufzeit) {
  UnitBefehl b;
  std::istringstream zeilen(unit);
  for (std::string zeile; std::getline(zeilen, zeile);) {
    if (zeile.rfind("ExecStart=", 0) == 0) {
      b.argumente.clear();
      std::istringstream worte(ersetzt(zeile.substr(10), heim, laufzeit));
      for (std::string w; worte >> w;) b.argumente.push_back(w);
    } else if (zeile.rfind("StandardInput=file:", 0) == 0) {
      b.eingabe = ersetzt(zeile.substr(19), heim, laufzeit);
    }
  }
  if (b.argumente.empty() || b.eingabe.empty()) return std::nullopt;
  return b;
}

// The paths are built from ordner_, since the parameter has been moved from by then.
StationsSchluesselbund::StationsSchluesselbund(fs::path ordner)
    : ordner_(std::move(ordner)), heim_(ordner_ / "home"), laufzeit_(ordner_ / "laufzeit"), socket_(ordner_ / "bus") {
  fs::create_directories(heim_);
  fs::create_directories(laufzeit_);
  ::chmod(laufzeit_.c_str(), 0700);
}

StationsSchluesselbund::~StationsSchluesselbund() { stoppen(); }

// The config, the daemon's environment and the dbus-send query all use this address. Linux limits
// a socket path to about 108 bytes, so the folder's path must be short.
std::string StationsSchluesselbund::busAdresse() const { return "unix:path=" + socket_.string(); }

std::string StationsSchluesselbund::protokoll() const { return leseDatei(ordner_ / "dienste.log"); }

bool StationsSchluesselbund::busStarten() {
  // A running bus is kept, so a second call is harmless.
  if (bus_ > 0) return true;
  // No service files: nothing may be started behind the recipe's back, as no second keyring
  // starts on a station where the unit owns the name before the agent asks.
  const fs::path konfig = ordner_ / "bus.conf";
  schreibeDatei(konfig, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                        "<busconfig><type>session</type><listen>" + busAdresse() + "</listen>"
                        "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                        "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
  // With --nofork the pid returned here is the bus itself, which beenden() can signal and wait
  // for.
  bus_ = spawnen({"/usr/bin/dbus-daemon", "--config-file=" + konfig.string(), "--nofork", "--nopidfile"},
                 {"PATH=/usr/bin:/bin"}, {}, ordner_ / "dienste.log");
  return bus_ > 0 && warteBis([&] { return fs::exists(socket_); });
}

bool StationsSchluesselbund::starten() {
  const auto befehl = unitBefehl(leseDatei(unitDatei()), heim_, laufzeit_);
  if (!befehl || !busStarten()) return false;
  // An existing file is kept, so starting again on the same folder feeds the daemon the same line
  // as before.
  if (!fs::exists(befehl->eingabe)) {
    fs::create_directories(befehl->eingabe.parent_path());
    schreibeDatei(befehl->eingabe, Pv1::zufallHex(24) + "\n");
    ::chmod(befehl->eingabe.c_str(), 0600);
  }
  // What the user manager gives a unit: home, runtime folder and the session bus.
  const std::vector<std::string> umgebung = {"PATH=/usr/bin:/bin", "HOME=" + heim_.string(),
                                             "XDG_RUNTIME_DIR=" + laufzeit_.string(),
                                             "DBUS_SESSION_BUS_ADDRESS=" + busAdresse(), "LANG=C.UTF-8"};
  // Overwrites the stored pid, so call stoppen() before starting again. On a failure from here on,
  // the bus keeps running until stoppen() or the destructor.
  schluesselbund_ = spawnen(befehl->argumente, umgebung, befehl->eingabe, ordner_ / "dienste.log");
  if (schluesselbund_ <= 0) return false;
  // A started process does not yet own its name, so the bus is asked until it answers true. One
  // query may take 10 seconds, the whole wait 30.
  return warteBis([&] {
    const auto r = Prozess::laufen("/usr/bin/dbus-send",
                                   {"--bus=" + busAdresse(), "--print-reply", "--dest=org.freedesktop.DBus",
                                    "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                    "string:org.freedesktop.secrets"},
                                   std::chrono::seconds(10));
    return r.status == 0 && r.aus.find("boolean true") != std::string::npos;
  }, std::chrono::seconds(30));
}

void StationsSchluesselbund::beenden(pid_t& pid) {
  // kill() with 0 or -1 would signal a whole group of processes, so an unset pid must stop here.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  // waitpid also collects the ended child, so no zombie remains. After 10 seconds SIGKILL follows,
  // which a process cannot ignore.
  if (!warteBis([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, std::chrono::seconds(10))) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  // Marks the process as gone, so a second stoppen() does nothing to it.
  pid = -1;
}

void StationsSchluesselbund::stoppen() {
  // The keyring ends first, while its bus is still there.
  beenden(schluesselbund_);
  beenden(bus_);
  std::error_code f;
  // busStarten() takes the socket file as the sign that the bus is ready, so an old one must not
  // remain. The error_code form does not throw on a file error, which matters because the
  // destructor comes through here.
  fs::remove(socket_, f);
}

}  // namespace pontivo::test
