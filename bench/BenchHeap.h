#pragma once

#include <QtGlobal>

#ifdef __GLIBC__
#include <malloc.h>
#endif

// What the C library's allocator says of its heaps, for the benchmarks that follow memory.
namespace BenchHeap {

// Over all its heaps, in bytes: what it has handed out (in use, large blocks mapped on their own
// included) and what it holds freed but not given back; -1 where the library cannot say.
struct Figures
{
    qint64 inUse = -1;
    qint64 heldFree = -1;
};

inline Figures figures()
{
#ifdef __GLIBC__
    const struct mallinfo2 info = mallinfo2();
    return { qint64(info.uordblks + info.hblkhd), qint64(info.fordblks) };
#else
    return {};
#endif
}

} // namespace BenchHeap
