// The four queries against a plain scan: a generated callbook is compiled by
// kavbuild with blocks smaller than a line, of typical sizes and larger than
// the whole file, with LF and with CR LF line ends, and searched in process.
// Every listing (raw layout, no pauses) must equal the run that a scan of
// the sorted data file from its first line finds with the query's own
// matcher: the lines from the first match up to the first line past the run.
//
// The generated fields keep apart what could otherwise make the tail of a
// record at the start of a block look like a match: last names begin with
// letters that no other field begins with, suffixes of callsigns use letters
// A to E that no other field holds three of in a row, and redirect targets
// have suffixes of at most two letters.
#include <gtest/gtest.h>

#include "host_support.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "database/files.h"
#include "output/settings.h"
#include "platform/platform.h"
#include "queries/callsign.h"
#include "queries/city_state.h"
#include "queries/name.h"
#include "queries/zip.h"
#include "shell/searches.h"
#include "program_state.h"

namespace {

namespace fs = std::filesystem;

// Deterministic on every host: xorshift, and no library distributions.
struct generator {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<std::uint32_t>(state >> 32);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }
    template <std::size_t n>
    const char* pick(const char* const (&list)[n])
    {
        return list[below(static_cast<int>(n))];
    }
};

constexpr const char* prefixes[] = {"W", "K", "N", "A", "KA", "KB", "WA", "WB", "AA", "KC", "NZ"};
constexpr char suffix_letters[] = "ABCDE";
constexpr const char* last_names[] = {
    "HARRIS", "HARRISON", "HART", "HARTMAN", "HAAS", "HO", "HOO", "VANCE",
    "VAN DER BERG", "VANDERHOOGSTRAAT", "VANDERHOOGSTRAATEN", "VANDERHOOGSTRAATS",
    "VANDERHOOGSTRAATENBERG", "ZIMMER", "ZIMMERMAN", "ZZYZX", "GARCIA", "PEREZ", "PEREIRA",
    "PERRY", "FOX", "FOXX", "YOUNG", "YOUNGER", "G;HALL", "PE", "HART-LEE", "FOX SMITH",
};
constexpr const char* first_names[] = {
    "JOHN", "JOHNNY", "JO", "JOAN", "JOANNE", "JAMES", "MARY", "MARIA",
    "ANN", "ANNE", "ALICE", "BOB", "ROBERT", "",
};
constexpr const char* name_suffixes[] = {"", "", "", "JR", "SR", "III"};
constexpr const char* streets[] = {"12 MAIN ST", "PO BOX 7", "1;2 ELM RD", "", "400 OAK LN"};

struct place {
    const char* state;
    const char* city;
    const char* zip;
};
constexpr place places[] = {
    {"TX", "DALLAS", "75201"},      {"TX", "DALLAS", "75202"},   {"TX", "SAN ANTONIO", "78201"},
    {"TX", "SAN ANGELO", "76901"},  {"TX", "SANGER", "76266"},   {"TX", "AUSTIN", "78701"},
    {"TX", "WACO", "76701"},        {"TX", "EL PASO", "79901"},  {"OK", "TULSA", "74101"},
    {"OK", "DALLAS", "74102"},      {"UT", "OGDEN", "84401"},    {"MO", "SAINT LOUIS", "63101"},
    {"MO", "SAINT CHARLES", "63301"}, {"MO", "KANSAS CITY", "64101"}, {"NV", "RENO", "89501"},
    {"NV", "LAS VEGAS", "89101"},   {"CA", "SAN DIEGO", "92101"}, {"CA", "SAN JOSE", "95101"},
    {"CA", "SANTA ROSA", "95401"},  {"NY", "NEW YORK", "10001"}, {"NY", "NEWBURGH", "12550"},
    {"NY", "", "123"},              {"AK", "", "995"},           {"", "", ""},
};

struct callbook_record {
    std::string call;     // as typed: prefix, digit, suffix
    std::string last;
    std::string first;
    std::string state;
    std::string city;
    std::string zip;
};

struct callbook {
    std::vector<callbook_record> records;
    std::vector<std::string> redirect_olds;
    std::string text;     // the input of kavbuild
};

std::string random_call(generator& g, int longest_suffix)
{
    std::string call = g.pick(prefixes);
    call += static_cast<char>('0' + g.below(10));
    int length = 1 + g.below(longest_suffix);
    for (int i = 0; i < length; ++i)
        call += suffix_letters[g.below(5)];
    return call;
}

