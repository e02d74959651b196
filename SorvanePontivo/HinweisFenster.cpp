/*
 * Shows small notice panels and keeps them in one list that zeigen, schliessen and anordnen share.
 * zeigen adds a panel, lays out the stack and starts a timer; a click or the timer leads to
 * schliessen, which drops the entry, closes the panel and lays out the rest. The order of the list
 * is the order on screen, from the top down.
 */
#include "SorvanePontivo/HinweisFenster.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace pontivo {

namespace {

constexpr int rand = 6;  // clear margin around the card, room for its shadow

// Returned by reference, so callers change the one shared list. The QPointer turns null when its
// panel is deleted by other means, so an entry can outlive its panel.
std::vector<std::pair<QPointer<HinweisPanel>, QString>>& liste() {
  static std::vector<std::pair<QPointer<HinweisPanel>, QString>> offen;  // GUI thread only
  return offen;
}

QLabel* zeile(const QString& text, int punkte, bool mittel) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);  // texts come from servers and errors
  QFont schrift = label->font();
  schrift.setPixelSize(punkte);
  if (mittel) schrift.setWeight(QFont::Medium);
  label->setFont(schrift);
  return label;
}

}  // namespace

HinweisPanel::HinweisPanel(const QString& text, const std::optional<QString>& zusatz, bool gelb)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus),
      text_(text) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_DeleteOnClose);
  setFocusPolicy(Qt::NoFocus);
  auto* stapel = new QVBoxLayout(this);
  stapel->setSpacing(3);
  // The text sits 14 px inside the card's left and right edges, which makes 20 px from the
  // window's edge.
  stapel->setContentsMargins(rand + 14, rand + 10, rand + 14, rand + 10);
  auto* haupt = zeile(text, 13, true);
  if (gelb) {
    QPalette p = haupt->palette();
    p.setColor(QPalette::WindowText, QColor(255, 149, 0));
    haupt->setPalette(p);
  }
  stapel->addWidget(haupt);
  if (zusatz) {
    auto* zweite = zeile(*zusatz, 12, false);
    QPalette p = zweite->palette();
    p.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
    zweite->setPalette(p);
    stapel->addWidget(zweite);
  }
  setMinimumWidth(280 + 2 * rand);
  adjustSize();
}

void HinweisPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath karte;
  // The card is drawn 6 px inside the window; the strip around it stays transparent.
  karte.addRoundedRect(QRectF(rect()).adjusted(rand, rand, -rand, -rand), 10, 10);
  QColor grund = palette().color(QPalette::Window);
  grund.setAlpha(245);
  p.fillPath(karte, grund);
  QColor linie = palette().color(QPalette::WindowText);
  linie.setAlphaF(0.15);
  p.setPen(QPen(linie, 0.5));
  p.drawPath(karte);
}

void HinweisPanel::mousePressEvent(QMouseEvent*) { emit angeklickt(); }

namespace HinweisFenster {

std::vector<QPoint> anordnung(const QRect& sichtbar, const QRect& voll, const std::vector<QSize>& groessen) {
  std::vector<QPoint> orte;
  // With a screen top of 0 and a visible top of 40 the first panel starts at max(30, 40) + 6 = 46.
  // If it is 50 high, the next one starts at 46 + 50 + 4 = 100.
  int oben = std::max(voll.top() + 30, sichtbar.top()) + 6;
  for (const QSize& g : groessen) {
    orte.emplace_back(sichtbar.x() + sichtbar.width() - g.width() - 10, oben);
    oben += g.height() + 4;
  }
  return orte;
}

void zeigen(const QString& text, const std::optional<QString>& zusatz, bool gelb, std::chrono::milliseconds frist) {
  auto& offen = liste();
  // Entries of deleted panels go first, or their text would keep the same notice from being shown
  // again.
  offen.erase(std::remove_if(offen.begin(), offen.end(), [](const auto& e) { return e.first.isNull(); }), offen.end());
  if (std::any_of(offen.begin(), offen.end(), [&](const auto& e) { return e.second == text; })) return;
  QPointer<HinweisPanel> panel = new HinweisPanel(text, zusatz, gelb);
  QObject::connect(panel, &HinweisPanel::angeklickt, panel, [panel] { schliessen(panel); });
  offen.emplace_back(panel, text);
  // Placed before it is shown, so it does not appear elsewhere and jump. The constructor's
  // adjustSize has already set the size needed here.
  anordnen();
  panel->show();
  // Not cancelled by an earlier close: it then finds nothing to do.
  QTimer::singleShot(frist, qApp, [panel] {
    if (panel) schliessen(panel);
  });
}

void schliessen(QWidget* panel) {
  auto& offen = liste();
  const auto istEs = [&](const auto& e) { return e.first.data() == panel; };
  // A click and the timer can both ask to close the same panel; the second request finds no entry
  // and changes nothing.
  if (!panel || std::none_of(offen.begin(), offen.end(), istEs)) return;
  offen.erase(std::remove_if(offen.begin(), offen.end(), istEs), offen.end());
  // Qt defers this deletion to the event loop, so a panel closed from its own mousePressEvent
  // still exists when that handler returns.
  panel->close();  // deletes it (WA_DeleteOnClose)
  anordnen();
}

void anordnen() {
  QScreen* schirm = QGuiApplication::primaryScreen();
  if (!schirm && !QGuiApplication::screens().isEmpty()) schirm = QGuiApplication::screens().first();
  auto& offen = liste();
  if (!schirm || offen.empty()) return;
  std::vector<QSize> groessen;
  // A vanished panel still gets a size, so that orte and offen match index for index below.
  for (const auto& e : offen) groessen.push_back(e.first ? e.first->size() : QSize());
  const auto orte = anordnung(schirm->availableGeometry(), schirm->geometry(), groessen);
  for (std::size_t i = 0; i < offen.size(); ++i) {
    if (offen[i].first) offen[i].first->move(orte[i]);
  }
}

std::vector<std::pair<QPointer<HinweisPanel>, QString>> offen() { return liste(); }

}  // namespace HinweisFenster
}  // namespace pontivo
