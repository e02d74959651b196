#pragma once
// The tray icon and its menu: maps the plain model (StatusMenue) to QSystemTrayIcon and QMenu and
// decides nothing itself. The owner builds the menu once its handlers are in place and asks again
// on every change of state; a tray host that reads the menu over D-Bus sees it current without
// announcing the opening first. Titles are plain text with "&" escaped; the tooltip is plain text,
// one line per "\n". GUI thread only.
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "SorvanePontivo/StatusMenue.h"
#include "SorvanePontivo/Symbol.h"

namespace pontivo {

class Journal;

// A menu title as QMenu shows it literally: "&" would otherwise mark a shortcut.
QString menueTitel(const std::string& titel);
// Tooltip lines as plain text, joined with "\n".
QString tooltipText(const std::vector<std::string>& zeilen);
// Fills `menue` with the entries. An entry whose action has no handler is shown disabled.
void fuelleMenue(QMenu& menue, const std::vector<MenueEintrag>& eintraege,
                 const std::function<bool(MenueAktion)>& verfuegbar,
                 const std::function<void(MenueAktion, const MenueEintrag::Daten&)>& waehle);

class TraySymbol : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void(const MenueEintrag::Daten&)>;

  // `stand` is asked for the menu's state whenever the menu is rebuilt. The menu stays empty until
  // the first menueAktualisieren(), so that it is never shown without its handlers.
  TraySymbol(std::function<MenueStand()> stand, Journal& journal, QObject* eltern = nullptr);
  ~TraySymbol() override;

  // An empty handler removes the action (its entry is then disabled). Once the menu is built, a
  // change of handlers rebuilds it.
  void setzeAktion(MenueAktion aktion, Handler handler);
  // Redraws symbol and tooltip from the rows; shows the icon once a tray host is there.
  void symbolAktualisieren(const std::vector<KopplungsAnzeige>& zeilen, const std::string& version);
  // Builds the menu from the current state when it differs from the one shown. A menu open on
  // screen is left alone: it is built afresh when it opens next.
  void menueAktualisieren();
  // The tray's own balloon, the fallback of the desktop notifications.
  void nachricht(const QString& titel, const QString& text);

  QMenu* menue() const { return menue_.get(); }
  QSystemTrayIcon* icon() const { return icon_; }

 private:
  void zeichneSymbol();
  void menueBauen(std::vector<MenueEintrag> eintraege);

  std::function<MenueStand()> stand_;
  Journal& journal_;
  std::unique_ptr<QMenu> menue_;  // a QMenu has no QObject parent here: it is a top-level popup
  QSystemTrayIcon* icon_;
  std::map<MenueAktion, Handler> aktionen_;
  std::optional<std::vector<MenueEintrag>> gebaut_;  // what the menu shows; nothing before the first build
  bool aktionenGeaendert_ = false;
  bool verbunden_ = false;
  std::optional<std::pair<bool, Symbol::Ton>> gezeichnet_;  // what the icon shows
  bool hostGemeldet_ = false;
  bool hostDa_ = false;
};

}  // namespace pontivo
