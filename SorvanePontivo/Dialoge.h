#pragma once
// The modal questions and alerts of pairing, behind an interface so the pairing steps can be
// tested with scripted answers. GUI thread only.
#include <memory>
#include <optional>
#include <string>

class QMessageBox;

namespace pontivo {

class Dialoge {
 public:
  virtual ~Dialoge() = default;
  // The server address as typed (neither trimmed nor checked), or nothing when cancelled.
  virtual std::optional<std::string> adresseAbfragen(const std::string& vorschlag) = 0;
  // Whether the user wants to pair with this (normalised) address.
  virtual bool adresseBestaetigen(const std::string& base) = 0;
  // An alert with the product name as title and `meldung` as its text.
  virtual void fehler(const std::string& meldung) = 0;
};

// The real dialogs: QMessageBox-style windows with plain-text content, in front of other
// applications.
class QtDialoge final : public Dialoge {
 public:
  std::optional<std::string> adresseAbfragen(const std::string& vorschlag) override;
  bool adresseBestaetigen(const std::string& base) override;
  void fehler(const std::string& meldung) override;
};

// The example address of the address text (its last word), also the field's placeholder.
std::string beispielAdresse();

// Every alert and question of the agent is one of these: the product name as window title,
// `titel` in its first line, `text` below it, plain text only, and wide enough that a sentence
// is not broken after every other word. Buttons are the caller's.
std::unique_ptr<QMessageBox> meldungsFenster(const std::string& titel, const std::string& text);
// Shows an alert with the product name as its first line and one OK button; modal.
void alarm(const std::string& text);

}  // namespace pontivo
