#pragma once
// The tray symbol: the program's form in the palette's text colour with a green dot (all connected)
// or a red cross (anything else) at its lower right. Drawing only; the caller decides the state.
// GUI thread only (QIcon, QPixmap); the form itself is made once, thread-safely.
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

// The 24×18 status image at `skala` pixels per point, drawn from `form`, tinted with `farbe`.
QImage statusBild(bool verbunden, const QColor& farbe, const QImage& form, qreal skala = 1);
QImage statusBild(bool verbunden, const QColor& farbe, qreal skala = 1);
// The status image centred in a square (tray icons are square on Linux), at 1×, 2× and 3×.
QIcon statusIcon(bool verbunden, const QColor& farbe);

}  // namespace pontivo::Symbol
