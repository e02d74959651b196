#pragma once
// Where the agent draws. On a machine without a desktop (a back-office print station, an SSH
// session, the end-to-end tests) it runs on Qt's offscreen platform and keeps serving jobs.
#include <functional>
#include <optional>
#include <string>

namespace pontivo {

// "offscreen" when no platform is chosen (QT_QPA_PLATFORM) and there is neither an X nor a Wayland
// display; nothing when Qt's own choice stands. `umgebung` reads one variable (null: unset).
std::optional<std::string> ohneAnzeigePlattform(const std::function<const char*(const char*)>& umgebung);

}  // namespace pontivo
