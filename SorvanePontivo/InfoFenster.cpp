/*
 * Builds the about dialog from an InfoStand. The constructor sets up the scroll area once and ties
 * the model's geaendert signal to aktualisieren, which computes the state, discards the old
 * content and lays out a new widget. The button pointers are set anew on every rebuild, so a
 * button fetched earlier belongs to discarded content.
 */
#include "SorvanePontivo/InfoFenster.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "SorvanePontivo/Modell.h"

namespace pontivo {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// groesse scales the default font: 1.5 turns 10 pt into 15 pt.
QLabel* zeile(const std::string& text, qreal groesse = 1.0, bool fett = false) {
  auto* l = new QLabel(q(text));
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  QFont f = l->font();
  f.setPointSizeF(f.pointSizeF() * groesse);
  f.setBold(fett);
  l->setFont(f);
  return l;
}

QFrame* teiler() {
  auto* t = new QFrame;
  t->setFrameShape(QFrame::HLine);
  t->setFrameShadow(QFrame::Sunken);
  return t;
}

// A link with a visible label, opened through the desktop (mail, telephone or browser).
QLabel* verweis(const InfoVerweis& v) {
  // The label is rich text, so both parts are escaped; a quote in the address would otherwise end
  // the href. Both are filled in by one arg call, so a "%2" inside the address is not taken for a
  // placeholder.
  auto* l = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(q(v.adresse).toHtmlEscaped(), q(v.text).toHtmlEscaped()));
  l->setTextFormat(Qt::RichText);
  l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  l->setOpenExternalLinks(true);
  return l;
}

QWidget* block(const std::string& titel, const std::vector<InfoVerweis>& verweise, const char* name) {
  auto* w = new QWidget;
  w->setObjectName(name);
  auto* stapel = new QVBoxLayout(w);
  stapel->setContentsMargins(0, 0, 0, 0);
  stapel->setSpacing(3);
  stapel->addWidget(zeile(titel, 1.0, true));
  for (const auto& v : verweise) stapel->addWidget(verweis(v));
  return w;
}

}  // namespace

// The model is kept by reference and must outlive the window. The signal covers later changes
// only, hence the direct call of aktualisieren at the end.
InfoFenster::InfoFenster(Modell& modell, Update update, QWidget* eltern)
    : QDialog(eltern, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), m_(modell),
      update_(std::move(update)) {
  auto* rahmen = new QVBoxLayout(this);
  rahmen->setContentsMargins(0, 0, 0, 0);
  flaeche_ = new QScrollArea;
  flaeche_->setWidgetResizable(true);
  flaeche_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  flaeche_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  flaeche_->setFrameShape(QFrame::NoFrame);
  flaeche_->setFixedSize(460, 700);
  rahmen->addWidget(flaeche_);
  // The dialog takes the size its layout asks for, here the fixed 460 by 700 of the scroll area,
  // and the user cannot resize it.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  connect(&m_, &Modell::geaendert, this, &InfoFenster::aktualisieren);
  aktualisieren();
}

void InfoFenster::aktualisieren() {
  // An empty angebot function counts as no offer. Whether installieren is set decides if the
  // button is enabled.
  stand_ = infoStand(m_.version(), m_.build(), update_.angebot ? update_.angebot() : std::nullopt,
                     static_cast<bool>(update_.installieren));
  const InfoStand& s = stand_;
  setWindowTitle(q(s.titel));

  // Built anew; the old content goes later, since this may run inside one of its buttons' click.
  if (QWidget* alt = flaeche_->takeWidget()) alt->deleteLater();
  auto* innen = new QWidget;
  auto* stapel = new QVBoxLayout(innen);
  stapel->setContentsMargins(20, 20, 20, 20);
  stapel->setSpacing(10);
  // The scroll area stretches its content to the full height; this keeps the rows together at the
  // top.
  stapel->setAlignment(Qt::AlignTop);

  const QPixmap logo(QStringLiteral(":/sorvane-logo.png"));
  // A logo that cannot be loaded gives a null pixmap, and the row is left out.
  if (!logo.isNull()) {
    auto* bild = new QLabel;
    bild->setObjectName("logo");
    const qreal dpr = devicePixelRatioF();
    // Scaled in device pixels to stay sharp: at a ratio of 2 the pixmap is 400 px wide, and
    // setting the ratio brings it back to 200 logical pixels.
    QPixmap skaliert = logo.scaledToWidth(qRound(200 * dpr), Qt::SmoothTransformation);
    skaliert.setDevicePixelRatio(dpr);
    bild->setPixmap(skaliert);
    stapel->addWidget(bild, 0, Qt::AlignHCenter);
  }
  for (auto* l : {zeile(s.produkt, 1.5, true), zeile(s.version)}) {
    l->setAlignment(Qt::AlignHCenter);
    stapel->addWidget(l);
  }
  // The last item is the version label at this point, so this must stay directly after the loop.
  stapel->itemAt(stapel->count() - 1)->widget()->setForegroundRole(QPalette::PlaceholderText);

  // The old button is deleted later, so its QPointer would still be set here; without an offer
  // updateKnopf must give nothing.
  updateKnopf_ = nullptr;
  if (s.update) {
    auto* reihe = new QHBoxLayout;
    auto* text = zeile(*s.update, 1.0, true);
    text->setWordWrap(false);
    text->setObjectName("update");
    QPalette p = text->palette();
    p.setColor(QPalette::WindowText, QColor(230, 126, 0));
    text->setPalette(p);
    updateKnopf_ = new QPushButton(q(s.updateKnopf));
    // Push buttons in a dialog are auto-default, and a focused one would take Return from the
    // close button.
    updateKnopf_->setAutoDefault(false);
    updateKnopf_->setEnabled(s.updateKnopfAktiv);
    connect(updateKnopf_, &QPushButton::clicked, this, [this] {
      if (update_.installieren) update_.installieren();
    });
    reihe->addStretch();
    reihe->addWidget(text);
    reihe->addWidget(updateKnopf_);
    reihe->addStretch();
    stapel->addLayout(reihe);
  }
  auto* hersteller = zeile(s.hersteller, 0.9);
  hersteller->setAlignment(Qt::AlignHCenter);
  stapel->addWidget(hersteller);
  stapel->addWidget(teiler());
  stapel->addWidget(block(s.kontakt, s.kontakte, "kontakt"));
  stapel->addWidget(block(s.webseiten, s.seiten, "webseiten"));
  stapel->addWidget(teiler());
  auto* odoo = zeile(s.odoo, 0.85);
  odoo->setForegroundRole(QPalette::PlaceholderText);
  stapel->addWidget(odoo);
  auto* unten = new QHBoxLayout;
  unten->addStretch();
  schliessen_ = new QPushButton(q(s.schliessen));
  schliessen_->setObjectName("schliessen");
  schliessen_->setDefault(true);  // Return
  connect(schliessen_, &QPushButton::clicked, this, &QDialog::close);
  unten->addWidget(schliessen_);
  stapel->addLayout(unten);
  // The scroll area now owns innen. The next rebuild gets it back through takeWidget and has to
  // delete it itself.
  flaeche_->setWidget(innen);
}

}  // namespace pontivo
