/*
 * Builds the tabs once and from then on copies a computed state into them. The constructor
 * computes `stand_`, builds the controls, connects the model's change signal and fills in the
 * texts with zeigen(). A user's action goes from the control's handler to the model or to a
 * callback in `h_`; the model's signal then runs aktualisieren(), which replaces `stand_` and
 * refreshes the widgets. Handlers look up their key in `stand_` at the moment of the action, so
 * the form groups and `stand_.formulare` have to stay in step. Pairing rows and form groups are
 * rebuilt when they differ from what was last shown.
 */
#include "SorvanePontivo/EinstellungenFenster.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTabWidget>
#include <QVBoxLayout>

#include "QuenorKern/config/KonfigSchema.h"
#include "QuenorKern/config/Texte.h"

namespace pontivo {

// Keeps the full text beside the displayed one, because QLabel's own text is the shortened form.
// After a resize the shortening has to start from `voll_` again, or a widened label could not get
// its middle back.
class MitteGekuerzt : public QLabel {
 public:
  MitteGekuerzt() {
    setTextFormat(Qt::PlainText);
    // With the horizontal size hint ignored, a long path cannot push its row wider, and the label
    // can become narrower than its text, which is the case kuerzen() handles.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  void setzeText(const QString& text) {
    // zeigen() passes the path on each refresh; an unchanged one needs no new shortening, since
    // resizeEvent() covers changes of width.
    if (voll_ == text) return;
    voll_ = text;
    kuerzen();
  }
  const QString& voll() const { return voll_; }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QLabel::resizeEvent(e);
    kuerzen();
  }

 private:
  // The width is in pixels. The floor of 20 keeps it usable when the layout has squeezed the
  // label: a width of 5 is treated as 20, and the next resize event computes the text anew.
  void kuerzen() { setText(fontMetrics().elidedText(voll_, Qt::ElideMiddle, std::max(width(), 20))); }
  QString voll_;
};

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

QLabel* klartext(const QString& text = {}) {
  auto* l = new QLabel(text);
  l->setTextFormat(Qt::PlainText);  // names, addresses and paths come from servers and users
  return l;
}

// Uses a palette role instead of a fixed colour, so the text follows the desktop's light or dark
// scheme.
void zweitrangig(QWidget* w) { w->setForegroundRole(QPalette::PlaceholderText); }

// Scales the font the widget has at this moment, so 10 pt becomes 8.5 pt. A second call on the
// same widget would shrink it again, therefore it belongs in the building code and not in
// zeigen().
void klein(QWidget* w) {
  QFont f = w->font();
  f.setPointSizeF(f.pointSizeF() * 0.85);
  w->setFont(f);
}

void fett(QWidget* w) {
  QFont f = w->font();
  f.setBold(true);
  w->setFont(f);
}

// A closed padlock, drawn so it needs no icon theme.
QPixmap schloss(const QColor& farbe, int hoehe) {
  // The pixmap gets twice the pixels in each direction and is marked with that ratio, so the
  // painter below still works in units of `hoehe` while the picture stays sharp on dense screens.
  const qreal dpr = 2;
  QPixmap bild(QSize(hoehe, hoehe) * dpr);
  bild.setDevicePixelRatio(dpr);
  bild.fill(Qt::transparent);
  QPainter p(&bild);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal b = hoehe * 0.7, x = (hoehe - b) / 2, koerper = hoehe * 0.45;
  p.setPen(QPen(farbe, hoehe * 0.12));
  p.setBrush(Qt::NoBrush);
  // Qt counts arc angles in sixteenths of a degree, so 180 * 16 is the upper half of the ellipse.
  // For `hoehe` 10 the ellipse spans y 1 to 8 and the half arc ends at y 4.5, just where the body
  // (10 - 4.5 - 1) begins.
  p.drawArc(QRectF(x + b * 0.2, hoehe * 0.1, b * 0.6, hoehe * 0.7), 0, 180 * 16);
  p.setPen(Qt::NoPen);
  p.setBrush(farbe);
  p.drawRoundedRect(QRectF(x, hoehe - koerper - 1, b, koerper), 1.5, 1.5);
  return bild;
}

