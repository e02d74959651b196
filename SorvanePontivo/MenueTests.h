#pragma once
// Test print and test scan from the tray menu. The device work runs on a thread of its own; what
// the user sees (alerts, the save question) runs afterwards on the GUI thread behind
// `TestOberflaeche`, so the outcomes are tested with scripted answers.
#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pontivo {

class DruckDienst;
class ScanDienst;

class TestOberflaeche {
 public:
  virtual ~TestOberflaeche() = default;
  // An alert with the product name as title and `text` as its text.
  virtual void hinweis(const std::string& text) = 0;
  // "test.pdfFrage" with "test.pdfSichern" and "abbrechen"; true for the first.
  virtual bool pdfAnbieten() = 0;
  // A save panel for PDF files opened on the proposed file (a path, or a bare name); nothing when
  // cancelled.
  virtual std::optional<std::filesystem::path> speicherOrt(const std::string& vorschlag) = 0;
};

struct TestDruckAusgang {
  std::optional<std::string> fehler;  // nothing: the print system took the page
  bool keinDrucker = false;           // the listing after the failure found no printer
  std::string seite;                  // the test page's bytes (offered as PDF)
};

struct TestScanAusgang {
  std::optional<std::string> fehler;  // the scan failed, or "PDF"
  std::string pdf;
};

// Device parts (any thread but the GUI's): print the test page on the default printer. The page is
// written as a new file (mode 0600, no link followed) into `tempWurzel`, which is made private
// first; a folder that cannot be fails the test without writing anything.
TestDruckAusgang testDruckAusfuehren(DruckDienst& druck, const std::filesystem::path& tempWurzel);
// One page from the first scanner into a PDF (200 dpi, no text layer).
TestScanAusgang testScanAusfuehren(ScanDienst& scan);

// GUI parts: what the user is shown for an outcome. A PDF is offered for saving in `ablage` (the
// user's documents folder), not in the process's working folder; nothing: the bare name.
void testDruckZeigen(const TestDruckAusgang& ausgang, TestOberflaeche& ui, const std::optional<std::filesystem::path>& ablage);
void testScanZeigen(const TestScanAusgang& ausgang, TestOberflaeche& ui, const std::optional<std::filesystem::path>& ablage);

// Writes `daten` to `ziel` (replacing it); the reason on failure.
std::optional<std::string> dateiSchreiben(const std::filesystem::path& ziel, const std::string& daten);

// The real dialogs (QMessageBox, QFileDialog), plain text only.
class QtTestOberflaeche final : public TestOberflaeche {
 public:
  void hinweis(const std::string& text) override;
  bool pdfAnbieten() override;
  std::optional<std::filesystem::path> speicherOrt(const std::string& vorschlag) override;
};

// Runs a test on a thread and shows its outcome on `kontext`'s thread (gone: nothing is shown).
void testDruckStarten(QObject* kontext, std::shared_ptr<DruckDienst> druck, std::filesystem::path tempWurzel,
                      std::shared_ptr<TestOberflaeche> ui, std::optional<std::filesystem::path> ablage);
void testScanStarten(QObject* kontext, std::shared_ptr<ScanDienst> scan, std::shared_ptr<TestOberflaeche> ui,
                     std::optional<std::filesystem::path> ablage);

}  // namespace pontivo
