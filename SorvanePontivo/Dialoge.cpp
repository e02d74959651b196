/*
 * Builds the modal windows of pairing: a notice, a confirmation and a question for the server
 * address. Notice and confirmation share one message box builder, which fixes plain text and a
 * readable width; the address question is a dialog of its own. Each call blocks in a nested event
 * loop until the user answers, so it belongs on the GUI thread with a running QApplication.
 */
#include "SorvanePontivo/Dialoge.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "QuenorKern/config/Texte.h"

namespace pontivo {

namespace {

QString tx(std::string_view schluessel, std::initializer_list<TextArgument> argumente = {}) {
  return QString::fromStdString(Texte::t(schluessel, argumente));
}

void nachVorn(QWidget& w) {
  w.raise();
  w.activateWindow();
}

}  // namespace

// Returns the box without buttons and not yet shown; the caller adds buttons before running it.
// Plain text matters because the texts can carry an address or an error message, whose markup
// would otherwise be rendered.
std::unique_ptr<QMessageBox> meldungsFenster(const std::string& titel, const std::string& text) {
  auto box = std::make_unique<QMessageBox>();
  box->setWindowTitle(QString::fromStdString(Texte::produkt()));
  box->setTextFormat(Qt::PlainText);
  box->setText(QString::fromStdString(titel));
  box->setInformativeText(QString::fromStdString(text));
  // QMessageBox's informative label has no format of its own: force plain text on every label.
  for (QLabel* l : box->findChildren<QLabel*>()) l->setTextFormat(Qt::PlainText);
  // QMessageBox makes itself as narrow as its short first line and the longest word, so a
  // sentence would wrap after every other word: the text asks for the width of its longest line,
  // up to about 75 characters, and wraps beyond that.
  if (auto* info = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
    // With an average character width of 7 the limit is 525 pixels: a longest line of 300 gets
    // 302, one of 900 gets 525 and wraps. The widest line counts, not the whole text, since line
    // breaks stay.
    const QFontMetrics fm(info->font());
    int breite = 0;
    for (const QString& zeile : info->text().split(QLatin1Char('\n')))
      breite = std::max(breite, fm.horizontalAdvance(zeile));
    info->setMinimumWidth(std::min(breite + 2, fm.averageCharWidth() * 75));
  }
  return box;
}

void alarm(const std::string& text) {
  auto box = meldungsFenster(Texte::produkt(), text);
  box->setStandardButtons(QMessageBox::Ok);
  nachVorn(*box);
  box->exec();
}

// Takes the last word of the translated prompt, so that text has to end with the example address,
// with no space after it. A text without spaces is returned whole.
std::string beispielAdresse() {
  const std::string text = Texte::t("kopp.adresseText");
  const auto leer = text.find_last_of(' ');
  return leer == std::string::npos ? text : text.substr(leer + 1);
}

std::optional<std::string> QtDialoge::adresseAbfragen(const std::string& vorschlag) {
  QDialog dialog;
  dialog.setWindowTitle(QString::fromStdString(Texte::produkt()));
  // The layout belongs to the dialog and hands it each widget added below, so all of them are
  // freed with the dialog when the function returns.
  auto* stapel = new QVBoxLayout(&dialog);
  auto* titel = new QLabel(tx("erst.titel", {Texte::produkt()}));
  titel->setTextFormat(Qt::PlainText);
  QFont f = titel->font();
  f.setBold(true);
  titel->setFont(f);
  auto* text = new QLabel(tx("kopp.adresseText"));
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  auto* feld = new QLineEdit(QString::fromStdString(vorschlag));
  feld->setPlaceholderText(QString::fromStdString(beispielAdresse()));
  feld->setMinimumWidth(320);
  auto* knoepfe = new QDialogButtonBox;
  knoepfe->addButton(tx("kopp.ok"), QDialogButtonBox::AcceptRole)->setDefault(true);
  knoepfe->addButton(tx("kopp.abbrechen"), QDialogButtonBox::RejectRole);
  QObject::connect(knoepfe, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(knoepfe, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  stapel->addWidget(titel);
  stapel->addWidget(text);
  stapel->addWidget(feld);
  stapel->addWidget(knoepfe);
  nachVorn(dialog);
  // Cancelling or closing the window gives nothing, which differs from confirming an empty field:
  // that returns an empty string. The text comes back as typed, neither trimmed nor checked.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return feld->text().toStdString();
}

bool QtDialoge::adresseBestaetigen(const std::string& base) {
  auto box = meldungsFenster(Texte::t("kopp.bestaetigen", {base}), Texte::t("kopp.bestaetigenText"));
  QPushButton* ok = box->addButton(tx("kopp.ok"), QMessageBox::AcceptRole);
  box->addButton(tx("kopp.abbrechen"), QMessageBox::RejectRole);
  box->setDefaultButton(ok);
  nachVorn(*box);
  box->exec();
  // Only the confirming button counts as yes; Escape and closing the window count as no.
  return box->clickedButton() == ok;
}

void QtDialoge::fehler(const std::string& meldung) { alarm(meldung); }

}  // namespace pontivo