// The status dot of a pairing row: 9 by 9 units on 18 by 18 pixels, with the same pixel ratio as
// the padlock.
QPixmap punkt(bool gruen) {
  const qreal dpr = 2;
  QPixmap bild(QSize(9, 9) * dpr);
  bild.setDevicePixelRatio(dpr);
  bild.fill(Qt::transparent);
  QPainter p(&bild);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(gruen ? QColor(52, 168, 83) : QColor(220, 50, 47));
  p.drawEllipse(QRectF(0, 0, 9, 9));
  return bild;
}

// Gives the row buttons object names that do not depend on the language, unlike their visible
// text. The switch has no default, so compilers can warn about an enumerator without a name; the
// empty string is for values outside the enumeration.
const char* handlungsName(KopplungsHandlung h) {
  switch (h) {
    case KopplungsHandlung::neuKoppeln: return "neuKoppeln";
    case KopplungsHandlung::trennen: return "trennen";
    case KopplungsHandlung::entfernen: return "entfernen";
    case KopplungsHandlung::hinzufuegen: return "hinzufuegen";
  }
  return "";
}

}  // namespace

// Qt sorts the locations by priority, so the first one is taken. An empty list and an empty first
// entry both count as no documents folder.
std::optional<std::filesystem::path> dokumentenOrdner() {
  const QStringList orte = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
  if (orte.isEmpty() || orte.first().isEmpty()) return std::nullopt;
  return std::filesystem::path(orte.first().toStdString());
}

EinstellungenFenster::EinstellungenFenster(Modell& modell, Handlungen handlungen, QWidget* eltern)
    : QWidget(eltern, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), m_(modell),
      h_(std::move(handlungen)) {
  // The state first: the controls take their keys from it.
  stand_ = berechnen();
  auto* rahmen = new QVBoxLayout(this);
  rahmen->setContentsMargins(16, 16, 16, 16);
  reiter_ = new QTabWidget;
  reiter_->setFixedSize(600, 520);
  // The tabs start without titles; zeigen() sets them by index from `stand_.reiter`. The order
  // here therefore has to match the titles in einstellungenStand() and the constant `scanReiter`
  // (index 3).
  reiter_->addTab(allgemeinReiter(), {});
  reiter_->addTab(kopplungsReiter(), {});
  reiter_->addTab(pdfReiter(), {});
  reiter_->addTab(scanReiterBauen(), {});
  rahmen->addWidget(reiter_);
  // The window takes the size its layout asks for and cannot be resized by the user: 600 + 2 * 16
  // = 632 wide and 520 + 2 * 16 = 552 high.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  connect(reiter_, &QTabWidget::currentChanged, this, [this](int i) {
    if (i == scanReiter && h_.scannerLaden) h_.scannerLaden();
  });
  // Direct: the write that caused the change has returned to the control's handler by then;
  // widgets that go away are deleted later, never inside their own signal.
  connect(&m_, &Modell::geaendert, this, &EinstellungenFenster::aktualisieren);
  zeigen();
}

// When the window is opened again with the scan tab already in front, currentChanged is not
// emitted, so the scanners are asked for here as well.
void EinstellungenFenster::showEvent(QShowEvent* ereignis) {
  QWidget::showEvent(ereignis);
  if (reiter_->currentIndex() == scanReiter && h_.scannerLaden) h_.scannerLaden();
}

void EinstellungenFenster::hideEvent(QHideEvent* ereignis) {
  // Closing the window ends an edit that did not lose the focus first.
  for (std::size_t i = 0; i < gruppen_.size(); ++i) druckerUebernehmen(i);
  QWidget::hideEvent(ereignis);
}

