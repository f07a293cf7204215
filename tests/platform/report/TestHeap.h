#pragma once
// The test program's own operator new and delete (TestHeap.cpp): what the C++ heap
// holds, so that a test sees a value lost when an error skipped its destructor, and a
// refusal that makes one allocation fail as it would with no memory left.
#include <cstddef>

namespace brl::reporttest {

// Bytes held through operator new by every thread.
std::ptrdiff_t HeapBytes();

// The next operator new of at least `bytes` throws std::bad_alloc; later ones succeed.
void RefuseNextBlock(std::size_t bytes);
// Whether that refusal is still waiting for its block.
bool RefusalPending();

}  // namespace brl::reporttest