std::string suffix_of(const std::string& call)
{
    return call.substr(call.find_first_of("0123456789") + 1);
}

template <std::size_t place_count>
callbook make_callbook(generator& g, int count, const place (&place_list)[place_count])
{
    callbook book;
    for (int i = 0; i < count; ++i) {
        callbook_record r;
        // Some callsigns carry more than one record.
        r.call = !book.records.empty() && g.chance(5)
                     ? book.records[static_cast<std::size_t>(g.below(static_cast<int>(book.records.size())))].call
                     : random_call(g, 3);
        r.last = g.pick(last_names);
        r.first = g.pick(first_names);
        const place& p = place_list[g.below(static_cast<int>(place_count))];
        r.state = p.state;
        r.city = p.city;
        r.zip = p.zip;
        if (r.zip.size() == 5 && g.chance(30))
            r.zip[4] = static_cast<char>('0' + g.below(10));
        if (r.zip.size() == 5 && g.chance(30))
            r.zip += "-" + std::to_string(1000 + g.below(9000));
        char birth[8];
        std::snprintf(birth, sizeof birth, "%02d%03d", 20 + g.below(70), 1 + g.below(365));
        book.text += r.call + "," + r.last + "," + g.pick(name_suffixes) + "," + r.first + "," +
                     (g.chance(70) ? std::string(1, static_cast<char>('A' + g.below(26))) : "") + "," +
                     (g.chance(80) ? birth : "") + ",93045,," + g.pick(streets) + "," + r.city + "," +
                     r.state + "," + r.zip + "," + (g.chance(90) ? "E" : "") + "," +
                     (g.chance(30) ? "WQ9XYZ" : "") + "," + (g.chance(30) ? "G" : "") + "\n";
        book.records.push_back(r);
    }

    // Redirects: to callsigns with records, to callsigns without, on to
    // further redirects, and one cycle, which must end at the depth limit.
    std::vector<std::string> targets;
    for (auto& r : book.records)
        if (suffix_of(r.call).size() <= 2)
            targets.push_back(r.call);
    for (int i = 0; i < 120; ++i) {
        std::string old_call = random_call(g, 3);
        std::string new_call;
        int kind = g.below(10);
        if (kind < 5 || book.redirect_olds.empty())
            new_call = targets[static_cast<std::size_t>(g.below(static_cast<int>(targets.size())))];
        else if (kind < 7)
            new_call = random_call(g, 2);
        else
            new_call = book.redirect_olds[static_cast<std::size_t>(
                g.below(static_cast<int>(book.redirect_olds.size())))];
        if (suffix_of(new_call).size() > 2)
            new_call = random_call(g, 2);
        book.text += old_call + "," + new_call + "\n";
        book.redirect_olds.push_back(old_call);
    }
    book.text += "KC7XQ,WB7QX\nWB7QX,KC7XQ\n";
    book.redirect_olds.push_back("KC7XQ");
    return book;
}

callbook make_callbook(generator& g, int count) { return make_callbook(g, count, places); }

// Cities of one state that share their first letters, that are the start of
// another, or that agree in the six characters that the keys hold; the
// run of a city search may end where the index order passes the city.
constexpr place crowded_places[] = {
    {"TX", "SAN", "78001"},           {"TX", "SAN ANGELO", "76901"},  {"TX", "SAN ANTONIO", "78201"},
    {"TX", "SAN ANTONIOS", "78202"},  {"TX", "SAN AUGUSTINE", "75972"}, {"TX", "SANGER", "76266"},
    {"TX", "SANTA", "78003"},         {"TX", "SANTA ANNA", "76878"},  {"TX", "SANTA FE", "77510"},
    {"TX", "SANTAF", "77511"},        {"TX", "SA", "78004"},          {"TX", "S", "78005"},
    {"TX", "", "78006"},              {"TX", "ABILENE", "79601"},     {"TX", "ZAPATA", "78076"},
    {"TX", "\xC9LAN", "78007"},       {"TX", "SAN;TA", "78008"},      {"TX", "SAO", "78009"},
    {"TW", "SAN", "00001"},           {"TY", "SAN ANTONIO", "00002"}, {"UT", "SANDY", "84070"},
};

// ---- Queries and what a plain scan expects of them.