// Called when editing finishes and when the window is hidden. The bounds check covers a late
// signal from a field of an earlier, larger set of groups, which still exists until its deferred
// deletion.
void EinstellungenFenster::druckerUebernehmen(std::size_t i) {
  if (i >= gruppen_.size() || i >= stand_.formulare.size()) return;
  QLineEdit* feld = gruppen_[i].drucker;
  // Once per edit: Return followed by the focus leaving writes once.
  if (!feld->isModified()) return;
  // Cleared before the write, because zeigen() leaves a modified field alone. If "B" was typed
  // over a stored "A" and the write is refused, the redraw can put "A" back.
  feld->setModified(false);
  const FormularGruppe& g = stand_.formulare[i];
  const std::string text = feld->text().toStdString();
  if (text == g.drucker.text) return;  // typed back to what is stored
  // An empty field removes the key.
  m_.setze(g.drucker.schluessel, druckerWert(text));
}

// Puts padlock and text into one container, so that zeige() can show or hide the whole hint with a
// single setVisible().
EinstellungenFenster::Hinweis EinstellungenFenster::hinweisFeld(const QString& name) {
  Hinweis h;
  h.feld = new QWidget;
  h.feld->setObjectName(name);
  auto* reihe = new QHBoxLayout(h.feld);
  reihe->setContentsMargins(0, 0, 0, 0);
  reihe->setSpacing(4);
  h.text = klartext();
  klein(h.text);
  zweitrangig(h.text);
  auto* bild = new QLabel;
  // The padlock is drawn once, here, from the text's current font height less 2 pixels. klein()
  // has to run before this, otherwise the lock would be sized for the larger font.
  bild->setPixmap(schloss(h.text->palette().color(QPalette::PlaceholderText), h.text->fontMetrics().height() - 2));
  reihe->addWidget(bild);
  reihe->addWidget(h.text);
  reihe->addStretch();
  return h;
}

QLabel* EinstellungenFenster::nichtGespeichertFeld(const QString& ort) {
  auto* l = klartext();  // the reason may name a path or a key of the user's file
  l->setObjectName("nichtGespeichert:" + ort);
  l->setWordWrap(true);
  klein(l);
  QPalette p = l->palette();
  // A label paints its text with the WindowText role by default, so overriding that one colour is
  // enough. Calling zweitrangig() on this label would switch the role and lose the red.
  p.setColor(QPalette::WindowText, QColor(200, 40, 40));
  l->setPalette(p);
  return l;
}

// Takes a function instead of a reference because `stand_` is replaced on each refresh: a
// reference into one of its form groups would dangle, while the function finds the current element
// at the time of the click.
QCheckBox* EinstellungenFenster::schalter(std::function<const Schalter&()> s, std::function<void(bool)> danach) {
  auto* feld = new QCheckBox;
  feld->setObjectName(q(s().schluessel));
  // `clicked` comes from the user only, never from showing a value.
  connect(feld, &QCheckBox::clicked, this, [this, s, danach](bool an) {
    m_.setze(s().schluessel, PlistWert(an));
    // Runs after the write, so it can act on the configuration that is now in force and not on the
    // value that was clicked.
    if (danach) danach(an);
  });
  return feld;
}

// Like schalter(), with the entry's position as the link to the model: index i of the box is
// `eintraege[i]` of the current state. An entry without a value makes wahlWert() return nothing,
// which removes the key.
QComboBox* EinstellungenFenster::auswahl(std::function<const Auswahl&()> a, std::function<void()> danach) {
  auto* feld = new QComboBox;
  feld->setObjectName(q(a().schluessel));
  // `activated` is emitted for a choice by the user, not for setCurrentIndex(), so refreshing the
  // box writes nothing. Qt also emits it when the current entry is picked again, and the value is
  // then written once more.
  connect(feld, &QComboBox::activated, this, [this, a, danach](int i) {
    const Auswahl& jetzt = a();
    m_.setze(jetzt.schluessel, wahlWert(jetzt, static_cast<std::size_t>(i)));
    if (danach) danach();
  });
  return feld;
}

