/*
 * Keeps the page order as a vector and the selection as a page id, so the selection follows its
 * page through moves without being updated. position() searches for the row afresh on each call.
 * Turning, moving and deleting do nothing without a selected page.
 */
#include "SorvanePontivo/ScanVorschauModell.h"

#include <algorithm>
#include <utility>

namespace pontivo {

ScanVorschauModell::ScanVorschauModell(std::vector<int> quellen) {
  for (const int q : quellen) seiten_.push_back({q, 0});
  if (!seiten_.empty()) auswahl_ = seiten_.front().id;
}

std::optional<std::size_t> ScanVorschauModell::position() const {
  if (!auswahl_) return std::nullopt;
  const auto it = std::find_if(seiten_.begin(), seiten_.end(), [&](const Seite& s) { return s.id == *auswahl_; });
  if (it == seiten_.end()) return std::nullopt;
  return static_cast<std::size_t>(it - seiten_.begin());
}

void ScanVorschauModell::waehle(int id) {
  if (std::any_of(seiten_.begin(), seiten_.end(), [&](const Seite& s) { return s.id == id; })) auswahl_ = id;
}

void ScanVorschauModell::drehe(int grad) {
  if (const auto p = position()) {
    int& d = seiten_[*p].drehen;
    // The remainder keeps its sign in C++, hence the added 360: from 0, a left turn gives -90 and
    // then 270; from 270, a right turn gives 360 and then 0.
    d = ((d + grad) % 360 + 360) % 360;
  }
}

void ScanVorschauModell::linksDrehen() { drehe(-90); }
void ScanVorschauModell::rechtsDrehen() { drehe(90); }

void ScanVorschauModell::nachVorn() {
  const auto p = position();
  if (p && *p > 0) std::swap(seiten_[*p], seiten_[*p - 1]);
}

void ScanVorschauModell::nachHinten() {
  const auto p = position();
  if (p && *p + 1 < seiten_.size()) std::swap(seiten_[*p], seiten_[*p + 1]);
}

void ScanVorschauModell::loeschen() {
  const auto p = position();
  if (!p) return;
  seiten_.erase(seiten_.begin() + static_cast<std::ptrdiff_t>(*p));
  if (seiten_.empty()) {
    auswahl_.reset();
  } else {
    // Of three pages, deleting row 1 leaves the follower in row 1; deleting row 2 leaves two
    // pages, and min(2, 1) selects the new last one.
    auswahl_ = seiten_[std::min(*p, seiten_.size() - 1)].id;
  }
}

std::vector<SeitenPlan> ScanVorschauModell::plan() const {
  std::vector<SeitenPlan> plan;
  plan.reserve(seiten_.size());
  for (const Seite& s : seiten_) plan.emplace_back(s.id, s.drehen);
  return plan;
}

}  // namespace pontivo
