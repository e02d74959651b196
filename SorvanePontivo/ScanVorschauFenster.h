#pragma once
// The window of one scan preview: the pages as tiles, the page buttons and upload/discard. It
// shows the model and reports exactly how it ended (upload with the plan, or nothing for discard
// and for closing); ScanVorschau makes the first ending the answer. GUI thread only.
#include <QDialog>
#include <QImage>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "SorvanePontivo/ScanVorschauModell.h"
#include "SorvanePontivo/VorschauAntwort.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace pontivo {

// Decodes one page image at most `kante` pixels on its longer side; JPEG decodes scaled down, so a
// long scan never holds its full-size pages. Null when the data is no image.
QImage vorschauBild(const std::string& daten, int kante);

class ScanVorschauFenster : public QDialog {
  Q_OBJECT
 public:
  enum class Knopf { links, rechts, vor, zurueck, loeschen, verwerfen, hochladen };

  // `bilder`: the decoded pages by source index. `beiEnde` is called once per ending the window
  // sees (the caller keeps only the first).
  ScanVorschauFenster(std::map<int, QImage> bilder, std::function<void(VorschauAntwort::Plan)> beiEnde,
                      QWidget* eltern = nullptr);

  const ScanVorschauModell& modell() const { return modell_; }
  QPushButton* knopf(Knopf k) const;
  QListWidget* seitenListe() const { return liste_; }
  // Closes without reporting (the answer was given elsewhere).
  void stillSchliessen();
  void reject() override;  // Escape: like the close button

 protected:
  void closeEvent(QCloseEvent* ereignis) override;

 private:
  void neuZeichnen();
  void tue(const std::function<void(ScanVorschauModell&)>& aktion);
  void ende(VorschauAntwort::Plan plan);

  std::map<int, QImage> bilder_;
  ScanVorschauModell modell_;
  std::function<void(VorschauAntwort::Plan)> beiEnde_;
  bool still_ = false;
  QListWidget* liste_ = nullptr;
  std::map<Knopf, QPushButton*> knoepfe_;
};

}  // namespace pontivo
