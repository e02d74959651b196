#pragma once
// The tray icon and its menu: maps the plain model (StatusMenue) to QSystemTrayIcon and QMenu and
// decides nothing itself. The menu is rebuilt when it is about to open and on every change,
// because some tray hosts never announce the opening. Titles are plain text with "&" escaped; the
// tooltip is sent as escaped HTML, since tray hosts render markup there. GUI thread only.
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SorvanePontivo/StatusMenue.h"

namespace pontivo {

class Journal;

// A menu title as QMenu shows it literally: "&" would otherwise mark a shortcut.
QString menueTitel(const std::string& titel);
// Tooltip lines as rich text that shows exactly these characters.
QString tooltipText(const std::vector<std::string>& zeilen);
// Fills `menue` with the entries. An entry whose action has no handler is shown disabled.
void fuelleMenue(QMenu& menue, const std::vector<MenueEintrag>& eintraege,
                 const std::function<bool(MenueAktion)>& verfuegbar,
                 const std::function<void(MenueAktion, const MenueEintrag::Daten&)>& waehle);

class TraySymbol : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void(const MenueEintrag::Daten&)>;

  // `stand` is asked for the menu's state whenever the menu is rebuilt.
  TraySymbol(std::function<MenueStand()> stand, Journal& journal, QObject* eltern = nullptr);
  ~TraySymbol() override;

  void setzeAktion(MenueAktion aktion, Handler handler);
  // Redraws symbol and tooltip from the rows; shows the icon once a tray host is there.
  void symbolAktualisieren(const std::vector<KopplungsAnzeige>& zeilen, const std::string& version);
  void menueAktualisieren();
  // The tray's own balloon, the fallback of the desktop notifications.
  void nachricht(const QString& titel, const QString& text);

  QMenu* menue() const { return menue_.get(); }
  QSystemTrayIcon* icon() const { return icon_; }

 protected:
  bool eventFilter(QObject* ziel, QEvent* ereignis) override;

 private:
  void zeichneSymbol();

  std::function<MenueStand()> stand_;
  Journal& journal_;
  std::unique_ptr<QMenu> menue_;  // a QMenu has no QObject parent here: it is a top-level popup
  QSystemTrayIcon* icon_;
  std::map<MenueAktion, Handler> aktionen_;
  bool verbunden_ = false;
  bool hostGemeldet_ = false;
  bool hostDa_ = false;
};

}  // namespace pontivo
