#pragma once
// A fresh folder per test under the system's temporary folder, removed with everything in it.
#include <filesystem>
#include <string>

namespace pontivo::test {

class TempOrdner {
 public:
  TempOrdner();
  ~TempOrdner();
  TempOrdner(const TempOrdner&) = delete;
  TempOrdner& operator=(const TempOrdner&) = delete;
  const std::filesystem::path& pfad() const { return pfad_; }
  std::filesystem::path operator/(const std::string& name) const { return pfad_ / name; }

 private:
  std::filesystem::path pfad_;
};

// Whole file as bytes; empty when it cannot be read.
std::string leseDatei(const std::filesystem::path& pfad);
void schreibeDatei(const std::filesystem::path& pfad, std::string_view inhalt);

}  // namespace pontivo::test