enum query_kind { call_query, name_query, state_query, zip_query };

struct query {
    query_kind kind;
    std::string first_word;
    std::string second_word;
};

std::string upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string maybe_lower(generator& g, const std::string& text)
{
    return g.chance(25) ? lower(text) : text;
}

std::vector<query> make_queries(generator& g, const callbook& book)
{
    std::vector<query> queries;
    auto any_record = [&]() -> const callbook_record& {
        return book.records[static_cast<std::size_t>(g.below(static_cast<int>(book.records.size())))];
    };

    for (int i = 0; i < 150; ++i) {   // whole callsigns
        int kind = g.below(10);
        std::string call = kind < 6   ? any_record().call
                           : kind < 8 ? book.redirect_olds[static_cast<std::size_t>(g.below(
                                            static_cast<int>(book.redirect_olds.size())))]
                                      : random_call(g, 3);
        queries.push_back({call_query, upper(call), ""});
    }
    queries.push_back({call_query, "KC7XQ", ""});
    for (int i = 0; i < 100; ++i) {   // digit and suffix
        std::string call = g.chance(80) ? any_record().call : random_call(g, 3);
        queries.push_back({call_query, call.substr(call.find_first_of("0123456789")), ""});
    }
    for (int i = 0; i < 100; ++i) {   // bare suffixes, from two letters on
        std::string suffix = suffix_of(g.chance(80) ? any_record().call : random_call(g, 3));
        while (suffix.size() < 2 || g.chance(15))
            suffix += suffix_letters[g.below(5)];
        queries.push_back({call_query, suffix, ""});
    }

    for (int i = 0; i < 200; ++i) {   // names
        std::string last = g.pick(last_names);
        int kind = g.below(10);
        if (kind < 3)
            last = last.substr(0, static_cast<std::size_t>(2 + g.below(static_cast<int>(last.size()) - 1))) + "*";
        else if (kind < 4)
            last = "*";
        else if (kind < 5)
            last = last.substr(0, 2) + "*" + last.substr(2);
        else if (kind < 6)
            last = "HX" + std::string(1, static_cast<char>('A' + g.below(26)));
        std::string first;
        int first_kind = g.below(10);
        if (first_kind < 4) {
            std::string name = g.pick(first_names);
            first = name.substr(0, name.empty() ? 0 : static_cast<std::size_t>(1 + g.below(static_cast<int>(name.size()))));
        } else if (first_kind < 5) {
            first = "J*N";
        }
        if (last == "*" && first.empty())
            first = "JO";
        queries.push_back({name_query, maybe_lower(g, last), maybe_lower(g, first)});
    }

    for (int i = 0; i < 150; ++i) {   // states, with and without cities
        const place& p = places[g.below(static_cast<int>(std::size(places)))];
        std::string state = p.state[0] ? p.state : "ZZ";
        std::string city;
        int kind = g.below(10);
        if (kind < 3)
            city = "*";
        else if (kind < 4)
            city = "";
        else if (kind < 7)
            city = p.city;
        else if (kind < 8)
            city = std::string(p.city).substr(0, 3) + "*";
        else if (kind < 9)
            city = "SAN*TONIO";
        else
            city = "NOWHERE";
        if (g.chance(10))
            state = state == "TX" ? "TEXAS" : "T";
        queries.push_back({state_query, maybe_lower(g, state), maybe_lower(g, city)});
    }

    for (int i = 0; i < 150; ++i) {   // zip codes of five characters and fewer
        const place& p = places[g.below(static_cast<int>(std::size(places)))];
        std::string zip = p.zip[0] ? p.zip : "99999";
        int kind = g.below(10);
        if (kind < 2 && zip.size() == 5)
            zip += "-1234";
        else if (kind < 4)
            zip = zip.substr(0, static_cast<std::size_t>(1 + g.below(static_cast<int>(zip.size()))));
        else if (kind < 5)
            zip[zip.size() - 1] = static_cast<char>('0' + g.below(10));
        queries.push_back({zip_query, zip, ""});
    }
    return queries;
}

// The request each query builds, made here from the rules of its key form.
struct built_request {
    std::string first_text;
    std::string second_text;
    char key[32] = {};
    search_request request;
    built_request() = default;
    built_request(const built_request&) = delete;
    built_request& operator=(const built_request&) = delete;
};

