#pragma once
// The settings window: four tabs (general, pairings, PDF storage, scan) over the settings model.
// What it shows comes from `einstellungenStand`; every write goes through `Modell`, which reloads
// the configuration and raises the change counter, upon which the window maps the new state. The
// controls are made once and updated in place (a field being typed in keeps its cursor); only the
// pairing rows and, when the forms change, the form groups are made anew. Why the last change was
// not stored stands on its tab (in its form group). Server texts are plain text. Blocking work (unpairing, listing scanners) is the caller's, off the GUI thread.
// GUI thread only.
#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "SorvanePontivo/EinstellungenModell.h"
#include "SorvanePontivo/Modell.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QVBoxLayout;

namespace pontivo {

// A one-line label that shortens its text in the middle when it does not fit. Plain text.
class MitteGekuerzt;

class EinstellungenFenster : public QWidget {
  Q_OBJECT
 public:
  struct Handlungen {
    std::function<std::vector<KopplungsAnzeige>()> zeilen;
    // The interactive pairing (nothing: ask for an address); empty: those buttons do nothing.
    std::function<void(const std::optional<std::string>& base)> kopplungStarten;
    // Both return at once; the work and the redraw afterwards are the caller's.
    std::function<void(const KopplungEintrag&)> trennen;
    std::function<void(const KopplungEintrag&)> entfernen;
    // Asks the scan service for its scanners; the names reach the model later.
    std::function<void()> scannerLaden;
    Modell::OrdnerWahl ordnerWahl;  // empty: the standard folder dialog
    std::optional<std::filesystem::path> dokumente;  // the user's documents folder
  };

  EinstellungenFenster(Modell& modell, Handlungen handlungen, QWidget* eltern = nullptr);

  // Reads everything anew and shows it (also called on every change of the model).
  void aktualisieren();
  const EinstellungenStand& stand() const { return stand_; }
  QTabWidget* reiter() const { return reiter_; }

  static constexpr int scanReiter = 3;

 protected:
  void showEvent(QShowEvent* ereignis) override;
  void hideEvent(QHideEvent* ereignis) override;

 private:
  struct Hinweis {
    QWidget* feld = nullptr;
    QLabel* text = nullptr;
  };
  struct OrdnerFelder {
    QLabel* beschriftung = nullptr;
    MitteGekuerzt* pfad = nullptr;
    QPushButton* knopf = nullptr;
  };
  struct Gruppe {
    QWidget* kasten = nullptr;  // a QGroupBox
    QLabel* modusText = nullptr;
    QComboBox* modus = nullptr;
    OrdnerFelder ordner;
    QCheckBox* unterordner = nullptr;
    QLineEdit* drucker = nullptr;
    Hinweis hinweis;
    QLabel* nichtGespeichert = nullptr;
  };

  QWidget* allgemeinReiter();
  QWidget* kopplungsReiter();
  QWidget* pdfReiter();
  QWidget* scanReiterBauen();
  Hinweis hinweisFeld(const QString& name);
  // Where the window tells why a change made at `ort` was not stored.
  static QLabel* nichtGespeichertFeld(const QString& ort);
  OrdnerFelder ordnerZeile(QVBoxLayout* ziel, std::function<const OrdnerZeile&()> zeile);
  QCheckBox* schalter(std::function<const Schalter&()> s, std::function<void(bool)> danach = {});
  QComboBox* auswahl(std::function<const Auswahl&()> a, std::function<void()> danach = {});
  void gruppenBauen();
  void kopplungenBauen();
  void knopfGedrueckt(const KopplungsZeile& zeile, KopplungsHandlung h);
  // Writes the printer field of form group `i` when it was edited since.
  void druckerUebernehmen(std::size_t i);

  EinstellungenStand berechnen() const;
  void zeigen();
  static void zeige(QCheckBox* feld, const Schalter& s);
  static void zeige(QComboBox* feld, const Auswahl& a);
  static void zeige(const OrdnerFelder& felder, const OrdnerZeile& o);
  static void zeige(const Hinweis& h, const std::string& text, bool sichtbar);
  static void zeige(QLabel* feld, const std::optional<std::string>& text);

  Modell& m_;
  Handlungen h_;
  EinstellungenStand stand_;

  QTabWidget* reiter_ = nullptr;
  // General.
  QCheckBox* autostart_ = nullptr;
  Hinweis autostartHinweis_;
  QLabel* spracheText_ = nullptr;
  QComboBox* sprache_ = nullptr;
  Hinweis spracheHinweis_;
  QLabel* allgemeinNichtGespeichert_ = nullptr;
  // Pairings.
  QLabel* nichtGekoppelt_ = nullptr;
  QScrollArea* liste_ = nullptr;
  std::vector<KopplungsZeile> gezeigteKopplungen_;
  bool kopplungenGebaut_ = false;
  QPushButton* hinzufuegen_ = nullptr;
  QLabel* weitereNicht_ = nullptr;
  QLabel* kopplungenNichtGespeichert_ = nullptr;
  // PDF.
  QLabel* hinweisOrdner_ = nullptr;
  QVBoxLayout* gruppenStapel_ = nullptr;
  QPointer<QWidget> gruppenFlaeche_;
  std::vector<std::string> gezeigteFormulare_;
  std::vector<Gruppe> gruppen_;
  // Scan.
  QCheckBox* scanKopie_ = nullptr;
  OrdnerFelder scanOrdner_;
  QCheckBox* nurLokal_ = nullptr;
  QCheckBox* einzelseiten_ = nullptr;
  QLabel* scannerText_ = nullptr;
  QComboBox* scanner_ = nullptr;
  QLabel* scanHinweis_ = nullptr;
  QLabel* scanNichtGespeichert_ = nullptr;
};

// The user's documents folder (XDG), when the desktop names one.
std::optional<std::filesystem::path> dokumentenOrdner();

}  // namespace pontivo
