#pragma once

// How the C library's allocator gives freed memory back to the system, set once at start-up, before any
// thread starts.
namespace HeapTuning {

void apply();

} // namespace HeapTuning
