// Writes a synthetic amateur licence dump in the layout of the weekly public
// files (HD.dat, EN.dat, AM.dat, fields separated by |, CR LF line ends) for
// timing kavbuild --uls at national scale. Invented names and places only;
// the same seed gives the same files.
//
//   g++ -O2 -std=c++20 -o uls_generate bench/uls_generate.cc
//   ./uls_generate OUTDIR [LICENCES [DAYS]]   (default 1500000, 0 days)
//
// With DAYS, the full dump goes into OUTDIR/weekly and each day's changes
// into OUTDIR/day1 ... OUTDIR/dayN: about 1% of the licences a day, of which
// three in five are changed (a move: a new EN line; or an upgrade: a new AM
// line), one in five cancelled (an HD line of status C) and one in five new
// (all three lines).
//
// About 84% of the licences are active, the rest expired or cancelled; 3%
// are clubs (entity name, no personal name), 12% are vanity calls naming a
// previous callsign, some addresses are PO boxes, zip codes have 5 or 9
// digits, and EN.dat also holds contact lines that are not the licensee.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

struct random_source {
    std::uint64_t state;
    std::uint64_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    bool chance(int per_mille) { return below(1000) < per_mille; }
};

const char* const last_names[] = {
    "Smith", "Johnson", "Williams", "Brown", "Jones", "Garcia", "Miller", "Davis", "Rodriguez",
    "Martinez", "Hernandez", "Lopez", "Gonzalez", "Wilson", "Anderson", "Thomas", "Taylor",
    "Moore", "Jackson", "Martin", "Lee", "Perez", "Thompson", "White", "Harris", "Sanchez",
    "Clark", "Ramirez", "Lewis", "Robinson", "Walker", "Young", "Allen", "King", "Wright",
    "Scott", "Torres", "Nguyen", "Hill", "Flores", "Green", "Adams", "Nelson", "Baker", "Hall",
    "Rivera", "Campbell", "Mitchell", "Carter", "Roberts", "Kowalski", "Okafor", "Schmidt",
    "Van Der Berg", "O'Brien", "McAllister", "Johansson", "Fitzgerald-Montgomery", "Abernathy",
    "Zimmerman", "Yamamoto", "Petrovic", "Lindqvist", "Castellanos", "Delacroix", "Nakamura",
};
const char* const first_names[] = {
    "James", "Mary", "Robert", "Patricia", "John", "Jennifer", "Michael", "Linda", "David",
    "Elizabeth", "William", "Barbara", "Richard", "Susan", "Joseph", "Jessica", "Thomas",
    "Sarah", "Charles", "Karen", "Christopher", "Lisa", "Daniel", "Nancy", "Matthew", "Betty",
    "Anthony", "Margaret", "Mark", "Sandra", "Donald", "Ashley", "Steven", "Kimberly", "Paul",
    "Emily", "Andrew", "Donna", "Joshua", "Michelle", "Kenneth", "Carol", "Kevin", "Amanda",
};
const char* const street_names[] = {
    "Main St", "Oak Ave", "Maple Dr", "Cedar Ln", "Pine Rd", "Elm St", "Washington Blvd",
    "Lake Shore Dr", "Highland Ave", "Park Pl", "River Rd", "Mill St", "Church St", "Broadway",
    "Sunset Blvd", "Hillcrest Dr", "Meadow Ln", "Forest Ave", "Ridge Rd", "Valley View Ct",
};
struct place {
    const char* city;
    const char* state;
    int zip;
    int area;
};
const place places[] = {
    {"Boston", "MA", 2101, 1}, {"Worcester", "MA", 1601, 1}, {"Hartford", "CT", 6101, 1},
    {"Providence", "RI", 2901, 1}, {"Portland", "ME", 4101, 1}, {"Albany", "NY", 12201, 2},
    {"Buffalo", "NY", 14201, 2}, {"New York", "NY", 10001, 2}, {"Newark", "NJ", 7101, 2},
    {"Philadelphia", "PA", 19101, 3}, {"Pittsburgh", "PA", 15201, 3}, {"Baltimore", "MD", 21201, 3},
    {"Richmond", "VA", 23219, 4}, {"Raleigh", "NC", 27601, 4}, {"Atlanta", "GA", 30301, 4},
    {"Miami", "FL", 33101, 4}, {"Orlando", "FL", 32801, 4}, {"Nashville", "TN", 37201, 4},
    {"Dallas", "TX", 75201, 5}, {"Houston", "TX", 77001, 5}, {"San Antonio", "TX", 78201, 5},
    {"San Angelo", "TX", 76901, 5}, {"Albuquerque", "NM", 87101, 5}, {"Oklahoma City", "OK", 73101, 5},
    {"Los Angeles", "CA", 90001, 6}, {"San Diego", "CA", 92101, 6}, {"San Francisco", "CA", 94101, 6},
    {"Sacramento", "CA", 95814, 6}, {"Honolulu", "HI", 96801, 6}, {"Seattle", "WA", 98101, 7},
    {"Portland", "OR", 97201, 7}, {"Phoenix", "AZ", 85001, 7}, {"Salt Lake City", "UT", 84101, 7},
    {"Boise", "ID", 83701, 7}, {"Columbus", "OH", 43201, 8}, {"Detroit", "MI", 48201, 8},
    {"Charleston", "WV", 25301, 8}, {"Chicago", "IL", 60601, 9}, {"Milwaukee", "WI", 53201, 9},
    {"Indianapolis", "IN", 46201, 9}, {"Denver", "CO", 80201, 0}, {"Saint Louis", "MO", 63101, 0},
    {"Minneapolis", "MN", 55401, 0}, {"Omaha", "NE", 68101, 0}, {"Anchorage", "AK", 99501, 0},
};
const char* const club_words[] = {"Amateur Radio Club", "Radio Society", "Repeater Association",
                                  "ARES Group", "Contest Club, Inc.", "DX Association"};