EinstellungenFenster::OrdnerFelder EinstellungenFenster::ordnerZeile(QVBoxLayout* ziel,
                                                                     std::function<const OrdnerZeile&()> zeile) {
  OrdnerFelder f;
  auto* reihe = new QHBoxLayout;
  f.beschriftung = klartext();
  f.pfad = new MitteGekuerzt;
  zweitrangig(f.pfad);
  f.knopf = new QPushButton;
  f.knopf->setObjectName(q(zeile().schluessel));
  connect(f.knopf, &QPushButton::clicked, this, [this, zeile] {
    // Copied: the model's change redraws the window while the dialog's answer is written.
    const OrdnerZeile o = zeile();
    if (h_.ordnerWahl)
      m_.ordnerWaehlen(o.schluessel, o.start, h_.ordnerWahl);
    else
      m_.ordnerWaehlen(o.schluessel, o.start);
  });
  reihe->addWidget(f.beschriftung);
  // The stretch gives the path the width that label and button leave over; it has no width of its
  // own to ask for, as its size hint is ignored.
  reihe->addWidget(f.pfad, 1);
  reihe->addWidget(f.knopf);
  ziel->addLayout(reihe);
  return f;
}

QWidget* EinstellungenFenster::allgemeinReiter() {
  auto* seite = new QWidget;
  auto* stapel = new QVBoxLayout(seite);
  auto* form = new QFormLayout;
  // The login item follows the setting in force: a change that was not stored leaves it as it was.
  autostart_ = schalter([this]() -> const Schalter& { return stand_.autostart; },
                        [this](bool) { m_.autostartAnwenden(m_.konfig().autostart()); });
  form->addRow(autostart_);
  autostartHinweis_ = hinweisFeld("verwaltet:Autostart");
  form->addRow(autostartHinweis_.feld);
  spracheText_ = klartext();
  sprache_ = auswahl([this]() -> const Auswahl& { return stand_.sprache; }, [this] {
    // The whole window (and every other) redraws in the language now in force.
    Texte::setzeSprache(m_.konfig().sprache());
    // Texts are looked up while the state is computed, so the new language has to be set before
    // this call asks for a redraw.
    m_.aenderungMelden();
  });
  form->addRow(spracheText_, sprache_);
  spracheHinweis_ = hinweisFeld("verwaltet:Language");
  form->addRow(spracheHinweis_.feld);
  allgemeinNichtGespeichert_ = nichtGespeichertFeld("allgemein");
  form->addRow(allgemeinNichtGespeichert_);
  stapel->addLayout(form);
  stapel->addStretch();
  return seite;
}

// Builds the frame of the tab only; the scroll area stays empty until zeigen() calls
// kopplungenBauen() for the first time.
QWidget* EinstellungenFenster::kopplungsReiter() {
  auto* seite = new QWidget;
  auto* stapel = new QVBoxLayout(seite);
  stapel->setSpacing(10);
  nichtGekoppelt_ = klartext();
  zweitrangig(nichtGekoppelt_);
  stapel->addWidget(nichtGekoppelt_);
  liste_ = new QScrollArea;
  // The rows follow the width of the area, which lets long names wrap; without it they could run
  // out of view, since there is no horizontal scroll bar.
  liste_->setWidgetResizable(true);
  liste_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  liste_->setMinimumHeight(260);
  stapel->addWidget(liste_, 1);
  auto* unten = new QHBoxLayout;
  hinzufuegen_ = new QPushButton;
  hinzufuegen_->setObjectName("hinzufuegen");
  connect(hinzufuegen_, &QPushButton::clicked, this, [this] {
    if (h_.kopplungStarten) h_.kopplungStarten(std::nullopt);
  });
  weitereNicht_ = klartext();
  weitereNicht_->setWordWrap(true);
  klein(weitereNicht_);
  zweitrangig(weitereNicht_);
  unten->addWidget(hinzufuegen_);
  unten->addWidget(weitereNicht_, 1);
  stapel->addLayout(unten);
  kopplungenNichtGespeichert_ = nichtGespeichertFeld("kopplungen");
  stapel->addWidget(kopplungenNichtGespeichert_);
  return seite;
}

