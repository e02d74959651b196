/*
 * Runs a dbus-daemon of its own on a socket in ordner_ and starts python-dbusmock templates on it
 * in place of real system services. adresse ties the parts together: the daemon listens there, and
 * the mocks and each dbus-send call connect to the same path. The constructor waits for the bus,
 * so dienstStarten can follow directly, and inhibitoren needs the logind template to be running.
 */
#include "support/PrivaterSystembus.h"

#include <unistd.h>

#include <stdexcept>

#include "QuenorGeraete/Prozess.h"
#include "support/TempOrdner.h"
#include "support/Warten.h"

namespace pontivo::test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Debian's python, where python3-dbusmock is installed (another python3 may come first in PATH).
constexpr const char* python = "/usr/bin/python3";

// Maps a template to the bus name it claims, which dienstStarten waits for.
const std::map<std::string, std::string>& namen() {
  static const std::map<std::string, std::string> n{{"logind", "org.freedesktop.login1"},
                                                    {"systemd", "org.freedesktop.systemd1"}};
  return n;
}

}  // namespace

std::optional<std::string> PrivaterSystembus::fehlt() {
  for (const char* p : {"/usr/bin/dbus-daemon", "/usr/bin/dbus-send", python})
    if (::access(p, X_OK) != 0) return std::string(p) + " is not installed";
  // Tries the import in the very interpreter that later runs the mocks, since another python3 may
  // have different modules.
  const auto r = Prozess::laufen(python, {"-c", "import dbusmock"}, 60s);
  if (r.status != 0) return "python3-dbusmock is not installed";
  return std::nullopt;
}

PrivaterSystembus::PrivaterSystembus(fs::path ordner) : ordner_(std::move(ordner)) {
  fs::create_directories(ordner_);
  // Anyone may own any name and call anything, as the stand-ins need.
  schreibeDatei(ordner_ / "bus.conf",
                "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><type>system</type><listen>" +
                    adresse() +
                    "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                    "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
  bus_ = std::make_unique<Kindprozess>(
      "/usr/bin/dbus-daemon",
      std::vector<std::string>{"--config-file=" + (ordner_ / "bus.conf").string(), "--nofork", "--nopidfile"},
      std::vector<std::string>{}, ordner_ / "bus.log");
  // Starting the process does not mean it listens yet; the socket file appearing is the sign. If
  // it never does, the exception carries the daemon's log, and bus_ ends the child as the
  // constructor unwinds.
  if (!warteBis([&] { return fs::exists(ordner_ / "bus"); }, 20s))
    throw std::runtime_error("dbus-daemon: " + leseDatei(ordner_ / "bus.log"));
}

PrivaterSystembus::~PrivaterSystembus() {
  // The mocks are clients of the bus, so they are ended while it still runs.
  dienste_.clear();
  bus_.reset();
}

std::string PrivaterSystembus::adresse() const { return "unix:path=" + (ordner_ / "bus").string(); }

bool PrivaterSystembus::dienstStarten(const std::string& vorlage) {
  // A template that is not in the table throws here, before any process is started.
  const std::string name = namen().at(vorlage);
  dienste_[vorlage] = std::make_unique<Kindprozess>(
      python,
      std::vector<std::string>{"-m", "dbusmock", "--system", "--template", vorlage, "--logfile",
                               (ordner_ / (vorlage + ".aufrufe")).string()},
      std::vector<std::string>{"DBUS_SYSTEM_BUS_ADDRESS=" + adresse()}, ordner_ / (vorlage + ".fehler"));
  // A started mock still has to connect and claim its name. The bus itself is asked until it
  // answers "boolean true"; a failed dbus-send prints no such text and so counts as not ready yet.
  return warteBis(
      [&] {
        const auto r = Prozess::laufen("/usr/bin/dbus-send",
                                       {"--bus=" + adresse(), "--print-reply", "--dest=org.freedesktop.DBus",
                                        "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name},
                                       20s);
        return r.aus.find("boolean true") != std::string::npos;
      },
      60s);
}

std::string PrivaterSystembus::aufrufe(const std::string& vorlage) const {
  const fs::path datei = ordner_ / (vorlage + ".aufrufe");
  // A log file that does not exist yet reads as no calls.
  return fs::exists(datei) ? leseDatei(datei) : "";
}

std::string PrivaterSystembus::inhibitoren() const {
  // The exit status is not looked at: if the call fails, the result is just what reached standard
  // output, which may be empty.
  return Prozess::laufen("/usr/bin/dbus-send",
                         {"--bus=" + adresse(), "--print-reply", "--dest=org.freedesktop.login1",
                          "/org/freedesktop/login1", "org.freedesktop.login1.Manager.ListInhibitors"},
                         20s)
      .aus;
}

}  // namespace pontivo::test
