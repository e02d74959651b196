#pragma once
// The agent's one log. Thread-safe; never fails towards its caller. Lines are cleaned of secrets
// before they reach memory, the callback or the file.
#include <atomic>
#include <filesystem>
#include <functional>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pontivo {

enum class LogStufe { fehler = 0, info = 1, debug = 2 };
const char* kuerzel(LogStufe stufe);
std::optional<LogStufe> logStufeAusZahl(int roh);
LogStufe logStufeAusText(std::string_view text);  // "debug", "info"; anything else fehler

class Journal {
 public:
  explicit Journal(std::optional<std::filesystem::path> datei = std::nullopt);

  // The one shared instance (level info, no file until the application sets one).
  static Journal& gemeinsam();
  // $XDG_STATE_HOME/Sorvane/Pontivo/pontivo.log (default ~/.local/state/...); nothing is created.
  static std::filesystem::path standardDatei();
  // Line breaks to blanks, then authorisation values, pairing tokens and secrets to "[verborgen]",
  // then every other control character (C0, DEL, C1, U+2028, U+2029) to "\u{hex}".
  static std::string bereinigen(std::string_view text);

  void festlegen(std::optional<std::filesystem::path> datei);
  std::optional<std::filesystem::path> datei() const;
  LogStufe stufe() const { return stufe_.load(); }
  void setzeStufe(LogStufe s) { stufe_.store(s); }
  // Called under the journal's lock for every line; must not log to this journal.
  void setzeBeiZeile(std::function<void(const std::string&)> f);

  // The producer runs only when the level lets the entry pass.
  void schreibe(LogStufe stufe, const std::function<std::string()>& nachricht);
  void fehler(const std::function<std::string()>& n) { schreibe(LogStufe::fehler, n); }
  void info(const std::function<std::string()>& n) { schreibe(LogStufe::info, n); }
  void debug(const std::function<std::string()>& n) { schreibe(LogStufe::debug, n); }
  // Convenience for fixed texts.
  void fehler(std::string n) { schreibe(LogStufe::fehler, [&] { return n; }); }
  void info(std::string n) { schreibe(LogStufe::info, [&] { return n; }); }
  void debug(std::string n) { schreibe(LogStufe::debug, [&] { return n; }); }

  // The last lines written (at most 200), oldest first.
  std::vector<std::string> letzteZeilen() const;

 private:
  std::atomic<LogStufe> stufe_{LogStufe::info};
  mutable std::mutex lock_;
  std::optional<std::filesystem::path> datei_;       // guarded by lock_
  std::deque<std::string> letzte_;                   // guarded by lock_
  std::function<void(const std::string&)> beiZeile_;  // guarded by lock_
};

}  // namespace pontivo