const char classes[] = {'E', 'E', 'G', 'G', 'G', 'T', 'T', 'T', 'T', 'A', 'N', 'P'};

template <std::size_t n>
const char* pick(random_source& r, const char* const (&list)[n])
{
    return list[r.below(static_cast<int>(n))];
}

std::string make_callsign(random_source& r, int area)
{
    static const char* const prefixes[] = {"K", "W", "N", "KA", "KB", "KC", "KD", "KE", "KF",
                                           "KG", "KI", "KJ", "KK", "WA", "WB", "WD", "AA",
                                           "AB", "AC", "AD", "AE", "AF", "AG", "AI", "KH", "KL"};
    std::string call = pick(r, prefixes);
    call += static_cast<char>('0' + area);
    int letters = call.size() == 1 ? 2 + r.below(2) : 1 + r.below(3);
    if (call.size() == 2 && call[0] == 'K' && r.chance(600))
        letters = 3;
    for (int i = 0; i < letters; ++i)
        call += static_cast<char>('A' + r.below(26));
    return call;
}

std::string date_text(int year, int month, int day)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", month, day, year);
    return text;
}

// A line of count fields with the given ones filled in (positions from 1).
struct line_builder {
    std::vector<std::string> fields;
    explicit line_builder(int count) : fields(static_cast<std::size_t>(count)) {}
    void set(int position, const std::string& value) { fields[static_cast<std::size_t>(position - 1)] = value; }
    void append_to(std::string& out) const
    {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i)
                out += '|';
            out += fields[i];
        }
        out += "\r\n";
    }
};

struct output {
    std::ofstream stream;
    std::string buffer;
    void flush_if_full()
    {
        if (buffer.size() > (1u << 22)) {
            stream.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            buffer.clear();
        }
    }
    void finish()
    {
        stream.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        buffer.clear();
        stream.close();
    }
};

// What a licence is made of, kept for the days' changes.
struct licence_facts {
    long identifier;
    std::string call;
    int place;
    int grant_year, month, day;
    bool vanity, club;
};

