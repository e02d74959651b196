#pragma once
// One temporary document for the print system: "<UUID><ending>" in "QuenorPV" inside the private
// temporary root (both folders 0700, ours, no link), opened exclusively with mode 0600 and removed
// when the object goes. Leftovers of a process that died mid-print are swept by `aufraeumen`.
// No state besides the file; any thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "QuenorKern/config/Orte.h"

namespace pontivo {

class TempDruckDatei {
 public:
  // The folder to use; throws PrivatOrdnerFehler when there is none we may use.
  using Ordner = std::function<std::filesystem::path()>;
  // "QuenorPV" in the private temporary root of `orte`, both made private on every call.
  static Ordner ordnerIn(const Orte& orte);

  // Writes `daten` to a new file in `ordner`; nothing (and no file) when that fails.
  static std::optional<TempDruckDatei> anlegen(const std::filesystem::path& ordner, std::string_view daten,
                                               std::string_view endung);

  // Removes the files named "<UUID>.pdf" or "<UUID>.raw" in `ordner` whose last change lies more
  // than `alter` before `jetzt` (Unix seconds). Links, folders and other names stay. Gives the count.
  static std::size_t aufraeumen(const std::filesystem::path& ordner, std::int64_t jetzt,
                                std::chrono::seconds alter = std::chrono::minutes(10));

  TempDruckDatei(TempDruckDatei&& andere) noexcept;
  TempDruckDatei& operator=(TempDruckDatei&&) = delete;
  TempDruckDatei(const TempDruckDatei&) = delete;
  ~TempDruckDatei();

  const std::filesystem::path& pfad() const { return pfad_; }

 private:
  explicit TempDruckDatei(std::filesystem::path pfad) : pfad_(std::move(pfad)) {}
  std::filesystem::path pfad_;
};

}  // namespace pontivo
