#include "QuenorKern/Speicher.h"

#include <malloc.h>

namespace pontivo::Speicher {

void einrichten() {
  // 128 KiB is glibc's default for both; setting them also ends their automatic raising.
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  ::mallopt(M_TRIM_THRESHOLD, 128 * 1024);
}

void zurueckgeben() { ::malloc_trim(0); }

}  // namespace pontivo::Speicher