struct dump_files {
    output hd, en, am;
    bool open(const std::string& folder)
    {
        hd.stream.open(folder + "/HD.dat", std::ios::binary);
        en.stream.open(folder + "/EN.dat", std::ios::binary);
        am.stream.open(folder + "/AM.dat", std::ios::binary);
        return hd.stream && en.stream && am.stream;
    }
    void flush_if_full()
    {
        hd.flush_if_full();
        en.flush_if_full();
        am.flush_if_full();
    }
    void finish()
    {
        hd.finish();
        en.finish();
        am.finish();
    }
};

void write_hd(dump_files& out, const licence_facts& f, const char* status, long sequence)
{
    line_builder h(59);
    h.set(1, "HD"); h.set(2, std::to_string(f.identifier)); h.set(3, "000" + std::to_string(4000000 + sequence));
    h.set(5, f.call); h.set(6, status);
    h.set(7, f.vanity ? "HV" : "HA"); h.set(8, date_text(f.grant_year, f.month, f.day));
    h.set(9, date_text(f.grant_year + 10, f.month, f.day));
    if (*status == 'C')
        h.set(10, date_text(f.grant_year + 3, f.month, f.day));
    h.set(43, date_text(f.grant_year, f.month, f.day));
    h.set(44, date_text(f.grant_year, f.month, f.day));
    h.set(48, "N");
    h.append_to(out.hd.buffer);
}

void write_en(dump_files& out, random_source& r, const licence_facts& f, long sequence, bool contact_line)
{
    const place& where = places[f.place];
    std::string id = std::to_string(f.identifier);
    std::string file_number = "000" + std::to_string(4000000 + sequence);
    line_builder e(30);
    e.set(1, "EN"); e.set(2, id); e.set(3, file_number); e.set(5, f.call); e.set(6, "L");
    e.set(7, "L0" + std::to_string(1000000 + sequence));
    std::string first = pick(r, first_names), last = pick(r, last_names);
    std::string initial = r.chance(600) ? std::string(1, static_cast<char>('A' + r.below(26))) : "";
    if (f.club) {
        e.set(8, std::string(where.city) + " " + pick(r, club_words));
    } else {
        e.set(8, last + ", " + first + (initial.empty() ? "" : " " + initial));
        e.set(9, first); e.set(10, initial); e.set(11, last);
        if (r.chance(40))
            e.set(12, r.chance(500) ? "Jr" : "III");
    }
    bool box = r.chance(80);
    if (!box)
        e.set(16, std::to_string(1 + r.below(19999)) + " " + pick(r, street_names) +
                      (r.chance(60) ? ", Apt " + std::to_string(1 + r.below(300)) : ""));
    e.set(17, where.city); e.set(18, where.state);
    char zip[16];
    if (r.chance(300))
        std::snprintf(zip, sizeof zip, "%05d%04d", where.zip + r.below(90), r.below(10000));
    else
        std::snprintf(zip, sizeof zip, "%05d", where.zip + r.below(90));
    e.set(19, zip);
    if (box)
        e.set(20, std::to_string(1 + r.below(9999)));
    e.set(23, std::to_string(20000000000LL + sequence).substr(1));
    e.append_to(out.en.buffer);
    if (contact_line) {
        line_builder contact(30);
        contact.set(1, "EN"); contact.set(2, id); contact.set(3, file_number); contact.set(5, f.call);
        contact.set(6, "CL"); contact.set(8, "Contact Person");
        contact.append_to(out.en.buffer);
    }
}

void write_am(dump_files& out, random_source& r, const licence_facts& f, const std::vector<std::string>& retired,
              long sequence)
{
    line_builder a(18);
    a.set(1, "AM"); a.set(2, std::to_string(f.identifier)); a.set(3, "000" + std::to_string(4000000 + sequence));
    a.set(5, f.call);
    if (!f.club)
        a.set(6, std::string(1, classes[r.below(static_cast<int>(sizeof classes))]));
    if (f.vanity) {
        std::string previous = !retired.empty() && r.chance(500)
                                   ? retired[static_cast<std::size_t>(r.below(static_cast<int>(retired.size())))]
                                   : make_callsign(r, places[f.place].area);
        a.set(16, previous);
        a.set(17, std::string(1, classes[r.below(static_cast<int>(sizeof classes))]));
    }
    a.append_to(out.am.buffer);
}