QWidget* EinstellungenFenster::pdfReiter() {
  auto* flaeche = new QScrollArea;
  flaeche->setWidgetResizable(true);
  // A permanently visible scroll bar keeps the width of the content the same whether or not the
  // groups fit the height.
  flaeche->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  flaeche->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  flaeche->setFrameShape(QFrame::NoFrame);
  auto* innen = new QWidget;
  auto* stapel = new QVBoxLayout(innen);
  stapel->setSpacing(14);
  hinweisOrdner_ = klartext();
  hinweisOrdner_->setWordWrap(true);
  klein(hinweisOrdner_);
  zweitrangig(hinweisOrdner_);
  stapel->addWidget(hinweisOrdner_);
  // A fixed slot between the hint and the stretch: gruppenBauen() puts its container in here, so
  // rebuilt groups land in the same place.
  gruppenStapel_ = new QVBoxLayout;
  gruppenStapel_->setContentsMargins(0, 0, 0, 0);
  stapel->addLayout(gruppenStapel_);
  stapel->addStretch();
  flaeche->setWidget(innen);
  return flaeche;
}

// Building the tab does not ask for scanners. The box shows what the model holds at each refresh;
// the request is made when the tab comes to the front or the window is shown.
QWidget* EinstellungenFenster::scanReiterBauen() {
  auto* seite = new QWidget;
  auto* stapel = new QVBoxLayout(seite);
  scanKopie_ = schalter([this]() -> const Schalter& { return stand_.scanKopie; });
  stapel->addWidget(scanKopie_);
  scanOrdner_ = ordnerZeile(stapel, [this]() -> const OrdnerZeile& { return stand_.scanOrdner; });
  nurLokal_ = schalter([this]() -> const Schalter& { return stand_.nurLokal; });
  stapel->addWidget(nurLokal_);
  einzelseiten_ = schalter([this]() -> const Schalter& { return stand_.einzelseiten; });
  stapel->addWidget(einzelseiten_);
  auto* reihe = new QHBoxLayout;
  scannerText_ = klartext();
  scanner_ = auswahl([this]() -> const Auswahl& { return stand_.scanner; });
  reihe->addWidget(scannerText_);
  reihe->addWidget(scanner_, 1);
  stapel->addLayout(reihe);
  scanNichtGespeichert_ = nichtGespeichertFeld("scan");
  stapel->addWidget(scanNichtGespeichert_);
  scanHinweis_ = klartext();
  scanHinweis_->setWordWrap(true);
  klein(scanHinweis_);
  zweitrangig(scanHinweis_);
  stapel->addWidget(scanHinweis_);
  stapel->addStretch();
  return seite;
}