void build_call_request(built_request& b, const std::string& text)
{
    b.second_text = upper(text.substr(0, 11));
    b.request.key = b.key;
    b.request.secondary_text = b.second_text.c_str();
    b.request.compare_key = compare_call;
    b.request.match_record = match_call;
    b.request.file_type = 'c';
    set_call(b.request, b.key);
}

void build_name_request(built_request& b, const std::string& last_word, const std::string& first_word)
{
    std::size_t star = last_word.find('*');
    b.first_text = upper(last_word.substr(0, std::min<std::size_t>(star, 31)));
    b.second_text = upper(first_word.substr(0, std::min<std::size_t>(first_word.find('*'), 31)));
    std::memcpy(b.key, b.first_text.c_str(), std::min<std::size_t>(b.first_text.size(), 16));
    search_request& r = b.request;
    r.key = b.key;
    r.primary_text = b.first_text.c_str();
    r.secondary_text = b.second_text.c_str();
    r.wildcard = star != std::string::npos;
    r.key_length = r.wildcard ? static_cast<int>(b.first_text.size()) : 16;
    r.primary_length = static_cast<int>(b.first_text.size());
    r.secondary_length = static_cast<int>(b.second_text.size());
    r.compare_key = compare_name;
    r.match_record = match_name;
    r.file_type = 'n';
}

void build_state_request(built_request& b, const std::string& state_word, const std::string& city_word)
{
    b.first_text = upper(state_word.substr(0, 2));
    std::string city = city_word.substr(0, 99);
    std::size_t star = city.find('*');
    b.second_text = upper(city.substr(0, star));
    std::memcpy(b.key, b.first_text.c_str(), b.first_text.size());
    std::memcpy(b.key + 2, b.second_text.c_str(),
                std::min<std::size_t>(b.second_text.size(), 6));
    search_request& r = b.request;
    r.key = b.key;
    r.primary_text = b.first_text.c_str();
    r.secondary_text = b.second_text.c_str();
    r.wildcard = star != std::string::npos;
    r.key_length = 8;
    r.primary_length = static_cast<int>(b.first_text.size());
    r.secondary_length = static_cast<int>(b.second_text.size());
    r.compare_key = compare_state;
    r.match_record = match_state;
    r.file_type = 's';
}

void build_zip_request(built_request& b, const std::string& word)
{
    b.first_text = word.substr(0, 5);
    std::memcpy(b.key, b.first_text.c_str(), b.first_text.size());
    b.request.key = b.key;
    b.request.key_length = 5;
    b.request.compare_key = compare_zip;
    b.request.match_record = match_zip;
    b.request.file_type = 'z';
}

