#pragma once
// Small floating notices at the top right of the screen: one line (and an optional second), never
// taking the focus, closed by a click or after their time limit, stacked downward, each text at
// most once at a time. GUI thread only; every text is shown as plain text.
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace pontivo {

// One notice panel. A click anywhere closes it (through the list below).
class HinweisPanel : public QWidget {
  Q_OBJECT
 public:
  HinweisPanel(const QString& text, const std::optional<QString>& zusatz, bool gelb);
  QString text() const { return text_; }

 signals:
  void angeklickt();

 protected:
  void paintEvent(QPaintEvent* ereignis) override;
  void mousePressEvent(QMouseEvent* ereignis) override;

 private:
  QString text_;
};

namespace HinweisFenster {

inline constexpr std::chrono::milliseconds standardFrist{10000};

// Where each panel goes, in the order shown: right edge 10 px inside the visible area, the first
// top edge 6 px below the lower of (screen top + 30) and the visible area's top, each next one 4 px
// below the one before. Qt coordinates (y downward).
std::vector<QPoint> anordnung(const QRect& sichtbar, const QRect& voll, const std::vector<QSize>& groessen);

// Shows a notice unless one with the same text is open (then nothing changes, not even its time).
void zeigen(const QString& text, const std::optional<QString>& zusatz = std::nullopt, bool gelb = false,
            std::chrono::milliseconds frist = standardFrist);
// Closes the panel when it is an open notice and moves the others up.
void schliessen(QWidget* panel);
// Places every open notice on the primary screen (the first screen when none is primary).
void anordnen();
// The open notices, oldest first.
std::vector<std::pair<QPointer<HinweisPanel>, QString>> offen();

}  // namespace HinweisFenster
}  // namespace pontivo
