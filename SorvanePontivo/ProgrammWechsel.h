#pragma once
// Whether the running program's file is still the one it was started from. An update (apt, another
// user's self-update) replaces /usr/bin/sorvane-pontivo and the files beside it under a running
// agent, a purge removes them; the agent goes on as the old version and says so instead of
// starting helpers or loading modules of another version unasked.
#include <filesystem>
#include <string>

namespace pontivo::ProgrammWechsel {

enum class Zustand { unveraendert, ersetzt, entfernt };

// From the target of /proc/<pid>/exe: the kernel appends " (deleted)" once the started file is
// gone; a new file at the same path means replaced.
Zustand beurteilen(const std::string& ziel);

// The running process's own state; `unveraendert` when the link cannot be read.
Zustand eigener(const std::filesystem::path& link = "/proc/self/exe");

// The menu's and log's line for a changed program; empty for `unveraendert`.
std::string text(Zustand z);

}  // namespace pontivo::ProgrammWechsel
