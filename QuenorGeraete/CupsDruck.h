#pragma once
// The print service on the local CUPS server. Queues and capabilities come from libcups on an
// explicit connection to the configured server (no network browsing); the capabilities are the
// queue's PPD options as `lpoptions -p <queue> -l` lists them, read in this process and kept until
// CUPS changes the queue's configuration; prints go through `lp`, run by the process runner.
// A print on a named queue asks for that queue alone, and not at all when its job has just looked
// the queue up on the same thread (the job's answer stands for its print, once, for `merkfrist`).
// Besides its providers it keeps only that cache, under its own lock, that one answer per thread,
// and (process-wide) a few idle connections to the server; logs nothing; every failure is a
// GeraeteFehler.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "QuenorGeraete/Prozess.h"
#include "QuenorKern/config/Orte.h"
#include "QuenorKern/documents/DruckDienst.h"
#include "QuenorKern/documents/Rohsprache.h"

struct cups_dest_s;

namespace pontivo {

class CupsDruck final : public DruckDienst {
 public:
  // One print queue as libcups reports it.
  struct Warteschlange {
    std::string name;
    bool aktiv = true;      // false when the queue is stopped
    bool standard = false;  // libcups' default (honours lpoptions, LPDEST and PRINTER like lp)
    // The queue's configuration stamp (CUPS' printer-config-change-time) once it lies in a second
    // of the server's clock that has passed; absent while a change within the same second could
    // still leave it as it is. Option lines read under a stamp are kept until the stamp changes.
    std::optional<std::int64_t> stand;
    bool operator==(const Warteschlange&) const = default;
  };
  // Option key to its values in the tool's order ("PageSize" -> {"A4", "A5"}).
  using OptionsListe = std::map<std::string, std::vector<std::string>>;
  struct Faehigkeiten {
    bool duplex = false;
    bool farbe = false;
    bool operator==(const Faehigkeiten&) const = default;
  };

  // The configured raw printers, read anew at every printer listing.
  using RohdruckQuelle = std::function<std::optional<RohdruckKonfig>()>;
  // The private folder for temporary raw files; throws PrivatOrdnerFehler when there is none we
  // may use.
  using RohOrdner = std::function<std::filesystem::path()>;
  // What the service reaches outside; tests replace it.
  struct Werkzeuge {
    std::function<std::vector<Warteschlange>(std::stop_token)> warteschlangen;
    // The option lines of one queue in the form of `lpoptions -l` ("PageSize/Media Size: *A4 A5");
    // empty for a queue without options, nothing when the print system could not be asked.
    std::function<std::optional<std::string>(const std::string& warteschlange, std::stop_token)> optionen;
    Prozess::Laeufer laufen;
    std::string lp = "/usr/bin/lp";
    // How long lp may go on after a stop request (see DruckDienst).
    std::chrono::milliseconds nachfrist = uebergabeNachfrist;
    // One queue by its exact name, as `warteschlangen` would list it (its default flag left
    // false); nothing when there is none. Unset: taken from `warteschlangen`.
    std::function<std::optional<Warteschlange>(const std::string& name, std::stop_token)> warteschlange;
    // How long a queue a job has just looked up (druckerNamens, or the default in drucker()) stands
    // for the print on the same thread that follows, instead of a second question.
    std::chrono::milliseconds merkfrist{2000};
  };
  static Werkzeuge systemWerkzeuge();
  // "QuenorPV" in the private temporary root of `orte`, both made private on every call.
  static RohOrdner rohOrdnerIn(const Orte& orte);

  CupsDruck(RohdruckQuelle rohdruckKonfig, RohOrdner rohOrdner,
            Werkzeuge werkzeuge = systemWerkzeuge());

  using DruckDienst::drucken;
  // druckFehler "Drucksystem nicht erreichbar" when the print system cannot be reached.
  std::vector<DruckerInfo> drucker(std::stop_token stopp = {}) override;
  // One question for the queue and its stamp; the option lines from the cache.
  std::optional<DruckerInfo> druckerNamens(const std::string& name, std::stop_token stopp = {}) override;
  // Title "Sorvane", empty options, job id dropped.
  void drucken(const std::filesystem::path& pdf, const std::optional<std::string>& drucker,
               int kopien, std::optional<bool> duplex, std::stop_token stopp = {}) override;
  std::optional<std::string> drucken(const std::filesystem::path& pdf,
                                     const std::optional<std::string>& drucker, int kopien,
                                     std::optional<bool> duplex, const std::string& titel,
                                     std::stop_token stopp = {}) override;
  // keinDrucker, druckerFehlt, druckerOffline, papierfachFehlt, formatFehlt, druckFehler; and
  // uebergabeUnklar when lp was cut off (time limit, signal, a stop it did not finish within
  // `nachfrist` of) and may have queued the job.
  std::optional<std::string> drucken(const std::filesystem::path& pdf,
                                     const std::optional<std::string>& drucker, int kopien,
                                     std::optional<bool> duplex, const std::string& titel,
                                     const DruckOptionen& optionen,
                                     std::stop_token stopp = {}) override;
  // druckerFehlt, druckerOffline, druckFehler, uebergabeUnklar. No temporary file remains.
  std::optional<std::string> rohdrucken(const std::string& daten, const std::string& drucker,
                                        const std::string& titel,
                                        std::stop_token stopp = {}) override;

