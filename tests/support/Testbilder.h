#pragma once
// Small generated pages and PDF checks for the document and scan tests and benchmarks.
#include <optional>
#include <vector>
#include <string>

namespace pontivo::test {

// A white page of w x h pixels (RGB, or grey when `grau`) with a band of `streifen` pixels across
// its top edge in red (grey: black); `dpi` <= 0 writes no resolution.
std::string testJpeg(int w, int h, double dpi, bool grau = false, int streifen = 0);

// Runs a command-line tool over a PDF written to a temporary file (`{}` in the arguments stands
// for its path): exit status and standard output.
struct PdfWerkzeugLauf {
  int status = -1;
  std::string aus;
};
PdfWerkzeugLauf pdfTool(const std::string& programm, std::vector<std::string> argumente, const std::string& pdf);

// The text `pdftotext` extracts (all pages, or only page `seite` from 1).
std::string pdfText(const std::string& pdf, std::optional<int> seite = std::nullopt);

// The committed fixture with known words ("Rechnung Nr. 4711" near the top left).
std::string fixture(const std::string& name);

}  // namespace pontivo::test
