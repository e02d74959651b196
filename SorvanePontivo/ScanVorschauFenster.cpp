/*
 * Shows the decoded pages as tiles and turns clicks into changes of the model. The page buttons go
 * through tue(), which changes modell_ and then has neuZeichnen() rebuild the whole list from it;
 * the images in bilder_ stay unturned and are rotated afresh for each drawing. Upload, discard and
 * closing by the user go through ende() to the callback. ende() itself closes nothing: the owner
 * of the callback does that with stillSchliessen().
 */
#include "SorvanePontivo/ScanVorschauFenster.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTransform>
#include <QVBoxLayout>

#include "QuenorKern/config/Texte.h"

namespace pontivo {

namespace {

constexpr int kachelBreite = 140;
constexpr int kachelHoehe = 170;

QString tx(std::string_view schluessel, std::initializer_list<TextArgument> argumente = {}) {
  return QString::fromStdString(Texte::t(schluessel, argumente));
}

// The page turned as the user sees it, fitted into the tile.
QIcon kachel(const QImage& bild, int drehen) {
  const QImage gedreht = drehen == 0 ? bild : bild.transformed(QTransform().rotate(drehen), Qt::SmoothTransformation);
  QPixmap flaeche(kachelBreite, kachelHoehe);
  flaeche.fill(Qt::transparent);
  QPainter p(&flaeche);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(128, 128, 128, 31));
  p.drawRoundedRect(QRectF(0, 0, kachelBreite, kachelHoehe), 6, 6);
  // Scaled after the turn, into 132 × 162, so at least 4 pixels stay free on each side. A 240 ×
  // 360 page becomes 108 × 162 and is drawn at (16, 4); turned by 90 degrees it is 360 × 240,
  // becomes 132 × 88 and is drawn at (4, 41).
  const QImage passend = gedreht.scaled(kachelBreite - 8, kachelHoehe - 8, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  p.drawImage((kachelBreite - passend.width()) / 2, (kachelHoehe - passend.height()) / 2, passend);
  // Ended by hand: p is still alive at the return, and the pixmap must not be copied into the icon
  // while it is being painted on.
  p.end();
  return QIcon(flaeche);
}

}  // namespace

QImage vorschauBild(const std::string& daten, int kante) {
  // Wraps the caller's bytes without copying them, so daten has to stay unchanged until the read
  // is done.
  QByteArray bytes = QByteArray::fromRawData(daten.data(), static_cast<qsizetype>(daten.size()));
  QBuffer puffer(&bytes);
  puffer.open(QIODevice::ReadOnly);
  QImageReader leser(&puffer);
  leser.setAutoTransform(true);
  const QSize voll = leser.size();
  // The size is the one before the automatic turn, which does not matter as the limit is a square.
  // With kante 360 a page of 2480 × 3508 is read as 254 × 360. Smaller images are not enlarged,
  // and one whose size is not known beforehand is read in full.
  if (voll.isValid() && (voll.width() > kante || voll.height() > kante)) {
    leser.setScaledSize(voll.scaled(kante, kante, Qt::KeepAspectRatio));
  }
  QImage bild = leser.read();
  if (!bild.isNull()) bild.detach();  // the bytes belong to the caller
  return bild;
}

ScanVorschauFenster::ScanVorschauFenster(std::map<int, QImage> bilder, std::function<void(VorschauAntwort::Plan)> beiEnde,
                                         QWidget* eltern)
    : QDialog(eltern, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint),
      bilder_(std::move(bilder)),
      modell_([&] {
        // Reads bilder_, not the parameter, which has been moved from by now. This relies on
        // bilder_ being declared before modell_ in the class. The map's ascending keys give the
        // scan order.
        std::vector<int> quellen;
        for (const auto& [id, bild] : bilder_) quellen.push_back(id);
        return quellen;
      }()),
      beiEnde_(std::move(beiEnde)) {
  setWindowTitle(tx("sv.titel"));
  setMinimumSize(860 + 32, 420 + 32);
  resize(880, 520);
  auto* stapel = new QVBoxLayout(this);
  stapel->setContentsMargins(16, 16, 16, 16);
  stapel->setSpacing(12);

  auto* hinweis = new QLabel(tx("sv.hinweis"));
  hinweis->setTextFormat(Qt::PlainText);
  hinweis->setWordWrap(true);
  hinweis->setForegroundRole(QPalette::PlaceholderText);
  stapel->addWidget(hinweis);

  liste_ = new QListWidget;
  liste_->setViewMode(QListView::IconMode);
  liste_->setIconSize(QSize(kachelBreite, kachelHoehe));
  liste_->setGridSize(QSize(kachelBreite + 30, kachelHoehe + 40));
  liste_->setMovement(QListView::Static);
  liste_->setResizeMode(QListView::Adjust);
  liste_->setWrapping(true);
  liste_->setSelectionMode(QAbstractItemView::SingleSelection);
  liste_->setUniformItemSizes(true);
  liste_->setMinimumHeight(260);
  liste_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  connect(liste_, &QListWidget::itemSelectionChanged, this, [this] {
    // An empty selection leaves the model's choice as it is. The redraw deletes all items, so the
    // id is taken out first and nothing in gewaehlt may be used afterwards.
    const auto gewaehlt = liste_->selectedItems();
    if (gewaehlt.isEmpty()) return;
    modell_.waehle(gewaehlt.first()->data(Qt::UserRole).toInt());
    neuZeichnen();
  });
  stapel->addWidget(liste_, 1);

  auto* reihe = new QHBoxLayout;
  // Makes a button, files it under its role for neuZeichnen() and appends it to the row, so the
  // order of the calls below is the order on screen. Auto-default is off because a focused button
  // would otherwise take Return away from the upload button.
  const auto knopf = [&](Knopf k, const char* schluessel) {
    auto* b = new QPushButton(tx(schluessel));
    b->setAutoDefault(false);
    knoepfe_[k] = b;
    reihe->addWidget(b);
    return b;
  };
  connect(knopf(Knopf::links, "sv.links"), &QPushButton::clicked, this, [this] { tue(&ScanVorschauModell::linksDrehen); });
  connect(knopf(Knopf::rechts, "sv.rechts"), &QPushButton::clicked, this, [this] { tue(&ScanVorschauModell::rechtsDrehen); });
  connect(knopf(Knopf::vor, "sv.vor"), &QPushButton::clicked, this, [this] { tue(&ScanVorschauModell::nachVorn); });
  connect(knopf(Knopf::zurueck, "sv.zurueck"), &QPushButton::clicked, this, [this] { tue(&ScanVorschauModell::nachHinten); });
  connect(knopf(Knopf::loeschen, "sv.loeschen"), &QPushButton::clicked, this, [this] { tue(&ScanVorschauModell::loeschen); });
  reihe->addStretch(1);
  connect(knopf(Knopf::verwerfen, "sv.verwerfen"), &QPushButton::clicked, this, [this] { ende(std::nullopt); });
  QPushButton* hoch = knopf(Knopf::hochladen, "sv.hochladen");
  hoch->setDefault(true);  // Return uploads, unless no page is left
  connect(hoch, &QPushButton::clicked, this, [this] {
    if (modell_.hochladenMoeglich()) ende(modell_.plan());
  });
  stapel->addLayout(reihe);
  neuZeichnen();
}

QPushButton* ScanVorschauFenster::knopf(Knopf k) const { return knoepfe_.at(k); }

void ScanVorschauFenster::tue(const std::function<void(ScanVorschauModell&)>& aktion) {
  aktion(modell_);
  neuZeichnen();
}

void ScanVorschauFenster::neuZeichnen() {
  // clear() and setCurrentRow() would otherwise emit itemSelectionChanged, whose handler calls
  // this method again.
  const QSignalBlocker sperre(liste_);
  liste_->clear();
  int n = 0;
  for (const auto& seite : modell_.seiten()) {
    // The label counts the present order from 1 and changes when pages move; the id stored below
    // stays with the page and leads back to its image and its model entry.
    auto* eintrag = new QListWidgetItem(kachel(bilder_.at(seite.id), seite.drehen), tx("sv.seite", {++n}));
    eintrag->setData(Qt::UserRole, seite.id);
    eintrag->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
    liste_->addItem(eintrag);
  }
  if (const auto p = modell_.position()) liste_->setCurrentRow(static_cast<int>(*p));
  const bool seitenAktionen = modell_.seitenAktionenMoeglich();
  for (const Knopf k : {Knopf::links, Knopf::rechts, Knopf::vor, Knopf::zurueck, Knopf::loeschen}) {
    knoepfe_.at(k)->setEnabled(seitenAktionen);
  }
  knoepfe_.at(Knopf::hochladen)->setEnabled(modell_.hochladenMoeglich());
}

void ScanVorschauFenster::ende(VorschauAntwort::Plan plan) {
  if (beiEnde_) beiEnde_(std::move(plan));
}

void ScanVorschauFenster::stillSchliessen() {
  // Set before close(), because closeEvent() runs inside that call and looks at it.
  still_ = true;
  close();
}

void ScanVorschauFenster::closeEvent(QCloseEvent* ereignis) {
  // The callback may call stillSchliessen() while this event is still being handled; still_ then
  // keeps another close event from reporting a second ending.
  if (!still_) ende(std::nullopt);
  // Not QDialog's handler: it would route through reject(), which comes back here.
  ereignis->accept();
}

void ScanVorschauFenster::reject() { close(); }

}  // namespace pontivo