constexpr int place_count = static_cast<int>(sizeof places / sizeof places[0]);

licence_facts new_licence(random_source& r, std::unordered_set<std::string>& used, long identifier,
                          int first_year)
{
    licence_facts f;
    f.identifier = identifier;
    f.place = r.below(place_count);
    do
        f.call = make_callsign(r, r.chance(850) ? places[f.place].area : r.below(10));
    while (!used.insert(f.call).second);
    f.vanity = r.chance(120);
    f.club = r.chance(30);
    f.grant_year = first_year + r.below(11);
    f.month = 1 + r.below(12);
    f.day = 1 + r.below(28);
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: uls_generate OUTDIR [LICENCES [DAYS]]\n");
        return 1;
    }
    std::string folder = argv[1];
    long licences = argc > 2 ? std::atol(argv[2]) : 1500000;
    int days = argc > 3 ? std::atoi(argv[3]) : 0;
    std::string full_folder = days > 0 ? folder + "/weekly" : folder;
    std::filesystem::create_directories(full_folder);
    dump_files full;
    if (!full.open(full_folder)) {
        std::fprintf(stderr, "uls_generate: cannot write into %s\n", full_folder.c_str());
        return 1;
    }
    random_source r{0x9e3779b97f4a7c15ull};
    std::unordered_set<std::string> used;
    used.reserve(static_cast<std::size_t>(licences) * 2);
    std::vector<std::string> retired;     // callsigns of licences that are not active
    std::vector<licence_facts> active;
    active.reserve(static_cast<std::size_t>(licences));
    long identifier = 3000000;
    long sequence = 0;
    for (long i = 0; i < licences; ++i, ++sequence) {
        identifier += 1 + r.below(3);
        licence_facts f = new_licence(r, used, identifier, 2014);
        int roll = r.below(1000);
        const char* status = roll < 840 ? "A" : roll < 960 ? "E" : "C";
        if (*status != 'A') {
            f.grant_year -= 10;
            retired.push_back(f.call);
        } else {
            active.push_back(f);
        }
        write_hd(full, f, status, sequence);
        write_en(full, r, f, sequence, r.chance(10));
        write_am(full, r, f, retired, sequence);
        full.flush_if_full();
    }
    full.finish();

    for (int d = 1; d <= days; ++d) {
        std::string day_folder = folder + "/day" + std::to_string(d);
        std::filesystem::create_directories(day_folder);
        dump_files day;
        if (!day.open(day_folder)) {
            std::fprintf(stderr, "uls_generate: cannot write into %s\n", day_folder.c_str());
            return 1;
        }
        long changes = licences / 100;
        for (long k = 0; k < changes && !active.empty(); ++k, ++sequence) {
            int kind = r.below(5);
            std::size_t pick_at = static_cast<std::size_t>(r.below(static_cast<int>(active.size())));
            if (kind < 3) {
                licence_facts& f = active[pick_at];
                if (kind < 2) {
                    f.place = r.below(place_count);      // moved
                    write_en(day, r, f, sequence, false);
                } else {
                    write_am(day, r, f, retired, sequence);   // a new class
                }
            } else if (kind == 3) {
                licence_facts f = active[pick_at];
                write_hd(day, f, "C", sequence);
                retired.push_back(f.call);
                active[pick_at] = active.back();
                active.pop_back();
            } else {
                identifier += 1 + r.below(3);
                licence_facts f = new_licence(r, used, identifier, 2024);
                f.grant_year = 2025;
                write_hd(day, f, "A", sequence);
                write_en(day, r, f, sequence, false);
                write_am(day, r, f, retired, sequence);
                active.push_back(f);
            }
            day.flush_if_full();
        }
        day.finish();
    }
    return 0;
}
