#include "platform/HeapTuning.h"

namespace HeapTuning {

// The Windows heap keeps what it frees for the process's next allocations already.
void apply() { }

void release() { }

} // namespace HeapTuning
