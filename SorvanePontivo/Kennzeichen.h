#pragma once
// How the desktop recognises the agent's windows and its tray item: the desktop entry's name
// "com.sorvane.pontivo" as desktop file name (Wayland's app id, the X11 desktop-file property) and
// as application name (the X11 window class and the tray item's id and title), and the product's
// icon on every window. Call once, right after the QApplication is made.
#include <QString>

namespace pontivo {

// The desktop entry's name without ".desktop".
inline const QString desktopName = QStringLiteral("com.sorvane.pontivo");

void anwendungKennzeichnen();

}  // namespace pontivo
