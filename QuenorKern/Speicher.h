#pragma once
// Keeping the agent small over days of running: memory it has freed goes back to the system
// instead of staying with the allocator. Process-wide; safe to call from any thread.
namespace pontivo::Speicher {

// Once at start-up. glibc raises its thresholds for returning memory after the first large block
// is freed (a scanned page, an image in recognition), after which whatever is freed at the top of
// a thread's arena stays there for good; fixed at glibc's own starting values, large blocks go back
// as they are freed and arenas shrink when their top is free.
void einrichten();

// Hands every whole free page of every arena back to the system: after a scan, and before a run
// goes to sleep.
void zurueckgeben();

}  // namespace pontivo::Speicher
