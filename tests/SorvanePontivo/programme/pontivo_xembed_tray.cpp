// A system tray as an X panel offers it (freedesktop system tray, XEmbed): a panel window of one
// colour at the top left of screen 0 that owns _NET_SYSTEM_TRAY_S0, announces itself with a
// MANAGER message and docks every icon that asks into a 24 × 24 place. With --vordergrund it
// tells its symbol colour in _NET_SYSTEM_TRAY_COLORS, as panels do for symbolic icons.
//
//   pontivo_xembed_tray --panel RRGGBB [--vordergrund RRGGBB]
//
// Prints "bereit" once it owns the tray, then "angedockt <x> <y>" (the place in screen
// coordinates) for every icon it docks. A place is free again once its icon window is gone (Qt
// replaces its icon window when it sees a tray appear). Ends when its standard input closes.
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int seite = 24;
constexpr int abstand = 4;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* a =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t wert = a ? a->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(a);
  return wert;
}

std::uint32_t farbe(const char* hex) { return static_cast<std::uint32_t>(std::strtoul(hex, nullptr, 16)); }

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t panel = 0xF0F0F0;
  bool mitVordergrund = false;
  std::uint32_t vordergrund = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--panel") == 0) panel = farbe(argv[i + 1]);
    else if (std::strcmp(argv[i], "--vordergrund") == 0) {
      vordergrund = farbe(argv[i + 1]);
      mitVordergrund = true;
    }
  }
  int bildschirmNummer = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &bildschirmNummer);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "keine Verbindung zum X-Server\n");
    return 1;
  }
  xcb_screen_t* schirm = xcb_setup_roots_iterator(xcb_get_setup(c)).data;

  // The panel: a plain window of the panel colour, outside any window manager's control.
  const xcb_window_t fenster = xcb_generate_id(c);
  const std::uint32_t werte[] = {panel, 1, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, fenster, schirm->root, 0, 0, 8 * (seite + abstand) + abstand, seite + 2 * abstand, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, schirm->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, werte);
  xcb_map_window(c, fenster);

  const xcb_atom_t orientierung = atom(c, "_NET_SYSTEM_TRAY_ORIENTATION");
  const std::uint32_t waagerecht = 0;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, fenster, orientierung, XCB_ATOM_CARDINAL, 32, 1, &waagerecht);
  const xcb_atom_t visual = atom(c, "_NET_SYSTEM_TRAY_VISUAL");
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, fenster, visual, XCB_ATOM_VISUALID, 32, 1, &schirm->root_visual);
  if (mitVordergrund) {
    // Foreground, error, warning, success; 16 bits per channel.
    auto kanal = [](std::uint32_t rgb, int schiebe) { return ((rgb >> schiebe) & 0xFF) * 257; };
    const std::uint32_t farben[12] = {kanal(vordergrund, 16), kanal(vordergrund, 8), kanal(vordergrund, 0),
                                      0xCCCC, 0, 0, 0xF5F5, 0x7979, 0, 0x4E4E, 0x9A9A, 0x0606};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, fenster, atom(c, "_NET_SYSTEM_TRAY_COLORS"), XCB_ATOM_CARDINAL, 32, 12,
                        farben);
  }

  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(bildschirmNummer);
  const xcb_atom_t auswahl = atom(c, name.c_str());
  xcb_set_selection_owner(c, fenster, auswahl, XCB_CURRENT_TIME);
  xcb_client_message_event_t manager{};
  manager.response_type = XCB_CLIENT_MESSAGE;
  manager.format = 32;
  manager.window = schirm->root;
  manager.type = atom(c, "MANAGER");
  manager.data.data32[0] = XCB_CURRENT_TIME;
  manager.data.data32[1] = auswahl;
  manager.data.data32[2] = fenster;
  xcb_send_event(c, 0, schirm->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&manager));
  xcb_flush(c);
  std::printf("bereit\n");
  std::fflush(stdout);

  const xcb_atom_t opcode = atom(c, "_NET_SYSTEM_TRAY_OPCODE");
  const xcb_atom_t xembed = atom(c, "_XEMBED");
  std::vector<xcb_window_t> plaetze;  // the icon in each place, 0 for a free one
  pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  for (;;) {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
      if ((e->response_type & 0x7F) == XCB_DESTROY_NOTIFY) {
        const auto* d = reinterpret_cast<const xcb_destroy_notify_event_t*>(e);
        std::replace(plaetze.begin(), plaetze.end(), d->window, xcb_window_t{0});
      } else if ((e->response_type & 0x7F) == XCB_REPARENT_NOTIFY) {
        const auto* r = reinterpret_cast<const xcb_reparent_notify_event_t*>(e);
        if (r->parent != fenster) std::replace(plaetze.begin(), plaetze.end(), r->window, xcb_window_t{0});
      } else if ((e->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
        const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
        // SYSTEM_TRAY_REQUEST_DOCK = 0: the icon window is data[2].
        if (m->type == opcode && m->data.data32[1] == 0) {
          const xcb_window_t icon = m->data.data32[2];
          // An icon that asks again keeps its place.
          if (std::find(plaetze.begin(), plaetze.end(), icon) != plaetze.end()) {
            std::free(e);
            continue;
          }
          auto platz = std::find(plaetze.begin(), plaetze.end(), xcb_window_t{0});
          if (platz == plaetze.end()) platz = plaetze.insert(platz, icon);
          *platz = icon;
          const int x = abstand + static_cast<int>(platz - plaetze.begin()) * (seite + abstand);
          xcb_reparent_window(c, icon, fenster, static_cast<std::int16_t>(x), abstand);
          const std::uint32_t groesse[] = {seite, seite};
          xcb_configure_window(c, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, groesse);
          xcb_client_message_event_t eingebettet{};
          eingebettet.response_type = XCB_CLIENT_MESSAGE;
          eingebettet.format = 32;
          eingebettet.window = icon;
          eingebettet.type = xembed;
          eingebettet.data.data32[0] = XCB_CURRENT_TIME;
          eingebettet.data.data32[1] = 0;  // XEMBED_EMBEDDED_NOTIFY
          eingebettet.data.data32[3] = fenster;
          eingebettet.data.data32[4] = 0;
          xcb_send_event(c, 0, icon, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&eingebettet));
          xcb_map_window(c, icon);
          xcb_flush(c);
          std::printf("angedockt %d %d\n", x, abstand);
          std::fflush(stdout);
        }
      }
      std::free(e);
    }
    if (xcb_connection_has_error(c)) return 1;
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char puffer[64];
      if (read(STDIN_FILENO, puffer, sizeof puffer) <= 0) break;
    }
  }
  xcb_disconnect(c);
  return 0;
}
