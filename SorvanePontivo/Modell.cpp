/*
 * Holds the state the windows show and passes changes made in them on to the configuration. A
 * change is stored, the configuration is read again, and only then does the signal go out, so a
 * view that redraws in its slot already finds the value in force and the reason for a failure.
 * Choosing a folder ends in the same path as any other setting.
 */
#include "SorvanePontivo/Modell.h"

#include <QApplication>
#include <QFileDialog>
#include <system_error>

#include "QuenorKern/config/Journal.h"
#include "QuenorKern/config/Texte.h"
#include "SorvanePontivo/Autostart.h"

namespace pontivo {

Modell::Modell(std::shared_ptr<Konfiguration> konfig, Anmeldeobjekt& anmeldung, Journal& journal, std::string version,
               std::string build, QObject* eltern)
    : QObject(eltern), konfig_(std::move(konfig)), anmeldung_(anmeldung), journal_(journal),
      version_(std::move(version)), build_(std::move(build)) {}

void Modell::aenderungMelden() {
  ++aenderung_;
  emit geaendert();
}

void Modell::setzeScanner(std::vector<ScannerInfo> scanner) {
  scanner_ = std::move(scanner);
  emit geaendert();
}

// The previous reason is cleared first, so a success never leaves an old failure on display.
void Modell::setze(std::string_view schluessel, std::optional<PlistWert> wert) {
  // Refused or failed, the managed value (or the old one) stays in force and the view shows it.
  nichtGespeichert_.reset();
  if (auto grund = einstellungSpeichern(*konfig_, schluessel, std::move(wert), journal_))
    nichtGespeichert_ = NichtGespeichert{std::string(schluessel), std::move(*grund)};
  konfig_->neuLaden();
  aenderungMelden();
}

void Modell::ordnerWaehlen(const std::string& pfadSchluessel, const std::optional<std::filesystem::path>& voreinschlag,
                           const OrdnerWahl& wahl) {
  // Created before the dialog opens so that it can start there; if that fails, the dialog is still
  // shown.
  if (voreinschlag) {
    std::error_code egal;
    std::filesystem::create_directories(*voreinschlag, egal);
  }
  const auto gewaehlt = wahl(voreinschlag);
  if (!gewaehlt) return;
  setze(pfadSchluessel, PlistWert(gewaehlt->string()));
}

void Modell::ordnerWaehlen(const std::string& pfadSchluessel, const std::optional<std::filesystem::path>& voreinschlag) {
  // The variant with a passed-in chooser does the work; this one supplies the real dialog.
  ordnerWaehlen(pfadSchluessel, voreinschlag, ordnerDialog);
}

void Modell::autostartAnwenden(bool an) { pontivo::autostartAnwenden(anmeldung_, an, journal_); }

std::optional<std::filesystem::path> ordnerDialog(const std::optional<std::filesystem::path>& start) {
  QFileDialog dialog;
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(Texte::t("set.ordnerWaehlen")));
  if (start) dialog.setDirectory(QString::fromStdString(start->string()));
  dialog.activateWindow();
  // An accepted dialog with an empty selection is treated like a cancelled one, so first() is
  // never called on an empty list.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return std::filesystem::path(dialog.selectedFiles().first().toStdString());
}

}  // namespace pontivo