  // The queues of the configured CUPS server (cupsServer(), ippPort()), in its order, with their
  // configuration stamps; druckFehler "Drucksystem nicht erreichbar" when it cannot be reached or
  // does not answer the listing.
  static std::vector<Warteschlange> warteschlangen(std::stop_token stopp = {});
  // The queue of exactly this name with its state and stamp from one Get-Printer-Attributes
  // request; a name the server does not know, or one it could not hold, is looked for in
  // warteschlangen() instead, so the answer is always the listing's. Errors as there.
  static std::optional<Warteschlange> warteschlange(const std::string& name, std::stop_token stopp = {});
  // The option lines of one queue from its PPD, as lpoptions lists them (PageRegion left out,
  // subgroups after their group, custom choices as "Custom.WIDTHxHEIGHT", "Custom.<TYPE>" or
  // "{Name=TYPE ...}"); empty for a queue without a PPD (a raw queue); nothing when the server
  // could not be asked. At most 10 s, a stop request cuts the connection.
  static std::optional<std::string> optionsZeilen(const std::string& warteschlange, std::stop_token stopp = {});
  // The same lines from a PPD file; nothing when it does not open.
  static std::optional<std::string> optionsZeilenAusPpd(const std::filesystem::path& ppd);
  // Destinations with an instance are skipped; state 5 (stopped) is inactive.
  static std::vector<Warteschlange> ausZielen(int anzahl, const cups_dest_s* ziele);

  static OptionsListe optionsListe(std::string_view text);
  // Two-sided and colour from the values a Duplex/sides or ColorModel/print-color-mode/OutputMode
  // line offers (a line offering only Gray or only None gives false).
  static Faehigkeiten parseOptionen(std::string_view text);
  static std::vector<std::string> faecher(const OptionsListe& liste);
  static std::vector<std::string> formate(const OptionsListe& liste);
  // The "-o" arguments for tray, size, orientation and scaling; throws papierfachFehlt/formatFehlt.
  static std::vector<std::string> optionsArgumente(const DruckOptionen& optionen,
                                                   const OptionsListe& warteschlange);
  // The job id in lp's answer ("Queue-17"), if it names one.
  static std::optional<std::string> spoolKennung(std::string_view antwort);
  // The first `anzahl` user-perceived characters.
  static std::string ersteZeichen(std::string_view text, std::size_t anzahl);

 private:
  // The queue's option lines: from the cache while its stamp is unchanged, else read anew.
  std::string faehigkeitsText(const Warteschlange& w, std::stop_token stopp) const;
  Warteschlange waehle(const std::optional<std::string>& drucker, std::stop_token stopp) const;
  std::optional<Warteschlange> suche(const std::string& name, std::stop_token stopp) const;
  // The first queue of the listing marked as the default.
  static std::optional<Warteschlange> standardIn(const std::vector<Warteschlange>& schlangen);
  DruckerInfo info(const Warteschlange& w, std::stop_token stopp) const;

  // The queue this thread looked up last, taken once by the print that follows it.
  struct Gemerkt {
    std::uint64_t dienst;                 // `kennung_` of the service that looked it up
    std::optional<std::string> name;      // nothing: the default queue
    Warteschlange schlange;
    std::chrono::steady_clock::time_point wann;
  };
  void merken(std::optional<std::string> name, const Warteschlange& w) const;
  std::optional<Warteschlange> gemerkte(const std::optional<std::string>& name) const;

  // Option lines per queue name, with the stamp they were read under.
  struct Vorrat {
    std::mutex lock;
    std::map<std::string, std::pair<std::int64_t, std::string>> texte;  // guarded by lock
  };

  RohdruckQuelle rohdruckKonfig_;
  RohOrdner rohOrdner_;
  Werkzeuge werkzeuge_;
  std::unique_ptr<Vorrat> vorrat_ = std::make_unique<Vorrat>();
  std::uint64_t kennung_;
  static thread_local std::optional<Gemerkt> gemerkt_;
};

}  // namespace pontivo
