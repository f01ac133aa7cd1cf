// Fault injection for the toolkit's own tests: makes one future TK_Alloc (or
// the allocation inside TK_Realloc) answer null, so the out-of-memory paths
// can be driven without exhausting the machine.
#pragma once

// Lets `skip` more allocations succeed, then fails the next one (once).
// A negative value switches injection off.
void TK_TestFailAllocation(int skip);
