/*
 * Drives the gpg command line in a private home directory to make two signing keys, a keyring
 * holding only the first and detached signatures, and packs small packages with dpkg-deb. The home
 * has to exist before the first key is generated, because listing, export and signing all name it
 * again through --homedir. The helper lauf records a nonzero exit as a non-fatal test failure and
 * still returns, so a caller carries on with whatever output there was.
 */
#include "support/GpgSchluessel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "QuenorGeraete/Prozess.h"

namespace pontivo::test {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kGpg = "/usr/bin/gpg";

Prozess::Ergebnis lauf(const std::string& programm, const std::vector<std::string>& argumente) {
  auto r = Prozess::laufen(programm, argumente, 120s);
  EXPECT_EQ(r.status, 0) << programm << ": " << r.fehler;
  return r;
}

}  // namespace

bool GpgSchluessel::verfuegbar() { return ::access(kGpg.c_str(), X_OK) == 0 && ::access("/usr/bin/gpgv", X_OK) == 0; }

GpgSchluessel::GpgSchluessel() {
  home_ = ordner_.pfad() / "g";
  fs::create_directory(home_);
  // Replaces the mode with 0700, since gpg warns about a home directory that others can enter.
  fs::permissions(home_, fs::perms::owner_all);
  erlaubt_ = neuerSchluessel("Herausgeber <herausgeber@example.invalid>");
  fremd_ = neuerSchluessel("Fremder <fremder@example.invalid>");
  exportieren(ring(), {erlaubt_});
}

void GpgSchluessel::exportieren(const fs::path& ziel, const std::vector<std::string>& schluessel) const {
  // In batch mode gpg refuses to write over an existing output file, so the old one goes first; a
  // missing file is no error here.
  fs::remove(ziel);
  std::vector<std::string> argumente{"--homedir", home_.string(), "--batch", "--output", ziel.string(), "--export"};
  argumente.insert(argumente.end(), schluessel.begin(), schluessel.end());
  lauf(kGpg, argumente);
}

// gpg leaves an agent running for this home. The destructor body runs before ordner_ is destroyed,
// so the agent is stopped while its folder still exists.
GpgSchluessel::~GpgSchluessel() { Prozess::laufen("/usr/bin/gpgconf", {"--homedir", home_.string(), "--kill", "all"}, 20s); }

std::string GpgSchluessel::signieren(const fs::path& datei, const std::string& schluessel) const {
  const fs::path sig = ordner_.pfad() / "s.asc";
  fs::remove(sig);
  lauf(kGpg, {"--homedir", home_.string(), "--batch", "--pinentry-mode", "loopback", "--passphrase", "",
              "--local-user", schluessel, "--armor", "--output", sig.string(), "--detach-sign", datei.string()});
  return leseDatei(sig);
}

std::string GpgSchluessel::neuerSchluessel(const std::string& name) {
  lauf(kGpg, {"--homedir", home_.string(), "--batch", "--pinentry-mode", "loopback", "--passphrase", "",
              "--quick-gen-key", name, "ed25519", "sign", "never"});
  const auto liste = lauf(kGpg, {"--homedir", home_.string(), "--batch", "--with-colons", "--list-keys", name});
  // The first fpr record belongs to the primary key; the search takes in the newline before it, so
  // pos + 1 is where that line starts.
  const auto pos = liste.aus.find("\nfpr:");
  if (pos == std::string::npos) return {};
  const auto ende = liste.aus.find('\n', pos + 1);
  const std::string zeile = liste.aus.substr(pos + 1, ende - pos - 1);
  // Counted from the end: a line of 53 characters gives offset 12, just past "fpr" and its nine
  // colons, and the 40 taken leave out the final colon.
  return zeile.substr(zeile.size() - 41, 40);  // "fpr:::::::::<fingerprint>:"
}

void debBauen(const fs::path& bau, const std::string& name, const std::string& version, const std::string& inhalt,
              const fs::path& ziel) {
  // Named after the target file, so packages with different file names can share one bau folder.
  const fs::path wurzel = bau / ("bau-" + ziel.filename().string());
  fs::create_directories(wurzel / "DEBIAN");
  schreibeDatei(wurzel / "DEBIAN" / "control", "Package: " + name + "\nVersion: " + version +
                                                   "\nArchitecture: all\nMaintainer: Test <t@example.invalid>\n"
                                                   "Description: test\n");
  fs::create_directories(wurzel / "usr" / "share" / "doc");
  schreibeDatei(wurzel / "usr" / "share" / "doc" / "inhalt.txt", inhalt);
  lauf("/usr/bin/dpkg-deb", {"--root-owner-group", "--build", wurzel.string(), ziel.string()});
}

}  // namespace pontivo::test
