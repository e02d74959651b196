/*
 * Runs a test print or a test scan in two halves: a device half that turns exceptions into an
 * outcome value, and a display half that turns this value into alerts and save questions. The two
 * start functions join them, with the device half on a detached thread and the display half queued
 * to the application object's thread. The halves share nothing but the outcome, which is copied
 * across. Files are written in two ways: the temporary print file must be new, while a target the
 * user picked is overwritten.
 */
#include "SorvanePontivo/MenueTests.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QMetaObject>
#include <QPointer>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include "QuenorKern/config/Orte.h"
#include "QuenorKern/config/Texte.h"
#include "QuenorKern/documents/DruckDienst.h"
#include "QuenorKern/documents/PdfWerkzeug.h"
#include "QuenorKern/documents/ScanDienst.h"
#include "QuenorKern/documents/Uuid.h"
#include "SorvanePontivo/Dialoge.h"

namespace pontivo {

namespace fs = std::filesystem;

namespace {

// A new file only we can read: an existing name or a link in its place is never followed. The
// reason on failure; a file this call did not create is left alone.
std::optional<std::string> neueDateiSchreiben(const fs::path& ziel, std::string_view daten) {
  const int fd = ::open(ziel.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return ziel.string() + ": " + std::strerror(errno);
  // The umask can take bits away from the mode given to open(), so the exact mode is set again on
  // the open descriptor.
  int fehler = ::fchmod(fd, 0600) == 0 ? 0 : errno;
  // write() may take less than it is given: of 10000 bytes it may accept 4096, and the next round
  // offers the remaining 5904.
  while (!fehler && !daten.empty()) {
    const ssize_t n = ::write(fd, daten.data(), daten.size());
    if (n < 0 && errno == EINTR) continue;
    // A write that accepts nothing sets no errno; it counts as EIO, or the loop would never end.
    if (n <= 0) fehler = n < 0 ? errno : EIO;
    else daten.remove_prefix(static_cast<std::size_t>(n));
  }
  // Some file systems report a failed write only at close. An earlier error is kept, as it is
  // nearer to the cause.
  if (::close(fd) != 0 && !fehler) fehler = errno;
  if (!fehler) return std::nullopt;
  ::unlink(ziel.c_str());
  return ziel.string() + ": " + std::strerror(fehler);
}

// Where a save dialog opens: the file in the user's folder, or the bare name.
std::string vorschlag(const std::optional<fs::path>& ablage, const std::string& name) {
  return ablage ? (*ablage / name).string() : name;
}

}  // namespace

// The page is rendered before anything can fail on the device side, so the outcome carries it for
// saving even when no printer exists.
TestDruckAusgang testDruckAusfuehren(DruckDienst& druck, const fs::path& tempWurzel) {
  TestDruckAusgang a;
  a.seite = PdfWerkzeug::testSeite(Texte::produkt() + " \u2013 Testseite / test page");
  std::optional<fs::path> datei;
  try {
    const fs::path name = tempWurzelSichern(tempWurzel) / ("Sorvane-Test-" + neueUuid() + ".pdf");
    if (auto f = neueDateiSchreiben(name, a.seite)) throw std::runtime_error(*f);
    // Set only once the file has been created here, so the removal at the end cannot hit a file
    // that already had this name.
    datei = name;
    druck.drucken(*datei, std::nullopt, 1, std::nullopt);
  } catch (const std::exception& e) {
    a.fehler = geraeteFehlerText(e);
    try {
      // Asked only after a failure, to tell a missing printer from other faults. If the listing
      // throws as well, the first error stays and is shown as a plain failure.
      a.keinDrucker = druck.drucker().empty();
    } catch (...) {
      a.keinDrucker = false;
    }
  }
  // The overload with an error code does not throw, so a leftover file cannot change the outcome.
  std::error_code egal;
  if (datei) fs::remove(*datei, egal);
  return a;
}

TestScanAusgang testScanAusfuehren(ScanDienst& scan) {
  TestScanAusgang a;
  try {
    const auto seiten = scan.scannen(ScanAuftrag{});
    if (auto pdf = PdfWerkzeug::pdf(seiten, 200)) a.pdf = std::move(*pdf);
    else a.fehler = "PDF";
  } catch (const std::exception& e) {
    a.fehler = geraeteFehlerText(e);
  }
  return a;
}

void testDruckZeigen(const TestDruckAusgang& a, TestOberflaeche& ui, const std::optional<fs::path>& ablage) {
  if (!a.fehler) return ui.hinweis(Texte::t("test.gedruckt"));
  // With a printer present the error itself is the news; only without one is the page offered as a
  // PDF instead.
  if (!a.keinDrucker) return ui.hinweis(Texte::t("test.fehler", {*a.fehler}));
  if (!ui.pdfAnbieten()) return;
  const auto ziel = ui.speicherOrt(vorschlag(ablage, "Testseite.pdf"));
  if (!ziel) return;
  // A save that fails says why; a silent failure would look like success.
  if (auto grund = dateiSchreiben(*ziel, a.seite)) ui.hinweis(Texte::t("test.fehler", {*grund}));
}

void testScanZeigen(const TestScanAusgang& a, TestOberflaeche& ui, const std::optional<fs::path>& ablage) {
  // A failed scan has no PDF to offer, so the save dialog is not opened.
  if (a.fehler) return ui.hinweis(Texte::t("test.scanFehler", {*a.fehler}));
  const auto ziel = ui.speicherOrt(vorschlag(ablage, "Testscan.pdf"));
  if (!ziel) return;
  if (auto grund = dateiSchreiben(*ziel, a.pdf)) return ui.hinweis(Texte::t("test.scanFehler", {*grund}));
  ui.hinweis(Texte::t("test.scanOk"));
}

std::optional<std::string> dateiSchreiben(const fs::path& ziel, const std::string& daten) {
  std::ofstream f(ziel, std::ios::binary | std::ios::trunc);
  if (!f) return ziel.string() + ": " + std::strerror(errno);
  f.write(daten.data(), static_cast<std::streamsize>(daten.size()));
  // Closing flushes what is still buffered, so a full disk may show only here; the stream is
  // therefore checked once more afterwards.
  f.close();
  if (!f) return ziel.string() + ": " + std::strerror(errno ? errno : EIO);
  return std::nullopt;
}

void QtTestOberflaeche::hinweis(const std::string& text) { alarm(text); }

bool QtTestOberflaeche::pdfAnbieten() {
  auto box = meldungsFenster(Texte::produkt(), Texte::t("test.pdfFrage"));
  auto* sichern = box->addButton(QString::fromStdString(Texte::t("test.pdfSichern")), QMessageBox::AcceptRole);
  box->addButton(QString::fromStdString(Texte::t("abbrechen")), QMessageBox::RejectRole);
  box->setDefaultButton(sichern);
  box->raise();
  box->activateWindow();
  box->exec();
  // Leaving the box by any way other than the save button counts as a refusal.
  return box->clickedButton() == static_cast<QAbstractButton*>(sichern);
}

std::optional<fs::path> QtTestOberflaeche::speicherOrt(const std::string& vorschlag) {
  const QString datei = QFileDialog::getSaveFileName(nullptr, QString(), QString::fromStdString(vorschlag), "PDF (*.pdf)");
  if (datei.isEmpty()) return std::nullopt;
  return fs::path(datei.toStdString());
}

void testDruckStarten(QObject* kontext, std::shared_ptr<DruckDienst> druck, fs::path tempWurzel,
                      std::shared_ptr<TestOberflaeche> ui, std::optional<fs::path> ablage) {
  // The context may be destroyed while the device is still working; this pointer then becomes null
  // and the outcome is dropped.
  QPointer<QObject> k = kontext;
  // The thread is detached and nobody waits for it, so it holds copies and shared pointers; the
  // service and the dialogs stay alive until it is done with them.
  std::thread([k, druck, tempWurzel, ui, ablage] {
    auto ausgang = testDruckAusfuehren(*druck, tempWurzel);
    // The application object outlives every window; the context is checked on its own thread.
    QMetaObject::invokeMethod(qApp, [k, ausgang, ui, ablage] {
      if (k) testDruckZeigen(ausgang, *ui, ablage);
    }, Qt::QueuedConnection);
  }).detach();
}

void testScanStarten(QObject* kontext, std::shared_ptr<ScanDienst> scan, std::shared_ptr<TestOberflaeche> ui,
                     std::optional<fs::path> ablage) {
  QPointer<QObject> k = kontext;
  // Same ownership as for the test print: everything the thread touches is captured by value.
  std::thread([k, scan, ui, ablage] {
    auto ausgang = testScanAusfuehren(*scan);
    // The application object outlives every window; the context is checked on its own thread.
    QMetaObject::invokeMethod(qApp, [k, ausgang, ui, ablage] {
      if (k) testScanZeigen(ausgang, *ui, ablage);
    }, Qt::QueuedConnection);
  }).detach();
}

}  // namespace pontivo
