#include "QuenorKern/Speicher.h"

#include <malloc.h>

namespace pontivo::Speicher {

void einrichten() { ::mallopt(M_ARENA_MAX, 2); }

void zurueckgeben() { ::malloc_trim(0); }

}  // namespace pontivo::Speicher