void EinstellungenFenster::gruppenBauen() {
  // Deleted later because a rebuild can start inside a signal of one of these controls. Clearing
  // `gruppen_` right after drops the plain pointers, so no code here reaches the old widgets while
  // they wait for deletion.
  if (gruppenFlaeche_) gruppenFlaeche_->deleteLater();
  gruppen_.clear();
  gruppenFlaeche_ = new QWidget;
  auto* stapel = new QVBoxLayout(gruppenFlaeche_);
  stapel->setContentsMargins(0, 0, 0, 0);
  stapel->setSpacing(14);
  for (std::size_t i = 0; i < stand_.formulare.size(); ++i) {
    // The groups always match stand_.formulare: a change of the forms builds them anew first.
    auto g = [this, i]() -> const FormularGruppe& { return stand_.formulare[i]; };
    Gruppe gr;
    auto* kasten = new QGroupBox;
    kasten->setObjectName(q("Print." + g().formular));
    gr.kasten = kasten;
    auto* innen = new QVBoxLayout(kasten);
    innen->setContentsMargins(4 + 6, 4 + 6, 4 + 6, 4 + 6);
    innen->setSpacing(6);
    auto* reihe = new QHBoxLayout;
    gr.modusText = klartext();
    gr.modus = auswahl([g]() -> const Auswahl& { return g().modus; });
    reihe->addWidget(gr.modusText);
    reihe->addWidget(gr.modus, 1);
    innen->addLayout(reihe);
    gr.ordner = ordnerZeile(innen, [g]() -> const OrdnerZeile& { return g().ordner; });
    gr.unterordner = schalter([g]() -> const Schalter& { return g().unterordner; });
    innen->addWidget(gr.unterordner);
    gr.drucker = new QLineEdit;
    gr.drucker->setObjectName(q(g().drucker.schluessel));
    // Written when the edit ends (Return, focus elsewhere, window closed), never a half-typed
    // name that a job arriving meanwhile would be sent to.
    connect(gr.drucker, &QLineEdit::editingFinished, this, [this, i] { druckerUebernehmen(i); });
    innen->addWidget(gr.drucker);
    gr.hinweis = hinweisFeld(q("verwaltet:Print." + g().formular));
    innen->addWidget(gr.hinweis.feld);
    gr.nichtGespeichert = nichtGespeichertFeld(q("Print." + g().formular));
    innen->addWidget(gr.nichtGespeichert);
    stapel->addWidget(kasten);
    // A copy of pointers only. The widgets belong to the tree under `gruppenFlaeche_`, so clearing
    // `gruppen_` destroys none of them.
    gruppen_.push_back(gr);
  }
  gruppenStapel_->addWidget(gruppenFlaeche_);
  // Remembers names and their order, not values: a changed folder or printer is updated in place,
  // while an added, removed or moved form leads zeigen() to rebuild.
  gezeigteFormulare_.clear();
  for (const auto& f : stand_.formulare) gezeigteFormulare_.push_back(f.formular);
}

void EinstellungenFenster::kopplungenBauen() {
  // The old rows go later: this may run inside one of their buttons' click.
  if (QWidget* alt = liste_->takeWidget()) alt->deleteLater();
  auto* innen = new QWidget;
  auto* stapel = new QVBoxLayout(innen);
  for (std::size_t i = 0; i < stand_.kopplungen.size(); ++i) {
    const KopplungsZeile& z = stand_.kopplungen[i];
    auto* zeile = new QWidget;
    zeile->setObjectName(QStringLiteral("kopplung:%1").arg(i));
    auto* reihe = new QHBoxLayout(zeile);
    reihe->setContentsMargins(0, 3, 0, 3);
    auto* kreis = new QLabel;
    kreis->setObjectName(z.verbunden ? "verbunden" : "nichtVerbunden");
    kreis->setPixmap(punkt(z.verbunden));
    reihe->addWidget(kreis, 0, Qt::AlignVCenter);
    auto* spalte = new QVBoxLayout;
    spalte->setSpacing(2);
    // Long names and addresses wrap; the buttons keep their room.
    auto* name = klartext(q(z.name));
    name->setObjectName("name");
    name->setWordWrap(true);
    fett(name);
    auto* unter = klartext(q(z.unterzeile));
    unter->setObjectName("status");
    unter->setWordWrap(true);
    klein(unter);
    zweitrangig(unter);
    spalte->addWidget(name);
    spalte->addWidget(unter);
    reihe->addLayout(spalte, 1);
    for (const KopplungsKnopf& k : z.knoepfe) {
      auto* knopf = new QPushButton(q(k.text));
      knopf->setObjectName(handlungsName(k.handlung));
      // The row is copied: the list is rebuilt while the action runs.
      connect(knopf, &QPushButton::clicked, this, [this, z, h = k.handlung] { knopfGedrueckt(z, h); });
      reihe->addWidget(knopf, 0, Qt::AlignVCenter);
    }
    stapel->addWidget(zeile);
  }
  stapel->addStretch();
  liste_->setWidget(innen);
  gezeigteKopplungen_ = stand_.kopplungen;
  // Needed for the start without pairings: the empty list equals the initially empty
  // `gezeigteKopplungen_`, so the comparison in zeigen() alone would see nothing to build.
  kopplungenGebaut_ = true;
}