// A data file's lines as the program reads them: a CR before the line feed
// dropped, the line feed kept.
std::vector<std::string> read_lines(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (end != std::string::npos)
            line += '\n';
        lines.push_back(line);
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// The raw layout: the first field without its blanks, the rest as stored.
std::string raw_text(const std::string& line)
{
    std::size_t comma = line.find(',');
    std::string text;
    for (std::size_t i = 0; i < std::min(comma, line.size()); ++i)
        if (line[i] != ' ')
            text += line[i];
    if (comma != std::string::npos)
        text += line.substr(comma);
    return text;
}

struct expectation {
    std::string out;
    int records = 0;
};

// The run of a request in a data file: from the first line the matcher
// takes to the first line it puts past the run. -1 when none is taken.
long scan_run(const std::vector<std::string>& lines, const search_request& request,
              expectation& e)
{
    std::size_t i = 0;
    while (i < lines.size() && request.match_record(request, lines[i].c_str()) != 0)
        ++i;
    if (i == lines.size())
        return -1;
    long first = static_cast<long>(i);
    for (; i < lines.size(); ++i) {
        int r = request.match_record(request, lines[i].c_str());
        if (r < 0)
            break;
        if (r == 0) {
            e.out += raw_text(lines[i]);
            ++e.records;
        }
    }
    return first;
}

expectation expect_call(const std::vector<std::string>& lines, const std::string& text, int depth)
{
    built_request b;
    build_call_request(b, text);
    expectation e;
    long first = scan_run(lines, b.request, e);
    const std::string* line = first < 0 ? nullptr : &lines[static_cast<std::size_t>(first)];
    if (line && !(b.request.key_length == 6 && line->size() < 20))
        return e;
    std::size_t comma = line ? line->find(',') : std::string::npos;
    expectation miss;
    if (comma == std::string::npos) {
        miss.out = "\nNo record for callsign '" + text + "'\n";
        return miss;
    }
    if (depth >= redirect_depth_limit) {
        miss.out = "\nRedirect chain too long at callsign '" + text + "'\n";
        return miss;
    }
    std::string target = line->substr(comma + 1);
    target = target.substr(0, std::min<std::size_t>(target.find('\n'), 11));
    return expect_call(lines, target, depth + 1);
}

expectation expect_listing(const std::vector<std::string>& lines, const search_request& request,
                           const std::string& miss)
{
    expectation e;
    if (scan_run(lines, request, e) < 0)
        return {miss, 0};
    return e;
}

expectation expected(const query& q, const std::vector<std::string> (&lines)[4])
{
    built_request b;
    switch (q.kind) {
    case call_query:
        return expect_call(lines[0], q.first_word, 0);
    case name_query:
        build_name_request(b, q.first_word, q.second_word);
        return expect_listing(lines[1], b.request,
                              "\n   No record contains the name '" + b.first_text + " " +
                                  b.second_text + "'\n");
    case state_query:
        build_state_request(b, q.first_word, q.second_word);
        return expect_listing(lines[2], b.request,
                              "\n   No record contains '" + b.first_text + " " + b.second_text + "'\n");
    case zip_query:
        build_zip_request(b, q.first_word);
        return expect_listing(lines[3], b.request,
                              "\n   No records containing zipcode '" + b.first_text + "'\n");
    }
    return {};
}

// ---- Running the program's own queries.

std::string drive_c_root;

const char* drive_c_only(const char* name)
{
    return std::strcmp(name, "KAV_DRIVE_C") == 0 ? drive_c_root.c_str() : nullptr;
}

// A query given its words never reads standard input; if one did, it gets
// an empty line rather than the end of input, which would end the test.
char* no_input(char* buffer, int size)
{
    ADD_FAILURE() << "a query asked for input";
    std::snprintf(buffer, static_cast<std::size_t>(size), "\n");
    return buffer;
}

struct actual {
    std::string out;
    int result = 0;
    int records = 0;
};

actual run_query(const query& q)
{
    output = {};
    output.layout = record_layout::raw;
    output.pause_on = 0;
    int index = 0;
    int words = 0;
    actual a;
    testing::internal::CaptureStdout();
    switch (q.kind) {
    case call_query:
        a.result = find_call(q.first_word.c_str());
        break;
    case name_query:
        a.result = find_name(q.first_word.c_str(), q.second_word.c_str(), &index);
        words = 2;
        break;
    case state_query:
        a.result = find_state(q.first_word.c_str(), q.second_word.c_str(), &index);
        words = 2;
        break;
    case zip_query:
        a.result = find_zip(q.first_word.c_str(), &index);
        words = 1;
        break;
    }
    a.out = testing::internal::GetCapturedStdout();
    a.records = output.records_found;
    EXPECT_EQ(index, words) << "words taken by " << q.first_word;
    return a;
}

std::string describe(const query& q)
{
    const char* letters[] = {"", "N ", "S ", "Z "};
    std::string text = letters[q.kind] + q.first_word;
    if (q.kind == name_query || q.kind == state_query)
        text += " [" + q.second_word + "]";
    return text;
}

class Differential : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_program_state();
        platform.get_env = drive_c_only;
        platform.read_input = no_input;
        std::random_device seed;
        for (int attempt = 0; root.empty() && attempt < 100; ++attempt) {
            fs::path candidate = fs::temp_directory_path() /
                                 ("kav-differential-" + std::to_string(seed()));
            if (fs::create_directory(candidate))
                root = candidate;
        }
        ASSERT_FALSE(root.empty());
    }

    void TearDown() override
    {
        release_database();
        platform = default_platform();
        std::error_code ignored;
        if (!root.empty())
            fs::remove_all(root, ignored);
    }

    fs::path root;
};

