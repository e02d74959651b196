#pragma once
// The about window: logo, product, version and build, the offered update with its button, the
// maker's contact data and websites, the trademark note and a close button (Return). Shown from
// `infoStand`; rebuilt on every change of the model, so an offer that arrives while the window is
// open shows at once. A dialog that is not modal. GUI thread only.
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <functional>
#include <optional>
#include <string>

#include "SorvanePontivo/InfoModell.h"

class QScrollArea;

namespace pontivo {

class Modell;

class InfoFenster : public QDialog {
  Q_OBJECT
 public:
  struct Update {
    // The version an update server offers; nothing: no update row.
    std::function<std::optional<std::string>()> angebot;
    // Starts the installation; empty: the button is shown disabled.
    std::function<void()> installieren;
  };

  InfoFenster(Modell& modell, Update update, QWidget* eltern = nullptr);

  void aktualisieren();
  const InfoStand& stand() const { return stand_; }
  QPushButton* schliessenKnopf() const { return schliessen_; }
  QPushButton* updateKnopf() const { return updateKnopf_; }  // nothing without an offer

 private:
  Modell& m_;
  Update update_;
  InfoStand stand_;
  QScrollArea* flaeche_ = nullptr;
  QPointer<QPushButton> schliessen_;
  QPointer<QPushButton> updateKnopf_;
};

}  // namespace pontivo
