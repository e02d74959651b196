#pragma once
// The window shown while a pairing runs: the server address, the hint with the pairing code and a
// cancel button. The code is asked for every 200 ms until the flow knows it. When the browser could
// not be opened, the hint says so and the confirmation page's address is shown to open by hand
// (selectable, with a copy button). Closing the window only hides it; the pairing goes on. GUI
// thread only.
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace pontivo {

class KopplungsFenster : public QWidget {
  Q_OBJECT
 public:
  KopplungsFenster(const std::string& base, std::function<std::optional<std::string>()> code,
                   std::function<void()> abbrechen, QWidget* eltern = nullptr);

  // The code shown so far (empty until the flow has one).
  const QString& code() const { return code_; }
  QString hinweis() const;
  QPushButton* abbrechenKnopf() const { return abbrechen_; }
  // The browser did not open `url`: say so and show the address.
  void browserNichtGeoeffnet(const std::string& url);
  bool fragtNochNachCode() const { return abfrage_.isActive(); }

 private:
  void codeAbfragen();

  std::function<std::optional<std::string>()> codeQuelle_;
  QString code_;
  QTimer abfrage_;
  QLabel* hinweis_ = nullptr;
  bool ohneBrowser_ = false;
  QLineEdit* seite_ = nullptr;
  QPushButton* kopieren_ = nullptr;
  QPushButton* abbrechen_ = nullptr;
};

}  // namespace pontivo
