#include "QuenorKern/config/Journal.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace pontivo {

namespace {

// The server issues pairing tokens with this prefix; anything that carries it is a credential.
constexpr std::string_view kopplungsTokenPraefix = "pvt_";
constexpr std::size_t maxZeilen = 200;
constexpr off_t rotationsGroesse = 2'000'000;
constexpr const char* verborgen = "[verborgen]";

struct Maske {
  std::unique_ptr<icu::RegexPattern> muster;
  icu::UnicodeString ersatz;
};

icu::RegexPattern* kompiliere(const std::string& muster) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError fehler;
  icu::RegexPattern* p = icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(muster), fehler, status);
  if (U_FAILURE(status)) {
    delete p;
    return nullptr;
  }
  return p;
}

// Compiled once; a RegexPattern is immutable and may be shared between threads.
const std::vector<Maske>& masken() {
  static const std::vector<Maske>* m = [] {
    auto* v = new std::vector<Maske>;
    const auto neu = [&](const std::string& muster, const char* ersatz) {
      v->push_back(Maske{std::unique_ptr<icu::RegexPattern>(kompiliere(muster)), icu::UnicodeString(ersatz)});
    };
    // The order matters: later patterns see what earlier ones left.
    neu("PV1 [^ ]+", verborgen);
    neu(std::string(kopplungsTokenPraefix) + "[A-Za-z0-9_-]{8,}", verborgen);
    neu(R"((?i)(secret|token|authorization)["']?\s*[:=]\s*["']?[^"'\s,}]+)", verborgen);
    neu(R"(://[^/?#\s@]+@)", "://[verborgen]@");
    return v;
  }();
  return *m;
}

std::string zeitstempel() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm lokal{};
  localtime_r(&t, &lokal);
  char puffer[32];
  const std::size_t n = std::strftime(puffer, sizeof puffer, "%Y-%m-%d %H:%M:%S", &lokal);
  return std::string(puffer, n);
}

// Missing folders are made 0700; existing ones keep their mode.
void ordnerAnlegen(const std::filesystem::path& ordner) {
  std::filesystem::path teil;
  for (const auto& stueck : ordner) {
    teil /= stueck;
    if (teil == teil.root_path() || teil.empty()) continue;
    if (mkdir(teil.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}

void anhaengen(const std::filesystem::path& datei, const std::string& zeile) {
  ordnerAnlegen(datei.parent_path());
  struct stat st{};
  if (lstat(datei.c_str(), &st) == 0 && st.st_size > rotationsGroesse) {
    const std::string alt = datei.string() + ".1";
    unlink(alt.c_str());
    rename(datei.c_str(), alt.c_str());
  }
  // Never through a link: the log must not be turned into a writer of some other file.
  const int fd = open(datei.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string daten = zeile + "\n";
  std::size_t geschrieben = 0;
  while (geschrieben < daten.size()) {
    const ssize_t n = write(fd, daten.data() + geschrieben, daten.size() - geschrieben);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    geschrieben += static_cast<std::size_t>(n);
  }
  close(fd);
}

std::filesystem::path heimordner() {
  if (const char* h = std::getenv("HOME"); h && *h == '/') return h;
  std::vector<char> puffer(16384);
  passwd pw{};
  passwd* ergebnis = nullptr;
  if (getpwuid_r(getuid(), &pw, puffer.data(), puffer.size(), &ergebnis) == 0 && ergebnis && ergebnis->pw_dir)
    return ergebnis->pw_dir;
  return "/";
}

}  // namespace

const char* kuerzel(LogStufe stufe) {
  switch (stufe) {
    case LogStufe::fehler: return "FEHLER";
    case LogStufe::info: return "INFO";
    case LogStufe::debug: return "DEBUG";
  }
  return "FEHLER";
}

std::optional<LogStufe> logStufeAusZahl(int roh) {
  if (roh < 0 || roh > 2) return std::nullopt;
  return static_cast<LogStufe>(roh);
}

LogStufe logStufeAusText(std::string_view text) {
  if (text == "debug") return LogStufe::debug;
  if (text == "info") return LogStufe::info;
  return LogStufe::fehler;
}

Journal::Journal(std::optional<std::filesystem::path> datei) : datei_(std::move(datei)) {}

Journal& Journal::gemeinsam() {
  // Never destroyed: threads may still log while the process exits.
  static Journal* j = new Journal();
  return *j;
}

std::filesystem::path Journal::standardDatei() {
  std::filesystem::path basis;
  // Relative values are invalid by the XDG rules and ignored.
  if (const char* s = std::getenv("XDG_STATE_HOME"); s && *s == '/')
    basis = s;
  else
    basis = heimordner() / ".local" / "state";
  return basis / "Sorvane" / "Pontivo" / "pontivo.log";
}

std::string Journal::bereinigen(std::string_view text) {
  std::string roh(text);
  for (char& c : roh)
    if (c == '\n' || c == '\r') c = ' ';
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(roh);
  for (const auto& m : masken()) {
    UErrorCode status = U_ZERO_ERROR;
    if (!m.muster) return verborgen;
    std::unique_ptr<icu::RegexMatcher> matcher(m.muster->matcher(u, status));
    if (U_FAILURE(status) || !matcher) return verborgen;
    icu::UnicodeString neu = matcher->replaceAll(m.ersatz, status);
    // A line that cannot be checked might hold a secret: it is not logged.
    if (U_FAILURE(status)) return verborgen;
    u = neu;
  }
  // Every other control character, and the Unicode line and paragraph separators, as an escape:
  // a line stays one line in any viewer and cannot drive the terminal it is read in.
  icu::UnicodeString sicher;
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    i += U16_LENGTH(c);
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029) {
      char puffer[16];
      std::snprintf(puffer, sizeof puffer, "\\u{%x}", static_cast<unsigned>(c));
      sicher.append(icu::UnicodeString(puffer, -1, US_INV));
    } else {
      sicher.append(c);
    }
  }
  std::string aus;
  sicher.toUTF8String(aus);
  return aus;
}

void Journal::festlegen(std::optional<std::filesystem::path> datei) {
  std::scoped_lock sperre(lock_);
  datei_ = std::move(datei);
}

std::optional<std::filesystem::path> Journal::datei() const {
  std::scoped_lock sperre(lock_);
  return datei_;
}

void Journal::setzeBeiZeile(std::function<void(const std::string&)> f) {
  std::scoped_lock sperre(lock_);
  beiZeile_ = std::move(f);
}

void Journal::schreibe(LogStufe stufe, const std::function<std::string()>& nachricht) {
  if (static_cast<int>(stufe) > static_cast<int>(stufe_.load())) return;
  std::string zeile;
  try {
    zeile = zeitstempel() + " " + kuerzel(stufe) + " " + bereinigen(nachricht());
  } catch (...) {
    return;  // logging never fails towards its caller
  }
  std::scoped_lock sperre(lock_);
  try {
    if (letzte_.size() >= maxZeilen) letzte_.pop_front();
    letzte_.push_back(zeile);
    if (beiZeile_) beiZeile_(zeile);
  } catch (...) {
  }
  try {
    if (datei_) anhaengen(*datei_, zeile);
  } catch (...) {
  }
}

std::vector<std::string> Journal::letzteZeilen() const {
  std::scoped_lock sperre(lock_);
  return {letzte_.begin(), letzte_.end()};
}

}  // namespace pontivo
