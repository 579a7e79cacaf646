// A run of callbook records that share the zip code 89501, each with a zip+4
// of its own so that the run lists in a fixed order, and the text that the
// screen layout gives each of them. The records carry no dates, so their text
// does not depend on the day of the run.
#pragma once

#include <cstdio>
#include <string>

// Callsign of record i (1 to 675) as written: W1A and two letters.
inline std::string zip_call(int i)
{
    std::string call = "W1A";
    call += static_cast<char>('A' + i / 26);
    call += static_cast<char>('A' + i % 26);
    return call;
}

inline std::string zip_of(int i)
{
    char zip[16];
    std::snprintf(zip, sizeof zip, "89501%04d", i);
    return zip;
}

// Record lines from..to as stored (callsign in its six-character form).
inline std::string zip_records(int from, int to)
{
    std::string lines;
    for (int i = from; i <= to; ++i) {
        std::string call = zip_call(i);
        lines += call.substr(0, 1) + " " + call.substr(1) + ",SMITH,,JOHN,,,,,12 MAIN ST,RENO,NV," +
                 zip_of(i) + ",E,,\n";
    }
    return lines;
}

// The screen layout of records from..to.
inline std::string zip_screen(int from, int to)
{
    std::string text;
    for (int i = from; i <= to; ++i) {
        char record[512];
        std::string address = "RENO, NV " + zip_of(i);
        std::snprintf(record, sizeof record,
                      "\n%-8s%-40s Class: %s  %s\n        %-40s Born:     %s  Age:  %s\n"
                      "        %-40s\n",
                      zip_call(i).c_str(), "JOHN SMITH", "E", "", "12 MAIN ST", "", "",
                      address.c_str());
        text += record;
    }
    return text;
}
