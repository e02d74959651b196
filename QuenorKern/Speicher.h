#pragma once
// Keeping the agent small over days of running: memory it has freed goes back to the system
// instead of staying with the allocator. Process-wide; safe to call from any thread.
namespace pontivo::Speicher {

// Once at start-up, before threads allocate. glibc gives each thread that allocates an arena of
// its own (up to eight per core), and the arenas of finished job threads keep what their pages,
// PDFs and upload bodies left in pages that are only partly used. Two arenas for all threads keep
// that small: after a scan of ten dense pages the agent holds 2 to 3 MiB less than with glibc's
// defaults (bench/auftragswege_bench). Text recognition, whose many workers would queue on two
// arenas, runs in its own process (OcrHelfer) with the allocator's defaults. The per-thread caches
// of small blocks keep the threads from waiting on each other otherwise. The limits for large
// blocks and for trimming are fixed (see the definition).
void einrichten();

// Hands every whole free page of the allocator back to the system: at the end of a scan (and in
// the recognition helper after its engines), where tens of megabytes are freed at once. (Not after every
// poll: the run would give back and fault in the same few pages each cycle, for twice the CPU.)
void zurueckgeben();

}  // namespace pontivo::Speicher
