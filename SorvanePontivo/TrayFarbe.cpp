/*
 * Asks the X server for the window that owns the tray selection of the current screen and reads
 * the colour property from it. Each step needs the one before: connection, atoms, owner, property.
 * A step that yields nothing ends the query with no colour, and the raw values are converted in a
 * separate function that needs no X connection.
 */
#include "SorvanePontivo/TrayFarbe.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace pontivo {

namespace {

// XCB allocates replies with malloc and leaves them to the caller, hence free as the deleter.
template <class T>
using XcbAntwort = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
  // The 1 means only-if-exists: a name nobody has interned yields XCB_ATOM_NONE and is not
  // created.
  XcbAntwort<xcb_intern_atom_reply_t> a(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(name.size()), name.data()), nullptr),
      &std::free);
  return a ? a->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

}  // namespace

std::optional<QColor> trayVordergrundAus(std::span<const std::uint32_t> werte) {
  if (werte.size() < 3) return std::nullopt;
  // Keeps the high byte of 16 bits: 32768 gives 128, and larger values are capped at 65535, giving
  // 255.
  auto kanal = [](std::uint32_t w) { return static_cast<int>(std::min<std::uint32_t>(w, 65535) >> 8); };
  return QColor(kanal(werte[0]), kanal(werte[1]), kanal(werte[2]));
}

std::optional<QColor> trayVordergrund() {
  const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return std::nullopt;
  xcb_connection_t* c = x11->connection();
  // The tray of the screen the display names (":0.1" → screen 1), as the tray icon itself uses.
  int bildschirm = 0;
  char* rechner = nullptr;
  int anzeige = 0;
  if (xcb_parse_display(nullptr, &rechner, &anzeige, &bildschirm) == 0) bildschirm = 0;
  std::free(rechner);
  const xcb_atom_t auswahl = atom(c, "_NET_SYSTEM_TRAY_S" + std::to_string(bildschirm));
  const xcb_atom_t farben = atom(c, "_NET_SYSTEM_TRAY_COLORS");
  if (auswahl == XCB_ATOM_NONE || farben == XCB_ATOM_NONE) return std::nullopt;
  XcbAntwort<xcb_get_selection_owner_reply_t> besitzer(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, auswahl), nullptr), &std::free);
  if (!besitzer || besitzer->owner == XCB_WINDOW_NONE) return std::nullopt;
  // The length 12 counts 32-bit units, enough for four colours of three channels.
  XcbAntwort<xcb_get_property_reply_t> wert(
      xcb_get_property_reply(c, xcb_get_property(c, 0, besitzer->owner, farben, XCB_ATOM_CARDINAL, 0, 12), nullptr),
      &std::free);
  // A missing property still gets a reply, but with format 0.
  if (!wert || wert->format != 32) return std::nullopt;
  const auto* daten = static_cast<const std::uint32_t*>(xcb_get_property_value(wert.get()));
  // The length is in bytes: 48 bytes make 12 values.
  const auto anzahl = static_cast<std::size_t>(xcb_get_property_value_length(wert.get())) / 4;
  return trayVordergrundAus({daten, anzahl});
}

}  // namespace pontivo
