#pragma once
// The support command line of `sorvane-pontivo`: version, effective configuration, test print and
// test scan. Runs before any GUI object exists (works over SSH without a display), writes every
// message to standard output in one write and nothing to the log. Plain C++, no Qt, so tests call
// it with the arguments and a collecting writer.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuenorKern/config/Orte.h"
#include "QuenorKern/documents/DruckDienst.h"
#include "QuenorKern/documents/ScanDienst.h"

namespace pontivo::Kommandozeile {

// What the command line reaches outside; `system` gives the real one, tests their own.
struct Umgebung {
  explicit Umgebung(Orte o) : orte(std::move(o)) {}

  std::function<void(std::string_view)> schreiben;  // one message, line break included
  std::string version;
  std::string build;
  Orte orte;
  uid_t verwalter = 0;  // owner the managed files must have
  std::function<std::unique_ptr<DruckDienst>()> druck;
  std::function<std::unique_ptr<ScanDienst>()> scan;
  // Where the test page file is written (made private on use); relative output paths count from
  // `arbeitsOrdner`.
  std::filesystem::path tempOrdner;
  std::filesystem::path arbeitsOrdner;

  static Umgebung system(const std::filesystem::path& programm);
};

// True when the first argument after the program path begins with "--": the command line runs
// instead of the application.
bool gewaehlt(int argc, const char* const* argv);

// Runs `args` (the arguments without the program path) and gives the exit status.
int ausfuehren(const std::vector<std::string>& args, const Umgebung& umgebung);

// The usage text, the product name first.
std::string nutzung();

// The scan helper `pontivo-scan` for the executable at `programm`: next to it, else where the build
// tree puts it (../QuenorGeraete/).
std::filesystem::path scanHelfer(const std::filesystem::path& programm);

}  // namespace pontivo::Kommandozeile
