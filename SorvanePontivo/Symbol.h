#pragma once
// The tray symbol: the program's form in the tray's colour with a green dot (all connected) or a
// red cross (anything else) at its lower right. Drawing only; the caller decides the state and
// where the colour comes from. GUI thread only (QIcon, QPixmap); the form itself is made once,
// thread-safely.
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>
#include <optional>

namespace pontivo::Symbol {

// Size of the form in pixels and of the status image in logical points.
inline constexpr int formSeite = 128;
inline constexpr int bildBreite = 24;
inline constexpr int bildHoehe = 18;

// Opacity of one pixel of the white-backed artwork: white is clear, anything with a luminance of
// at most 51 is opaque, shades in between partly.
int maskenAlpha(int r, int g, int b);

// The 128×128 form: black with the opacity of the artwork's darkness, made once from the
// built-in "grundsymbol.svg", or the ring when that cannot be rendered.
const QImage& form();
// The mask of one SVG file rendered on white; nothing when it is missing or not an SVG.
std::optional<QImage> formAusSvg(const QString& pfad);
// The fallback: a black ring inset by 24 with a line width of 22.
QImage ringForm();

// How the form is coloured: its fill and a rim of one point around it in a contrasting colour.
struct Ton {
  QColor form;
  std::optional<QColor> rand;
  bool operator==(const Ton&) const = default;
};
// The tray's foreground for its symbols when it tells one (a tray host draws on a background only
// it knows), in a rim of the opposite shade; otherwise a light form in a dark rim. Either reads on
// light and on dark panels alike.
Ton ton(const std::optional<QColor>& trayVordergrund);

// The 24×18 status image at `skala` pixels per point, drawn from `form` in `ton`.
QImage statusBild(bool verbunden, const Ton& ton, const QImage& form, qreal skala = 1);
QImage statusBild(bool verbunden, const Ton& ton, qreal skala = 1);
// The status image centred in a square (tray icons are square on Linux), at 1×, 2× and 3×.
QIcon statusIcon(bool verbunden, const Ton& ton);

}  // namespace pontivo::Symbol
