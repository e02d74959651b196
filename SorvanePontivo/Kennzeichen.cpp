#include "SorvanePontivo/Kennzeichen.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QWindow>

#include "QuenorKern/config/Texte.h"

namespace pontivo {

void anwendungKennzeichnen() {
  QGuiApplication::setDesktopFileName(desktopName);
  // Qt's X11 platform takes the window class from the application name once, when it makes its
  // first window, and keeps it; its tray item reads the name anew at every question. So the class
  // is fixed to the desktop entry's name with a window that is never shown, and the name the
  // desktop shows becomes the product's after it.
  QCoreApplication::setApplicationName(desktopName);
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    QWindow klasse;
    klasse.create();
  }
  produktnamenZeigen();
  // The installed theme's icon, else the copy built into the program (a build-folder start).
  QGuiApplication::setWindowIcon(QIcon::fromTheme(desktopName, QIcon(QStringLiteral(":/com.sorvane.pontivo.svg"))));
}

// Not setApplicationDisplayName: Qt's X11 and Wayland windows would append a display name that is
// set to every title that does not end with it. Unset, it follows the application name.
void produktnamenZeigen() { QCoreApplication::setApplicationName(QString::fromStdString(Texte::produkt())); }

}  // namespace pontivo
