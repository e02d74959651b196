#include "SorvanePontivo/Symbol.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace pontivo::Symbol {

namespace {

const QColor gruen(52, 199, 89);
constexpr int kBand = 16;
const QColor rot(255, 59, 48);

// The form of `form` filled with one colour, keeping its opacity.
QImage getoent(const QImage& form, const QColor& farbe, QSize pixel, qreal skala) {
  QImage schicht(pixel, QImage::Format_ARGB32_Premultiplied);
  schicht.fill(Qt::transparent);
  QPainter p(&schicht);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.scale(skala, skala);
  const QRectF formRechteck(1, 1, 16, 16);
  p.drawImage(formRechteck, form);
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(formRechteck, farbe);
  return schicht;
}

}  // namespace

Ton ton(const std::optional<QColor>& trayVordergrund) {
  const QColor dunkel(20, 20, 20, 230), hell(245, 245, 245, 230);
  // A panel may switch between light and dark without announcing its colour again: the rim, in
  // the opposite shade of the form, keeps the symbol legible on either.
  if (trayVordergrund && trayVordergrund->isValid())
    return {*trayVordergrund, trayVordergrund->lightnessF() >= 0.5 ? dunkel : hell};
  return {QColor(245, 245, 245), dunkel};
}

int maskenAlpha(int r, int g, int b) {
  // 255 · 1.25 · (1 − L/255) with L = 0.299 R + 0.587 G + 0.114 B, in integers so that the
  // borders (L = 51 gives exactly 255) do not depend on rounding.
  const long summe = 299L * r + 587L * g + 114L * b;  // 1000 · L
  const long alpha = (255000L - summe) / 800;
  return static_cast<int>(std::clamp(alpha, 0L, 255L));
}

std::optional<QImage> formAusSvg(const QString& pfad) {
  QSvgRenderer renderer(pfad);
  if (!renderer.isValid()) return std::nullopt;
  QImage bild(formSeite, formSeite, QImage::Format_ARGB32);
  if (bild.isNull()) return std::nullopt;
  bild.fill(Qt::white);
  // The raster engine hands a fill of more than some 96 spans to a pool of threads, which then
  // idle for 30 s before they end: a burst of wake-ups half a minute after every start. Drawn in
  // bands of 16 rows, each fill stays below that and the symbol starts no thread.
  for (int y = 0; y < formSeite; y += kBand) {
    QPainter p(&bild);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(0, y, formSeite, kBand);
    renderer.render(&p, QRectF(0, 0, formSeite, formSeite));
  }
  for (int y = 0; y < bild.height(); ++y) {
    auto* zeile = reinterpret_cast<QRgb*>(bild.scanLine(y));
    for (int x = 0; x < bild.width(); ++x) {
      const QRgb px = zeile[x];
      zeile[x] = qRgba(0, 0, 0, maskenAlpha(qRed(px), qGreen(px), qBlue(px)));
    }
  }
  return bild;
}

QImage ringForm() {
  QImage bild(formSeite, formSeite, QImage::Format_ARGB32_Premultiplied);
  bild.fill(Qt::transparent);
  QPainter p(&bild);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 22));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(24, 24, formSeite - 48, formSeite - 48));
  return bild;
}

const QImage& form() {
  // A function-local static is initialised once even when two threads get here first.
  static const QImage einmal = [] {
    if (auto f = formAusSvg(QStringLiteral(":/grundsymbol.svg"))) return *f;
    return ringForm();
  }();
  return einmal;
}

QImage statusBild(bool verbunden, const Ton& ton, const QImage& form, qreal skala) {
  const QSize pixel(static_cast<int>(std::lround(bildBreite * skala)), static_cast<int>(std::lround(bildHoehe * skala)));
  QImage bild(pixel, QImage::Format_ARGB32_Premultiplied);
  bild.fill(Qt::transparent);
  QPainter p(&bild);
  p.setRenderHint(QPainter::Antialiasing);
  // The form is tinted on a layer of its own, so that the tint cannot touch the mark; the rim is
  // the same form in the rim colour, laid around it in every direction.
  if (ton.rand) {
    const QImage rand = getoent(form, *ton.rand, pixel, skala);
    const qreal r = std::max<qreal>(1, skala);
    for (int i = 0; i < 16; ++i) {
      const qreal winkel = i * std::numbers::pi / 8;
      p.drawImage(QPointF(r * std::cos(winkel), r * std::sin(winkel)), rand);
    }
  }
  p.drawImage(0, 0, getoent(form, ton.form, pixel, skala));
  p.scale(skala, skala);
  // The mark sits at the lower right, overlapping the form (y grows downward here).
  if (verbunden) {
    p.setPen(Qt::NoPen);
    p.setBrush(gruen);
    p.drawEllipse(QRectF(14.5, 9.5, 8, 8));
  } else {
    QPen stift(rot, 2);
    stift.setCapStyle(Qt::RoundCap);
    p.setPen(stift);
    QPainterPath kreuz;
    kreuz.moveTo(15.5, 16.5);
    kreuz.lineTo(21.5, 10.5);
    kreuz.moveTo(15.5, 10.5);
    kreuz.lineTo(21.5, 16.5);
    p.drawPath(kreuz);
  }
  return bild;
}

QImage statusBild(bool verbunden, const Ton& ton, qreal skala) { return statusBild(verbunden, ton, form(), skala); }

QIcon statusIcon(bool verbunden, const Ton& ton) {
  QIcon icon;
  for (const int skala : {1, 2, 3}) {
    const int seite = bildBreite * skala;
    QPixmap quadrat(seite, seite);
    quadrat.fill(Qt::transparent);
    QPainter p(&quadrat);
    p.drawImage(0, (seite - bildHoehe * skala) / 2, statusBild(verbunden, ton, skala));
    p.end();
    icon.addPixmap(quadrat);
  }
  return icon;
}

}  // namespace pontivo::Symbol
