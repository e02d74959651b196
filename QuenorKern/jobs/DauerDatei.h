#pragma once
// File steps of the job stores, written so that a process killed at any instant leaves either the
// old or the new state on disk, never a mix. Every call reports failure by its result; none throws.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pontivo::DauerDatei {

// The whole file; nothing when it does not exist or cannot be read.
std::optional<std::string> lesen(const std::filesystem::path& datei);

// Creates the folder with its missing parents; every folder created is fsynced into its parent,
// so a file created below it survives a power loss. False when the folder cannot be made.
bool ordnerAnlegen(const std::filesystem::path& ordner);

// Replaces the file atomically: a temporary file in the same folder, written, fsynced, renamed over
// the old one, then the folder fsynced. `privat`: mode exactly 0600; otherwise the default mode
// (0666 less the umask). On failure the old file stays as it was and no temporary file is left.
bool ersetzen(const std::filesystem::path& datei, std::string_view inhalt, bool privat);

// Appends one line (`zeile` must end with '\n') and fsyncs the file before returning true.
// A new file is created with mode 0600 and its folder fsynced. When the file's last byte is not
// a line feed (a torn line from a crash or a failed write), a line feed is written first, so the
// torn line cannot swallow this one.
bool zeileAnhaengen(const std::filesystem::path& datei, std::string_view zeile);

// Keeps a copy of an unreadable file as "<name>.defekt" (replacing an older copy) before the
// caller overwrites it. False when no copy could be made.
bool beiseitelegen(const std::filesystem::path& datei);

// Removes the temporary files of atomic replaces (".<name>.<...>.tmp", regular files, this one's
// and the state stores') that a killed process left in `ordner`. Only for a folder no other process
// writes to, at start. Gives how many went.
std::size_t resteEntfernen(const std::filesystem::path& ordner);

}  // namespace pontivo::DauerDatei
