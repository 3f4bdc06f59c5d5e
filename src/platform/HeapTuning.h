#pragma once

// How the C library's allocator gives freed memory back to the system, set once at start-up, before any
// thread starts.
namespace HeapTuning {

void apply();
// Gives what the heaps hold freed back to the system, the part apply() lets them keep included; a few
// milliseconds at most, for a timer of a minute or so.
void release();

} // namespace HeapTuning
