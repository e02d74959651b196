#pragma once
// How the core reaches printers. One instance is created at start-up and shared by every pairing;
// its operations may run from several threads at once. Every operation blocks until the print
// system has answered and returns early with a failure when `stopp` is requested, except a hand-over
// already under way: once the print system is being given the job, a stop lets it finish for up to
// `uebergabeNachfrist`, so its real outcome is known. Failures are thrown as GeraeteFehler.
//
// An implementer that overrides only some of the `drucken` overloads must say
// `using DruckDienst::drucken;` so the others stay visible on the derived type.
#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "QuenorKern/documents/GeraeteDaten.h"
#include "QuenorKern/documents/GeraeteFehler.h"

namespace pontivo {

// A quit waits at most five seconds for the runs; a hand-over under way may use all but the last
// second of it, which is left to journal and file its outcome.
inline constexpr std::chrono::milliseconds uebergabeNachfrist{4000};

class DruckDienst {
 public:
  virtual ~DruckDienst() = default;

  // The printers of the print system, in its order.
  virtual std::vector<DruckerInfo> drucker(std::stop_token stopp = {}) = 0;

  // The one printer of exactly this name, as drucker() lists it except that `standard` may stay
  // false; nothing when there is none. Costs no more than one question to the print system where
  // the implementer can ask for a single printer. Default: taken from drucker().
  virtual std::optional<DruckerInfo> druckerNamens(const std::string& name, std::stop_token stopp = {});

  // Prints the PDF file on `drucker` (absent: the default printer) with `kopien` copies; `duplex`
  // absent keeps the printer's own setting.
  virtual void drucken(const std::filesystem::path& pdf, const std::optional<std::string>& drucker,
                       int kopien, std::optional<bool> duplex, std::stop_token stopp = {}) = 0;

  // As above with the title the print system shows; gives the print system's job id, when it
  // named one. Default: the print above, title dropped, no job id.
  virtual std::optional<std::string> drucken(const std::filesystem::path& pdf,
                                             const std::optional<std::string>& drucker, int kopien,
                                             std::optional<bool> duplex, const std::string& titel,
                                             std::stop_token stopp = {});

  // As above with tray, size, orientation and scaling. Default: the print above, options dropped.
  virtual std::optional<std::string> drucken(const std::filesystem::path& pdf,
                                             const std::optional<std::string>& drucker, int kopien,
                                             std::optional<bool> duplex, const std::string& titel,
                                             const DruckOptionen& optionen,
                                             std::stop_token stopp = {});

  // Sends `daten` unchanged to the printer `drucker`. Default: rohdruckNichtUnterstuetzt.
  virtual std::optional<std::string> rohdrucken(const std::string& daten, const std::string& drucker,
                                                const std::string& titel,
                                                std::stop_token stopp = {});
};

// A machine without printing: no printers, every PDF print fails with keinDrucker.
class KeinDruckDienst final : public DruckDienst {
 public:
  using DruckDienst::drucken;
  std::vector<DruckerInfo> drucker(std::stop_token stopp = {}) override;
  void drucken(const std::filesystem::path& pdf, const std::optional<std::string>& drucker,
               int kopien, std::optional<bool> duplex, std::stop_token stopp = {}) override;
  std::optional<std::string> drucken(const std::filesystem::path& pdf,
                                     const std::optional<std::string>& drucker, int kopien,
                                     std::optional<bool> duplex, const std::string& titel,
                                     std::stop_token stopp = {}) override;
  std::optional<std::string> drucken(const std::filesystem::path& pdf,
                                     const std::optional<std::string>& drucker, int kopien,
                                     std::optional<bool> duplex, const std::string& titel,
                                     const DruckOptionen& optionen,
                                     std::stop_token stopp = {}) override;
};

}  // namespace pontivo
