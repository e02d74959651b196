#pragma once
// Print and scan services with a fixed device list, for code that only lists devices (the device
// report). Printing and scanning fail as on a machine without devices.
#include <atomic>
#include <mutex>
#include <vector>

#include "QuenorKern/documents/DruckDienst.h"
#include "QuenorKern/documents/ScanDienst.h"

namespace pontivo::test {

class FesterDruckDienst final : public DruckDienst {
 public:
  using DruckDienst::drucken;
  void setze(std::vector<DruckerInfo> liste) {
    std::scoped_lock l(lock_);
    liste_ = std::move(liste);
  }
  // While set, drucker() throws like a print system that cannot be reached.
  std::atomic<bool> versagt{false};

  std::vector<DruckerInfo> drucker(std::stop_token = {}) override {
    if (versagt) throw GeraeteFehler::druckFehler("Drucksystem nicht erreichbar");
    std::scoped_lock l(lock_);
    return liste_;
  }
  void drucken(const std::filesystem::path&, const std::optional<std::string>&, int, std::optional<bool>,
               std::stop_token = {}) override {
    throw GeraeteFehler(GeraeteFehlerArt::keinDrucker);
  }

 private:
  std::mutex lock_;
  std::vector<DruckerInfo> liste_;  // guarded by lock_
};

class FesterScanDienst final : public ScanDienst {
 public:
  explicit FesterScanDienst(std::vector<ScannerInfo> liste = {}) : liste_(std::move(liste)) {}
  std::vector<ScannerInfo> scanner(std::stop_token = {}) override { return liste_; }
  std::vector<std::string> scannen(const ScanAuftrag&, std::stop_token = {}) override {
    throw GeraeteFehler(GeraeteFehlerArt::keinScanner);
  }

 private:
  const std::vector<ScannerInfo> liste_;
};

}  // namespace pontivo::test