// Every query run on kavbuild's output at several block sizes and both line
// ends lists what the plain scan of the sorted data file lists.
void expect_every_listing(const fs::path& root, const callbook& book, const std::vector<query>& queries)
{
    {
        std::ofstream input(root / "records.txt", std::ios::binary);
        input << book.text;
    }

    struct build {
        int bytes_per_key;   // 0: kavbuild's default
        bool crlf;
    } builds[] = {
        {40, false}, {40, true}, {512, false}, {1500, true},
        {0, false},  {0, true},  {1000000, false}, {1000000, true},
    };
    std::vector<std::string> scanned[4];
    std::vector<expectation> expectations;

    for (const build& b : builds) {
        std::string name = "b" + std::to_string(b.bytes_per_key) + (b.crlf ? "crlf" : "lf");
        SCOPED_TRACE(name);
        fs::path folder = root / name;
        std::vector<std::string> command = {KAVBUILD_BINARY, "-o", (folder / "callbk").string()};
        if (b.bytes_per_key) {
            command.push_back("--bytes-per-key");
            command.push_back(std::to_string(b.bytes_per_key));
        }
        if (b.crlf)
            command.push_back("--crlf");
        command.push_back((root / "records.txt").string());
        ASSERT_EQ(run_words(command), 0) << name;

        std::vector<std::string> lines[4];
        const char letters[] = "cnsz";
        for (int t = 0; t < 4; ++t) {
            fs::path data = folder / "callbk" / (std::string("callbk") + letters[t] + ".dat");
            lines[t] = read_lines(data);
            ASSERT_GT(lines[t].size(), 1000u) << data;
            std::ifstream in(data, std::ios::binary);
            std::string head(200, 0);
            in.read(head.data(), 200);
            EXPECT_EQ(head.find("\r\n") != std::string::npos, b.crlf) << data;
        }
        bool same = true;
        for (int t = 0; t < 4; ++t)
            same = same && lines[t] == scanned[t];
        if (!same) {
            for (int t = 0; t < 4; ++t)
                scanned[t] = lines[t];
            expectations.clear();
            for (const query& q : queries)
                expectations.push_back(expected(q, scanned));
        }

        release_database();
        drive_c_root = folder.string();
        testing::internal::CaptureStdout();
        database_fault fault;
        locate_database(database, "callbk", 'c', 0, nullptr, stdout, fault);
        std::string located = testing::internal::GetCapturedStdout();
        ASSERT_EQ(located, "\nDatabase located in C:\\callbk\n");

        int failures = 0;
        int listed = 0;
        for (std::size_t i = 0; i < queries.size() && failures < 10; ++i) {
            actual a = run_query(queries[i]);
            const expectation& e = expectations[i];
            bool ok = a.out == e.out && a.records == e.records && a.result == 0;
            if (!ok) {
                ++failures;
                ADD_FAILURE() << describe(queries[i]) << "\nexpected " << e.records << " records:\n"
                              << e.out.substr(0, 2000) << "\ngot " << a.records
                              << " records, result " << a.result << ":\n"
                              << a.out.substr(0, 2000);
            }
            listed += e.records > 0;
        }
        // The queries must find something most of the time to mean much.
        EXPECT_GT(listed, static_cast<int>(queries.size()) / 2);
    }
}

TEST_F(Differential, EveryQueryListsThePlainScansRun)
{
    generator g;
    callbook book = make_callbook(g, 3000);
    expect_every_listing(root, book, make_queries(g, book));
}

// The plain scan reads a state's records to the state's end; the program's
// city search stops where the index order passes the city.
TEST_F(Differential, CitySearchesEndWhereTheScanOfTheStateWouldFindNoMore)
{
    generator g;
    callbook book = make_callbook(g, 3000, crowded_places);
    std::vector<query> queries;
    for (const place& p : crowded_places) {
        std::string city = p.city;
        queries.push_back({state_query, p.state, city});
        queries.push_back({state_query, lower(p.state), lower(city) + "*"});
        for (std::size_t n = 1; n < city.size(); ++n) {
            queries.push_back({state_query, p.state, city.substr(0, n) + "*"});
            if (n == 3 || n == 6)
                queries.push_back({state_query, p.state, city.substr(0, n)});
        }
        // Between the city and the next one, and before it.
        queries.push_back({state_query, p.state, city + "A"});
        queries.push_back({state_query, p.state, city + " "});
        queries.push_back({state_query, p.state, city + "*X"});
    }
    queries.push_back({state_query, "TX", "SAN ANTONIOT"});
    queries.push_back({state_query, "T", "SAN"});
    queries.push_back({state_query, "TEXAS", "SAN"});
    expect_every_listing(root, book, queries);
}

}  // namespace
