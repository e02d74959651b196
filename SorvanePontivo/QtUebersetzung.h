#pragma once
// Qt's own texts (file dialogs, standard buttons, the context menu of text fields) in the language
// of the agent's texts: the translations of Qt's Debian package (qt6-translations-l10n) from Qt's
// translation folder. English needs none. GUI thread only.
#include <string>

namespace pontivo {

// Installs the translation of `sprache` ("de" or "en") and drops the one installed before; does
// nothing when that language is already in place. False when the translation file is missing
// (Qt's texts then stay English).
bool qtUebersetzungLaden(const std::string& sprache);

}  // namespace pontivo
