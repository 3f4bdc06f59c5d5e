#include "platform/HeapTuning.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace HeapTuning {

void apply()
{
#ifdef __GLIBC__
    // By default a thread's heap is cut back whenever 128 kB at its top are free, and the next allocation
    // faults the pages in again: SQLite frees its statement journal after each history row's insert, so a
    // commit did that once a row. Up to 2 MB a heap stay with the process instead.
    mallopt(M_TRIM_THRESHOLD, 2 * 1024 * 1024);
#endif
}

void release()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace HeapTuning