// `z` is the copy held by the button's handler, so it stays valid when the action replaces
// `stand_.kopplungen`. Callbacks that were not supplied are skipped.
void EinstellungenFenster::knopfGedrueckt(const KopplungsZeile& z, KopplungsHandlung h) {
  switch (h) {
    // Both hand over the row's address, so the pairing need not ask for one, unlike the button
    // below the list, which passes nothing.
    case KopplungsHandlung::neuKoppeln:
    case KopplungsHandlung::hinzufuegen:
      if (h_.kopplungStarten) h_.kopplungStarten(z.base);
      return;
    case KopplungsHandlung::trennen:
      if (z.eintrag && h_.trennen) h_.trennen(*z.eintrag);
      return;
    case KopplungsHandlung::entfernen:
      // The second branch tests `!z.eintrag` again on purpose: without it, a paired row with no
      // `entfernen` callback would fall through and remove the address setting instead of doing
      // nothing.
      if (z.eintrag && h_.entfernen) h_.entfernen(*z.eintrag);
      // The address typed first is only a setting of the user's.
      else if (!z.eintrag && z.ersteAdresse) m_.setze("OdooAddress", std::nullopt);
      return;
  }
}

// Collects what the mapping cannot read from the configuration itself. It touches no widget, which
// lets the constructor call it before any control exists. Without a `zeilen` callback the rows
// stay empty and the window shows the text for no pairing.
EinstellungenStand EinstellungenFenster::berechnen() const {
  EinstellungenLage lage;
  if (h_.zeilen) lage.zeilen = h_.zeilen();
  lage.formulare = KonfigSchema::formulare(m_.konfig());
  lage.scanner = m_.scanner();
  lage.dokumente = h_.dokumente;
  lage.nichtGespeichert = m_.nichtGespeichert();
  return einstellungenStand(m_.konfig(), lage);
}

// The two steps belong together: after the new state is stored, the form groups may not match it
// until zeigen() has run.
void EinstellungenFenster::aktualisieren() {
  stand_ = berechnen();
  zeigen();
}

void EinstellungenFenster::zeige(QCheckBox* feld, const Schalter& s) {
  feld->setText(q(s.text));
  // Does not emit `clicked`, so showing a value writes nothing. It also undoes a click whose write
  // failed: the box goes back to the stored state.
  feld->setChecked(s.an);
  feld->setEnabled(s.aktiv);
}

// Refills the box only when the number or a text of the entries differs. After a language switch
// the language box still has 3 entries, but the text of entry 0 has changed, so it is cleared and
// filled again. The values are not kept in the box; handlers read them from `stand_` by index.
void EinstellungenFenster::zeige(QComboBox* feld, const Auswahl& a) {
  bool gleich = feld->count() == static_cast<int>(a.eintraege.size());
  for (int i = 0; gleich && i < feld->count(); ++i) gleich = feld->itemText(i) == q(a.eintraege[i].text);
  if (!gleich) {
    feld->clear();
    for (const Wahl& w : a.eintraege) feld->addItem(q(w.text));
  }
  feld->setCurrentIndex(static_cast<int>(a.gewaehlt));
  feld->setEnabled(a.aktiv);
}

void EinstellungenFenster::zeige(const OrdnerFelder& f, const OrdnerZeile& o) {
  f.beschriftung->setText(q(o.beschriftung));
  f.pfad->setzeText(q(o.pfad));
  f.knopf->setText(q(o.knopf));
  f.knopf->setEnabled(o.aktiv);
}

