// The program's run-long state put back as a run finds it at its start: the
// database, the output settings, the shell's state, the cached day and the
// platform table with its real functions. Each test's set-up begins here.
#pragma once

#include "database/files.h"
#include "output/settings.h"
#include "output/date_fields.h"
#include "platform/platform.h"
#include "shell/startup.h"

inline void reset_program_state()
{
    database = {};
    output = {};
    shell = {};
    dates = {};
    platform = default_platform();
}
