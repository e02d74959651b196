/*
 * Shields the running process through one system bus connection: logind is asked for an inhibitor
 * descriptor, then systemd moves the process into a transient scope. The connection lives only as
 * long as the constructor runs, while the descriptor stays in sperre_ until the destructor closes
 * it. The helpers signal failure by their return value and a reason text, which the constructor
 * turns into a hint, so one part failing does not stop the other from being tried.
 */
#include "SorvanePontivo/wurzelschritt/Abschirmung.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>

namespace pontivo::WurzelSchritt {

namespace {

using Uhr = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long a call, and systemd's work on the scope, may take before the step goes on without.
constexpr auto aufrufFrist = 10s;

struct BusZu {
  void operator()(sd_bus* b) const { sd_bus_flush_close_unref(b); }
};
using Bus = std::unique_ptr<sd_bus, BusZu>;

struct NachrichtFrei {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Nachricht = std::unique_ptr<sd_bus_message, NachrichtFrei>;

struct SlotFrei {
  void operator()(sd_bus_slot* s) const { sd_bus_slot_unref(s); }
};

// sd-bus's error as one line, and freed.
class Fehler {
 public:
  ~Fehler() { sd_bus_error_free(&e_); }
  sd_bus_error* operator&() { return &e_; }
  // Without a message in the error, r is read as a negative errno: -13 becomes the text for 13,
  // "Permission denied".
  std::string text(int r) const { return e_.message ? e_.message : std::strerror(-r); }

