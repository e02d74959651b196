#pragma once
// Files shown through the desktop, never through a shell: a saved document revealed in the file
// manager, the log opened in the application the desktop assigns.
#include <QDBusConnection>
#include <QUrl>
#include <filesystem>
#include <functional>

namespace pontivo {

// Asks the desktop's file manager (org.freedesktop.FileManager1) to show the file selected; when
// no file manager answers, the folder that holds it is opened. Returns at once.
// `oeffnen` opens a URL with the desktop's handler (QDesktopServices when empty).
void dateiZeigen(const std::filesystem::path& datei, QDBusConnection bus = QDBusConnection::sessionBus(),
                 std::function<void(const QUrl&)> oeffnen = {});

// Opens the file with the desktop's handler for its type.
void dateiOeffnen(const std::filesystem::path& datei);

}  // namespace pontivo
