#include "QuenorKern/Speicher.h"

#include <malloc.h>

namespace pontivo::Speicher {

void einrichten() {
  ::mallopt(M_ARENA_MAX, 2);
  // Fixed limits instead of glibc's sliding ones. Once a large block was freed, the sliding trim
  // limit rises to 64 MiB, and malloc_trim never shrinks the free end of the second arena: a
  // scan whose pages were freed in that arena kept megabytes after the scan. Blocks up to 32 MiB
  // (the sliding limit's own top) still come from the arenas; a free end beyond 8 MiB goes back
  // at once. Trim limits of 1 to 4 MiB cost a print job of a 1 MB document some 10 ms more CPU:
  // its megabyte buffers went back and were faulted in again each time.
  ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  ::mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
}

void zurueckgeben() { ::malloc_trim(0); }

}  // namespace pontivo::Speicher
