#pragma once
// The only writer of settings: one dotted key at the user level (the user's plist file), refused
// for keys a managed level locks. Read-modify-write under a process-wide lock, replaced atomically
// (temporary file 0600, fsync, rename, fsync of the folder), then the configuration is reloaded.
// Blocks on file I/O; call it off hot paths. The installation and managed files are never written.
#include <optional>
#include <string_view>
#include <vector>

#include "QuenorKern/Fehler.h"
#include "QuenorKern/config/Konfiguration.h"
#include "QuenorKern/config/PlistWert.h"

namespace pontivo::BenutzerKonfig {

enum class SchreibFehler { gesperrt, nichtDarstellbar, nichtGespeichert };

// `wert` nothing removes the key. Throws Fehler<SchreibFehler> (gesperrt) without writing when
// the key's effective value comes from a managed level, and (nichtDarstellbar, with the reason)
// without writing when the whole file, which is written back, would not read the same: a value
// XML cannot hold ("<path>: Datum nicht als XML schreibbar", a date another program wrote there),
// or a file the reader would refuse ("Einstellungsdatei zu groß (über 1 MiB)"). (nichtGespeichert,
// the file or folder, what failed and the system's reason) when the user file cannot be read, set
// aside when undecodable, or replaced (folder, temporary file, write, fsync, rename): the file stays
// as it was (an undecodable one may be set aside already) and nothing is reloaded. "" and "." do
// nothing, not even reload.
// Folder-bookmark keys are never written (they have no meaning on this platform).
void schreiben(Konfiguration& konfig, std::string_view pfad, std::optional<PlistWert> wert);

// Puts `wert` at `teile` inside `bestehend` (replaced by a dictionary when it is none) and
// returns the new value, or nothing when that is an empty dictionary. `bestehend` may be null.
std::optional<PlistWert> eintragen(const PlistWert* bestehend,
                                   const std::vector<std::string>& teile,
                                   const std::optional<PlistWert>& wert);

}  // namespace pontivo::BenutzerKonfig
