#pragma once
// Heap allocations of this test program counted per thread: a thread counts only while its own flag is set,
// so the bus simulator's threads and the test's bookkeeping on other threads never reach the count.

namespace qtest {

// The calling thread's flag and count.
bool& counting();
long& allocations();

} // namespace qtest
