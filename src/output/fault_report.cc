// Fault reports of kav's front end: kav ends at the first fault of its
// database, as a program of short runs does; the message says which file,
// which operation and why.
#include "output/fault_report.h"

#include <cstdio>
#include <string>

#include "platform/platform.h"

void end_with_fault(const database_fault& fault)
{
    std::string message = fault_message(fault);
    std::FILE* stream = fault_on_standard_output(fault) ? stdout : stderr;
    std::fputs(message.c_str(), stream);
    std::fflush(stream);
    end_process(fault_status(fault));
}
