#include "SorvanePontivo/TraySymbol.h"

#include "QuenorKern/config/Journal.h"
#include "SorvanePontivo/Symbol.h"
#include "SorvanePontivo/TrayFarbe.h"

namespace pontivo {

QString menueTitel(const std::string& titel) {
  QString t = QString::fromStdString(titel);
  t.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return t;
}

QString tooltipText(const std::vector<std::string>& zeilen) {
  QStringList teile;
  for (const auto& z : zeilen) teile << QString::fromStdString(z);
  return teile.join(QLatin1Char('\n'));
}

void fuelleMenue(QMenu& menue, const std::vector<MenueEintrag>& eintraege,
                 const std::function<bool(MenueAktion)>& verfuegbar,
                 const std::function<void(MenueAktion, const MenueEintrag::Daten&)>& waehle) {
  for (const MenueEintrag& e : eintraege) {
    if (e.trenner) {
      menue.addSeparator();
      continue;
    }
    if (!e.unter.empty()) {
      QMenu* unter = menue.addMenu(menueTitel(e.titel));
      unter->setEnabled(e.aktiv);
      fuelleMenue(*unter, e.unter, verfuegbar, waehle);
      continue;
    }
    QAction* a = menue.addAction(menueTitel(e.titel));
    a->setEnabled(e.aktiv && e.aktion != MenueAktion::keine && verfuegbar(e.aktion));
    if (e.aktion != MenueAktion::keine) {
      QObject::connect(a, &QAction::triggered, &menue, [waehle, aktion = e.aktion, daten = e.daten] { waehle(aktion, daten); });
    }
  }
}

TraySymbol::TraySymbol(std::function<MenueStand()> stand, Journal& journal, QObject* eltern)
    : QObject(eltern), stand_(std::move(stand)), journal_(journal), menue_(std::make_unique<QMenu>()),
      icon_(new QSystemTrayIcon(this)) {
  icon_->setContextMenu(menue_.get());
  connect(menue_.get(), &QMenu::aboutToShow, this, &TraySymbol::menueAktualisieren);
  zeichneSymbol();
}

TraySymbol::~TraySymbol() = default;

void TraySymbol::setzeAktion(MenueAktion aktion, Handler handler) {
  if (handler) aktionen_[aktion] = std::move(handler);
  else aktionen_.erase(aktion);
  aktionenGeaendert_ = true;
  if (gebaut_) menueAktualisieren();
}

void TraySymbol::menueAktualisieren() {
  std::vector<MenueEintrag> eintraege = statusMenue(stand_());
  if (gebaut_ && !aktionenGeaendert_ && *gebaut_ == eintraege) return;
  // Rebuilding an open menu would close it under the pointer; it is built when it opens next.
  if (menue_->isVisible()) return;
  menueBauen(std::move(eintraege));
}

void TraySymbol::menueBauen(std::vector<MenueEintrag> eintraege) {
  menue_->clear();
  // clear() drops the actions but keeps the submenus, which are children of the menu.
  for (QMenu* alt : menue_->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) alt->deleteLater();
  fuelleMenue(
      *menue_, eintraege, [this](MenueAktion a) { return aktionen_.count(a) > 0; },
      [this](MenueAktion a, const MenueEintrag::Daten& d) {
        // Looked up at the click: a handler may have been replaced since the menu was built.
        if (const auto it = aktionen_.find(a); it != aktionen_.end()) it->second(d);
      });
  gebaut_ = std::move(eintraege);
  aktionenGeaendert_ = false;
}

void TraySymbol::symbolAktualisieren(const std::vector<KopplungsAnzeige>& zeilen, const std::string& version) {
  verbunden_ = alleVerbunden(zeilen);
  zeichneSymbol();
  icon_->setToolTip(tooltipText(tooltipZeilen(zeilen, version, uhrzeitText)));
  const bool da = QSystemTrayIcon::isSystemTrayAvailable();
  if (!da && !hostGemeldet_) {
    journal_.info("Kein Infobereich für das Symbol gefunden; Aufträge laufen weiter");
    hostGemeldet_ = true;
  }
  if (da && !hostDa_) {
    // A host that appears later gets the icon now.
    icon_->hide();
    icon_->show();
  } else if (!icon_->isVisible()) {
    icon_->show();
  }
  hostDa_ = da;
}

void TraySymbol::nachricht(const QString& titel, const QString& text) { icon_->showMessage(titel, text); }

void TraySymbol::zeichneSymbol() {
  // The tray's colour is asked at every redraw: a panel that changes its theme tells it anew.
  const Symbol::Ton ton = Symbol::ton(trayVordergrund());
  if (gezeichnet_ && gezeichnet_->first == verbunden_ && gezeichnet_->second == ton) return;
  icon_->setIcon(Symbol::statusIcon(verbunden_, ton));
  gezeichnet_ = {verbunden_, ton};
}

}  // namespace pontivo