void EinstellungenFenster::zeige(const Hinweis& h, const std::string& text, bool sichtbar) {
  h.text->setText(q(text));
  h.feld->setVisible(sichtbar);
}

// An absent text hides the label, so it takes no room in the layout; the old text is cleared as
// well.
void EinstellungenFenster::zeige(QLabel* feld, const std::optional<std::string>& text) {
  feld->setText(q(text.value_or("")));
  feld->setVisible(text.has_value());
}

// Reads `stand_` alone and can be repeated at any time once the tabs are built. Apart from the
// pairing rows and form groups it creates no widgets.
void EinstellungenFenster::zeigen() {
  const EinstellungenStand& s = stand_;
  setWindowTitle(q(s.titel));
  for (int i = 0; i < reiter_->count() && i < static_cast<int>(s.reiter.size()); ++i) reiter_->setTabText(i, q(s.reiter[i]));

  zeige(autostart_, s.autostart);
  zeige(autostartHinweis_, s.verwaltet, s.autostartHinweis);
  spracheText_->setText(q(s.sprache.text));
  zeige(sprache_, s.sprache);
  zeige(spracheHinweis_, s.verwaltet, s.spracheHinweis);
  zeige(allgemeinNichtGespeichert_, s.allgemeinNichtGespeichert);

  nichtGekoppelt_->setText(q(s.nichtGekoppelt.value_or("")));
  nichtGekoppelt_->setVisible(s.nichtGekoppelt.has_value());
  if (!kopplungenGebaut_ || gezeigteKopplungen_ != s.kopplungen) kopplungenBauen();
  hinzufuegen_->setText(q(s.hinzufuegen));
  hinzufuegen_->setEnabled(s.hinzufuegenAktiv);
  weitereNicht_->setText(q(s.weitereNicht.value_or("")));
  weitereNicht_->setVisible(s.weitereNicht.has_value());
  zeige(kopplungenNichtGespeichert_, s.kopplungenNichtGespeichert);

  hinweisOrdner_->setText(q(s.hinweisOrdner));
  std::vector<std::string> formulare;
  for (const auto& f : s.formulare) formulare.push_back(f.formular);
  // Has to come before the loop, which indexes `s.formulare` by the size of `gruppen_`. If the
  // forms go from A, B to A, B, C, the lists differ, three groups are built and the loop finds a
  // form for each.
  if (!gruppenFlaeche_ || formulare != gezeigteFormulare_) gruppenBauen();
  for (std::size_t i = 0; i < gruppen_.size(); ++i) {
    const FormularGruppe& f = s.formulare[i];
    Gruppe& g = gruppen_[i];
    // The cast holds because gruppenBauen() stores nothing but a QGroupBox in `kasten`.
    static_cast<QGroupBox*>(g.kasten)->setTitle(q(f.titel));
    g.modusText->setText(q(f.modus.text));
    zeige(g.modus, f.modus);
    zeige(g.ordner, f.ordner);
    zeige(g.unterordner, f.unterordner);
    // A field being typed in keeps what was typed until its edit ends.
    if (!g.drucker->isModified() && g.drucker->text() != q(f.drucker.text)) g.drucker->setText(q(f.drucker.text));
    g.drucker->setPlaceholderText(q(f.drucker.platzhalter));
    g.drucker->setEnabled(f.drucker.aktiv);
    zeige(g.hinweis, s.verwaltet, f.verwaltetHinweis);
    zeige(g.nichtGespeichert, f.nichtGespeichert);
  }

  zeige(scanKopie_, s.scanKopie);
  zeige(scanOrdner_, s.scanOrdner);
  zeige(nurLokal_, s.nurLokal);
  zeige(einzelseiten_, s.einzelseiten);
  scannerText_->setText(q(s.scanner.text));
  zeige(scanner_, s.scanner);
  scanHinweis_->setText(q(s.hinweisOrdner));
  zeige(scanNichtGespeichert_, s.scanNichtGespeichert);
}

}  // namespace pontivo
