// Lines of the Canadian certificate list in its published layout (UTF-8,
// CR LF, a header line, 18 fields separated by ;), made field by field for
// the tests of the import and of kavbuild --ised, and a small list of them.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// The header as published, written out here rather than taken from the
// import, so that the tests check the import's own list of names.
inline const std::string ised_published_header =
    "callsign;first_name;surname;address_line;city;prov_cd;postal_code;qual_a;qual_b;qual_c;"
    "qual_d;qual_e;club_name;club_name_2;club_address;club_city;club_prov_cd;club_postal_code\r\n";

// A certificate line with the named fields filled, the others empty;
// count fields in all.
inline std::string ised_line(const std::map<std::string, std::string>& values, int count = 18)
{
    static const char* const names[] = {
        "callsign", "first_name", "surname", "address_line", "city", "prov_cd",
        "postal_code", "qual_a", "qual_b", "qual_c", "qual_d", "qual_e",
        "club_name", "club_name_2", "club_address", "club_city", "club_prov_cd", "club_postal_code",
    };
    std::vector<std::string> fields(static_cast<std::size_t>(count));
    for (int i = 0; i < count && i < 18; ++i) {
        auto found = values.find(names[i]);
        if (found != values.end())
            fields[static_cast<std::size_t>(i)] = found->second;
    }
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i)
        line += (i ? ";" : "") + fields[i];
    return line + "\r\n";
}

// A person's certificate: callsign, names, address and the qualification
// letters held (say "ABD").
inline std::string ised_person(const std::string& call, const std::string& first,
                               const std::string& surname, const std::string& street,
                               const std::string& city, const std::string& province,
                               const std::string& postal, const std::string& held)
{
    std::map<std::string, std::string> values{
        {"callsign", call}, {"first_name", first}, {"surname", surname}, {"address_line", street},
        {"city", city},     {"prov_cd", province}, {"postal_code", postal}};
    for (char letter : held)
        values[std::string("qual_") + static_cast<char>(letter - 'A' + 'a')] = std::string(1, letter);
    return ised_line(values);
}

// The small list of the tests: accented French names, postal codes written
// in three ways, a club with an address of its own and one without, every
// level of qualification, a line of 17 fields and one of 19, a callsign
// that does not fit.
inline const std::string ised_list =
    ised_published_header +
    ised_person("VE3HLN", "H\xc3\xa9l\xc3\xa8ne", "B\xc3\xa9langer", "24 rue Sussex", "Ottawa", "ON",
                "K1A0B1", "A") +
    ised_person("VA3JS", "John", "Smith", "45 Elm St, Apt 2", "Ottawa", "ON", "k1a 0b2", "ABCD") +
    ised_person("VE2FCT", "Fran\xc3\xa7ois", "C\xc3\xb4t\xc3\xa9", "9 boul. Ren\xc3\xa9-L\xc3\xa9vesque",
                "Montr\xc3\xa9" "al", "QC", "H2X-1Y4", "ABE") +
    ised_line({{"callsign", "VE3RAC"}, {"first_name", "Mary"}, {"surname", "Jones"},
               {"address_line", "1 Trustee Rd"}, {"city", "Kanata"}, {"prov_cd", "ON"},
               {"postal_code", "K2K 1A1"}, {"qual_a", "A"}, {"qual_d", "D"},
               {"club_name", "Radio Amateurs"}, {"club_name_2", "of Canada"},
               {"club_address", "720 Belfast Rd"}, {"club_city", "Ottawa"}, {"club_prov_cd", "ON"},
               {"club_postal_code", "K1G0Z5"}}) +
    ised_line({{"callsign", "VE7NSR"}, {"first_name", "Bob"}, {"surname", "Lee"},
               {"address_line", "5 Main St"}, {"city", "Vancouver"}, {"prov_cd", "BC"},
               {"postal_code", "V6B 1A1"}, {"qual_a", "A"}, {"qual_b", "B"},
               {"club_name", "North Shore ARC"}}) +
    ised_line({{"callsign", "VE3SHT"}, {"surname", "Short"}}, 17) +
    ised_line({{"callsign", "VE3LNG"}, {"surname", "Long"}}, 19) +
    ised_person("VE3ABCD", "Four", "Letters", "1 King St", "Toronto", "ON", "M5H 2N2", "A");