 private:
  sd_bus_error e_ = SD_BUS_ERROR_NULL;
};

Bus verbinden(const std::string& adresse, std::string& grund) {
  sd_bus* roh = nullptr;
  int r = sd_bus_new(&roh);
  if (r < 0) {
    grund = std::strerror(-r);
    return nullptr;
  }
  Bus bus(roh);
  // The settings must be made before sd_bus_start, and the first negative result ends the chain.
  // Descriptor passing has to be negotiated because logind answers Inhibit with one. The timeout
  // is in microseconds, so 10 s is passed as 10000000, and it bounds each later call that names no
  // timeout itself.
  if ((r = sd_bus_set_address(roh, adresse.c_str())) < 0 || (r = sd_bus_set_bus_client(roh, 1)) < 0 ||
      (r = sd_bus_negotiate_fds(roh, 1)) < 0 ||
      (r = sd_bus_set_method_call_timeout(roh, std::chrono::microseconds(aufrufFrist).count())) < 0 ||
      (r = sd_bus_start(roh)) < 0) {
    grund = std::strerror(-r);
    return nullptr;
  }
  return bus;
}

// logind's inhibitor for shutdown and sleep: its descriptor, or -1 and why not.
int sperreNehmen(sd_bus* bus, std::string& grund) {
  Fehler fehler;
  sd_bus_message* roh = nullptr;
  int r = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                             "org.freedesktop.login1.Manager", "Inhibit", &fehler, &roh, "ssss", "shutdown:sleep",
                             "Sorvane Pontivo", "Ein Update von Sorvane Pontivo wird installiert", "block");
  Nachricht antwort(roh);
  if (r < 0) {
    grund = fehler.text(r);
    return -1;
  }
  int fd = -1;
  if ((r = sd_bus_message_read(roh, "h", &fd)) < 0) {
    grund = std::strerror(-r);
    return -1;
  }
  // The answer's descriptor goes with the answer.
  const int eigen = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  // The duplicate is close-on-exec, so the tools started later do not inherit it and keep the
  // inhibitor alive. It belongs to the caller; a failed duplication yields -1, the same value as
  // the other failures.
  if (eigen < 0) grund = std::strerror(errno);
  return eigen;
}

// Notes the result of each removed job, whichever unit it belongs to, because the path of our own
// job is not known until the call has been answered. Returning 0 leaves the signal to other
// handlers too.
int jobEntfernt(sd_bus_message* m, void* gesehen, sd_bus_error*) {
  std::uint32_t id = 0;
  const char *job = nullptr, *unit = nullptr, *ergebnis = nullptr;
  if (sd_bus_message_read(m, "uoss", &id, &job, &unit, &ergebnis) >= 0)
    (*static_cast<std::map<std::string, std::string>*>(gesehen))[job] = ergebnis;
  return 0;
}

// This process into a transient scope of its own; false and why not. Waits for systemd's job,
// as the process is moved only when it is done.
bool eigeneScope(sd_bus* bus, std::string& grund) {
  const auto pid = static_cast<std::uint32_t>(::getpid());
  const std::string name = "sorvane-pontivo-update-" + std::to_string(pid) + ".scope";
  std::map<std::string, std::string> entfernt;  // job → result
  sd_bus_slot* slotRoh = nullptr;
  // Subscribed before the scope is requested: a quick job could otherwise be removed before anyone
  // listens, and the loop below would wait out its whole limit.
  int r = sd_bus_match_signal(bus, &slotRoh, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                              "org.freedesktop.systemd1.Manager", "JobRemoved", jobEntfernt, &entfernt);
  // Declared after the map, so it is released first and the handler cannot write into a destroyed
  // map.
  const std::unique_ptr<sd_bus_slot, SlotFrei> slot(slotRoh);
  if (r < 0) {
    grund = std::strerror(-r);
    return false;
  }
  sd_bus_message* roh = nullptr;
  r = sd_bus_message_new_method_call(bus, &roh, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                     "org.freedesktop.systemd1.Manager", "StartTransientUnit");
  const Nachricht aufruf(roh);
  // The arguments follow the method's signature ssa(sv)a(sa(sv)): name, mode, properties and an
  // empty list of auxiliary units. Each step runs only while r is not negative, so the first error
  // is the one reported.
  if (r >= 0) r = sd_bus_message_append(roh, "ss", name.c_str(), "fail");
  if (r >= 0) r = sd_bus_message_open_container(roh, 'a', "(sv)");
  if (r >= 0) r = sd_bus_message_append(roh, "(sv)", "Description", "s", "Sorvane Pontivo: Update wird installiert");
  if (r >= 0) r = sd_bus_message_append(roh, "(sv)", "PIDs", "au", 1, pid);
  // Lets systemd unload the scope even after it failed, so no dead unit is left behind.
  if (r >= 0) r = sd_bus_message_append(roh, "(sv)", "CollectMode", "s", "inactive-or-failed");
  if (r >= 0) r = sd_bus_message_close_container(roh);
  if (r >= 0) r = sd_bus_message_append(roh, "a(sa(sv))", 0);
  if (r < 0) {
    grund = std::strerror(-r);
    return false;
  }
  Fehler fehler;
  sd_bus_message* antwortRoh = nullptr;
  // A timeout of 0 means the connection's own, set in verbinden.
  r = sd_bus_call(bus, roh, 0, &fehler, &antwortRoh);
  const Nachricht antwort(antwortRoh);
  if (r < 0) {
    grund = fehler.text(r);
    return false;
  }
  const char* jobRoh = nullptr;
  if ((r = sd_bus_message_read(antwortRoh, "o", &jobRoh)) < 0) {
    grund = std::strerror(-r);
    return false;
  }
  const std::string job = jobRoh;
  const auto ende = Uhr::now() + aufrufFrist;
  // A positive result means something was processed and more may be queued, so it goes round again
  // without sleeping. On 0 it sleeps until the bus has something or the rest of the limit is over:
  // 4 s in, at most 6 s.
  while (!entfernt.contains(job)) {
    r = sd_bus_process(bus, nullptr);
    if (r < 0) {
      grund = std::strerror(-r);
      return false;
    }
    if (r > 0) continue;
    const auto jetzt = Uhr::now();
    if (jetzt >= ende) {
      grund = "systemd hat " + name + " nicht rechtzeitig angelegt";
      return false;
    }
    sd_bus_wait(bus, std::chrono::duration_cast<std::chrono::microseconds>(ende - jetzt).count());
  }
  // Removal only says that the job is over; a result such as "failed" or "timeout" means the scope
  // did not come up.
  if (entfernt[job] != "done") {
    grund = name + ": " + entfernt[job];
    return false;
  }
  return true;
}

}  // namespace

Abschirmung::Abschirmung(const std::filesystem::path& systemdLaeuft, const std::string& systemBus,
                         const std::function<void(const std::string&)>& hinweis) {
  const auto sagen = [&](const std::string& text) {
    if (hinweis) hinweis(text);
  };
  std::error_code ec;
  // The error_code form makes an unreadable path count as systemd not running instead of throwing.
  if (systemdLaeuft.empty() || !std::filesystem::is_directory(systemdLaeuft, ec)) {
    sagen("systemd läuft nicht: Herunterfahren nicht gesperrt, apt-get in der Sitzung des Aufrufers");
    return;
  }
  std::string grund;
  const Bus bus = verbinden(systemBus, grund);
  if (!bus) {
    sagen("kein Systembus: " + grund + "; Herunterfahren nicht gesperrt, apt-get in der Sitzung des Aufrufers");
    return;
  }
  sperre_ = sperreNehmen(bus.get(), grund);
  if (sperre_ < 0) sagen("Herunterfahren nicht gesperrt: " + grund);
  if (!eigeneScope(bus.get(), grund)) sagen("apt-get ohne eigene Scope: " + grund + "; in der Sitzung des Aufrufers");
}

Abschirmung::~Abschirmung() {
  if (sperre_ >= 0) ::close(sperre_);
}

}  // namespace pontivo::WurzelSchritt
