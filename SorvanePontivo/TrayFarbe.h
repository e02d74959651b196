#pragma once
// The colour a system tray asks its symbols to be drawn in. An XEmbed tray (the freedesktop
// system tray) announces it on its manager window as _NET_SYSTEM_TRAY_COLORS, taken from its own
// panel; StatusNotifierItem hosts tell nothing. GUI thread only.
#include <QColor>
#include <cstdint>
#include <optional>
#include <span>

namespace pontivo {

// The foreground of the property's values (red, green, blue of 0–65535 first, then the error,
// warning and success colours); nothing when there are fewer than three.
std::optional<QColor> trayVordergrundAus(std::span<const std::uint32_t> werte);

// The foreground of the tray that holds icons on this X display now; nothing off X11, without an
// XEmbed tray, or when it announces no colours.
std::optional<QColor> trayVordergrund();

}  // namespace pontivo
