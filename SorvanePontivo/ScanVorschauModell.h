#pragma once
// The pages of one scan preview and what the user did to them: order, quarter turns, deletions
// and the selection. Plain C++; the window only shows it. Not thread-safe (GUI thread only).
#include <optional>
#include <vector>

#include "QuenorKern/documents/SeitenPlan.h"

namespace pontivo {

class ScanVorschauModell {
 public:
  struct Seite {
    int id = 0;      // position in the list of page images handed to the preview; never changes
    int drehen = 0;  // clockwise degrees, always 0...359
    bool operator==(const Seite&) const = default;
  };

  // `quellen`: the positions of the page images that could be decoded, in scan order. Pages that
  // could not be decoded are simply absent; the others keep their positions as ids. Selects the
  // first page.
  explicit ScanVorschauModell(std::vector<int> quellen);

  const std::vector<Seite>& seiten() const { return seiten_; }
  std::optional<int> auswahl() const { return auswahl_; }
  // Position of the selected page in the current order.
  std::optional<std::size_t> position() const;

  // Selects the page with this id; an unknown id changes nothing.
  void waehle(int id);
  void linksDrehen();
  void rechtsDrehen();
  void nachVorn();
  void nachHinten();
  // Removes the selected page and selects the one that moved into its place, or the new last one.
  void loeschen();

  // The page buttons need a selection; upload needs at least one page.
  bool seitenAktionenMoeglich() const { return position().has_value(); }
  bool hochladenMoeglich() const { return !seiten_.empty(); }

  // One entry per page in the current order: its source index and its turn.
  std::vector<SeitenPlan> plan() const;

 private:
  void drehe(int grad);

  std::vector<Seite> seiten_;
  std::optional<int> auswahl_;  // the id of the selected page, not its position
};

}  // namespace pontivo
