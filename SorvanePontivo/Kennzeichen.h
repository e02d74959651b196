#pragma once
// How the desktop recognises the agent's windows and its tray item, and what it calls them: the
// desktop entry's name "com.sorvane.pontivo" as desktop file name (Wayland's app id, the X11
// desktop-file property) and as the X11 window class, the product's name as application name
// (what a StatusNotifierItem host shows as the tray item's title; Qt gives it as the item's id as
// well), and the product's icon on every window. Call once, right after the QApplication is made.
#include <QString>

namespace pontivo {

// The desktop entry's name without ".desktop".
inline const QString desktopName = QStringLiteral("com.sorvane.pontivo");

void anwendungKennzeichnen();

// The application name becomes the product's name in the current text language (again after the
// language is set or changed).
void produktnamenZeigen();

}  // namespace pontivo
