// Running the interpreter on a stack large enough for deep recursion.
#pragma once

namespace luvex {

// Calls fn on a thread with a large reserved stack (1 GiB when the address space allows, less
// otherwise) and waits for it; calls it directly when no such thread can be started. The program
// stays single-threaded: the calling thread only waits.
int run_on_large_stack(int (*fn)(void*), void* arg);

}  // namespace luvex
