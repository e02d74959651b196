/*
 * Shows a running pairing: progress bar, address, a hint and a cancel button. The window knows the
 * flow only through two functions, one it polls for the code and one it calls to cancel. Code and
 * browser failure can arrive in either order; each updates its own member and has hinweis()
 * rebuild the text from both.
 */
#include "SorvanePontivo/KopplungsFenster.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "QuenorKern/config/Texte.h"

namespace pontivo {

namespace {

QString tx(std::string_view schluessel, std::initializer_list<TextArgument> argumente = {}) {
  return QString::fromStdString(Texte::t(schluessel, argumente));
}

// `groesse` is a factor on the default font: 10 points at 1.3 become 13. The label has no parent
// until a layout takes it over.
QLabel* zeile(const QString& text, qreal groesse, bool fett = false) {
  auto* l = new QLabel(text);
  l->setTextFormat(Qt::PlainText);  // the address comes from the user or a server
  l->setAlignment(Qt::AlignHCenter);
  l->setWordWrap(true);
  QFont f = l->font();
  f.setPointSizeF(f.pointSizeF() * groesse);
  f.setBold(fett);
  l->setFont(f);
  return l;
}

}  // namespace

KopplungsFenster::KopplungsFenster(const std::string& base, std::function<std::optional<std::string>()> code,
                                   std::function<void()> abbrechen, QWidget* eltern)
    : QWidget(eltern, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), codeQuelle_(std::move(code)) {
  setWindowTitle(tx("kopp.laeuft"));
  auto* stapel = new QVBoxLayout(this);
  stapel->setContentsMargins(24, 24, 24, 24);
  stapel->setSpacing(12);
  auto* fortschritt = new QProgressBar;
  fortschritt->setRange(0, 0);  // indeterminate
  fortschritt->setTextVisible(false);
  stapel->addWidget(fortschritt);
  stapel->addWidget(zeile(tx("kopp.laeuft"), 1.3, true));
  auto* adresse = zeile(QString::fromStdString(base), 0.9);
  adresse->setForegroundRole(QPalette::PlaceholderText);
  stapel->addWidget(adresse);
  hinweis_ = zeile(hinweis(), 1.0);
  stapel->addWidget(hinweis_);
  auto* seitenZeile = new QHBoxLayout;
  seite_ = new QLineEdit;
  seite_->setObjectName(QStringLiteral("seitenAdresse"));
  seite_->setReadOnly(true);
  seite_->hide();
  kopieren_ = new QPushButton(tx("kopp.kopieren"));
  kopieren_->setObjectName(QStringLiteral("adresseKopieren"));
  kopieren_->hide();
  connect(kopieren_, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(seite_->text()); });
  seitenZeile->addWidget(seite_, 1);
  seitenZeile->addWidget(kopieren_);
  stapel->addLayout(seitenZeile);
  abbrechen_ = new QPushButton(tx("kopp.abbrechen"));
  connect(abbrechen_, &QPushButton::clicked, this, [abbrechen = std::move(abbrechen)] {
    if (abbrechen) abbrechen();
  });
  stapel->addWidget(abbrechen_, 0, Qt::AlignHCenter);
  // 380 for the content plus the left and right margins of 24 each, 428 in all.
  setFixedWidth(380 + 48);

  abfrage_.setInterval(200);
  connect(&abfrage_, &QTimer::timeout, this, &KopplungsFenster::codeAbfragen);
  abfrage_.start();
  // Asked at once, so a code that already exists shows without the 200 ms wait. It must follow
  // start(): a hit stops the timer, and starting it afterwards would keep it polling.
  codeAbfragen();
}

QString KopplungsFenster::hinweis() const {
  return tx(ohneBrowser_ ? "kopp.hinweisOhneBrowser" : "kopp.hinweis", {code_.toStdString()});
}

void KopplungsFenster::browserNichtGeoeffnet(const std::string& url) {
  ohneBrowser_ = true;
  hinweis_->setText(hinweis());
  seite_->setText(QString::fromStdString(url));
  // Shows the start of a long address instead of its end.
  seite_->setCursorPosition(0);
  seite_->show();
  kopieren_->show();
  // The width is fixed, so only the height grows to fit the newly shown row.
  adjustSize();
}

// No source or no code yet leaves the timer running. The first code ends the polling, so a later
// change of it would not be shown.
void KopplungsFenster::codeAbfragen() {
  const auto c = codeQuelle_ ? codeQuelle_() : std::nullopt;
  if (!c) return;
  code_ = QString::fromStdString(*c);
  hinweis_->setText(hinweis());
  abfrage_.stop();
}

}  // namespace pontivo
