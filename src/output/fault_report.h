// Fault reports of kav's front end: a fault that the database layer hands
// back ends the run with kav's fixed message and its status.
#pragma once

#include "database/faults.h"

// Writes the fault's message (on standard error, or standard output for a
// file type the table lacks), flushes it, and ends the process with the
// fault's status.
[[noreturn]] void end_with_fault(const database_fault& fault);
