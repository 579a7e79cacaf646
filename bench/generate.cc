// The benchmark's callbook generator: a deterministic database of invented
// records at national scale, written once as kavbuild's record lines and, from
// the same records, as the inputs of the tools a user might pick instead.
//
//   generate [--records N] [--seed S] [--lookups K] --out DIR
//
// Writes into DIR:
//   records.txt  record lines for kavbuild, in no particular order; the
//                plain callsign comes first, so LC_ALL=C sort of this file
//                is the text file that look(1) searches
//   sqlite.csv   the same records, every line padded to the 15 fields, for
//                the sqlite3 shell's .import
//   calls.txt    K callsigns of normal records drawn at random (default
//                10000), one a line, for the batch lookups
//   cases.env    shell assignments naming the records that the single
//                searches look for
//
// The records: unique callsigns of every shape from 1x1 to 2x3, last names
// drawn from a few thousand with a Zipf-like repetition, first names likewise,
// states weighted by population with cities and zip codes of their own (some
// zip codes with nine digits), and about one line in a hundred a redirect
// record OLD,NEW whose NEW record names OLD as its previous callsign.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Builds weighted tables of names, places and callsign shapes, then turns one stream of random
// draws into record lines. main parses the options, seeds the generator struct and fills its
// tables, because record_line reads them all; each turn of its loop takes an unused callsign from
// new_call, builds the line and writes it to both record files. The random state is shared by all
// the steps, so adding, removing or moving a draw changes everything drawn after it. A small note
// kept of each normal record later supplies the lookup callsigns and the single-search case
// without reading the files back.
constexpr long default_records = 1000000;
constexpr long default_lookups = 10000;
constexpr std::uint64_t default_seed = 1;
// Counts the common names too. A value below their number would not shorten the list, since
// make_last_names only adds.
constexpr int last_name_count = 5000;
// The rate applies to each normal record, not to each line: 1000 normal records bring about 10
// redirects, so 1010 lines.
constexpr int redirects_per_thousand = 10;

// ---- random numbers, the same on every host -------------------------------

struct random_source {
    // Advances on every draw and is the only state of the source; copying the struct would make
    // two sources that repeat the same numbers.
    std::uint64_t state;
};

// The state steps by an odd constant and wraps modulo 2^64, so it runs through all 2^64 values
// before repeating. The shifts and multiplications then scramble a copy of it; the state itself is
// never scrambled.
std::uint64_t next_random(random_source& r)
{
    // splitmix64
    std::uint64_t z = (r.state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// 0 .. n - 1
std::uint64_t below(random_source& r, std::uint64_t n)
{
    // n must not be 0. Callers pass table sizes, or counts that are at least 1.
    return next_random(r) % n;
}

// A uniform number in [0, 1).
double unit(random_source& r)
{
    // Dropping 11 bits leaves 53, which a double holds exactly. The largest result is (2^53 - 1) /
    // 2^53, so 1.0 itself never comes out.
    return static_cast<double>(next_random(r) >> 11) * 0x1.0p-53;
}

bool chance(random_source& r, double p)
{
    return unit(r) < p;
}

// A weighted choice: cumulative weights, searched by halving.
struct weighted_table {
    // Entry i is the sum of weights 0 to i, so the last entry is the total and the numbers never
    // fall as long as no weight is negative. The index is the only link to the thing chosen, so
    // the table must be filled in the order of the array it stands for.
    std::vector<double> cumulative;
};

void add_weight(weighted_table& table, double weight)
{
    double before = table.cumulative.empty() ? 0.0 : table.cumulative.back();
    table.cumulative.push_back(before + weight);
}

// Returns an index with a probability in proportion to its weight. With the licence weights 5, 30,
// 25 the sums begin 5, 35, 60: x = 4.9 gives index 0, and x = 5 gives index 1, because upper_bound
// looks for the first sum greater than x. The table must not be empty.
std::size_t pick(const weighted_table& table, random_source& r)
{
    double x = unit(r) * table.cumulative.back();
    auto at = std::upper_bound(table.cumulative.begin(), table.cumulative.end(), x);
    // The product above can round up to the total itself, and then no sum is greater; the last
    // entry is taken instead of reading past the end.
    if (at == table.cumulative.end())
        --at;
    return static_cast<std::size_t>(at - table.cumulative.begin());
}

// Zipf-Mandelbrot weights: rank k (from 0) weighs 1 / (k + 1 + shift)^power.
weighted_table zipf_table(std::size_t count, double shift, double power)
{
    // A larger shift flattens the top of the list. With shift 15 and power 1, rank 0 weighs 1/16
    // and rank 16 weighs 1/32; with shift 2 the weights begin 1/3, 1/4, 1/5.
    weighted_table table;
    for (std::size_t k = 0; k < count; ++k)
        add_weight(table, 1.0 / std::pow(static_cast<double>(k) + 1.0 + shift, power));
    return table;
}

// ---- names ------------------------------------------------------------------

const char* const common_last_names[] = {
    "SMITH", "JOHNSON", "WILLIAMS", "BROWN", "JONES", "GARCIA", "MILLER", "DAVIS",
    "RODRIGUEZ", "MARTINEZ", "HERNANDEZ", "LOPEZ", "GONZALEZ", "WILSON", "ANDERSON",
    "THOMAS", "TAYLOR", "MOORE", "JACKSON", "MARTIN", "LEE", "PEREZ", "THOMPSON", "WHITE",
    "HARRIS", "SANCHEZ", "CLARK", "RAMIREZ", "LEWIS", "ROBINSON", "WALKER", "YOUNG",
    "ALLEN", "KING", "WRIGHT", "SCOTT", "TORRES", "NGUYEN", "HILL", "FLORES", "GREEN",
    "ADAMS", "NELSON", "BAKER", "HALL", "RIVERA", "CAMPBELL", "MITCHELL", "CARTER",
    "ROBERTS", "GOMEZ", "PHILLIPS", "EVANS", "TURNER", "DIAZ", "PARKER", "CRUZ",
    "EDWARDS", "COLLINS", "REYES", "STEWART", "MORRIS", "MORALES", "MURPHY", "COOK",
    "ROGERS", "GUTIERREZ", "ORTIZ", "MORGAN", "COOPER", "PETERSON", "BAILEY", "REED",
    "KELLY", "HOWARD", "RAMOS", "KIM", "COX", "WARD", "RICHARDSON", "WATSON", "BROOKS",
    "CHAVEZ", "WOOD", "JAMES", "BENNETT", "GRAY", "MENDOZA", "RUIZ", "HUGHES", "PRICE",
    "ALVAREZ", "CASTILLO", "SANDERS", "PATEL", "MYERS", "LONG", "ROSS", "FOSTER",
    "JIMENEZ", "POWELL", "JENKINS", "PERRY", "RUSSELL", "SULLIVAN", "BELL", "COLEMAN",
    "BUTLER", "HENDERSON", "BARNES", "GONZALES", "FISHER", "VASQUEZ", "SIMMONS",
    "ROMERO", "JORDAN", "PATTERSON", "ALEXANDER", "HAMILTON", "GRAHAM", "REYNOLDS",
    "GRIFFIN", "WALLACE", "MORENO", "WEST", "COLE", "HAYES", "BRYANT", "HERRERA",
    "GIBSON", "ELLIS", "TRAN", "MEDINA", "AGUILAR", "STEVENS", "MURRAY", "FORD",
    "CASTRO", "MARSHALL", "OWENS", "HARRISON", "FERNANDEZ", "MCDONALD", "WOODS",
    "WASHINGTON", "KENNEDY", "WELLS", "VARGAS", "HENRY", "CHEN", "FREEMAN", "WEBB",
    "TUCKER", "GUZMAN", "BURNS", "CRAWFORD", "OLSON", "SIMPSON", "PORTER", "HUNTER",
    "GORDON", "MENDEZ", "SILVA", "SHAW", "SNYDER", "MASON", "DIXON", "MUNOZ", "HUNT",
    "HICKS", "HOLMES", "PALMER", "WAGNER", "BLACK", "ROBERTSON", "BOYD", "ROSE",
    "STONE", "SALAZAR", "FOX", "WARREN", "MILLS", "MEYER", "RICE", "SCHMIDT", "GARZA",
    "DANIELS", "FERGUSON", "NICHOLS", "STEPHENS", "SOTO", "WEAVER", "RYAN", "GARDNER",
    "PAYNE", "GRANT", "DUNN", "KELLEY", "SPENCER", "HAWKINS", "ARNOLD", "PIERCE",
    "VAZQUEZ", "HANSEN", "PETERS", "SANTOS", "HART", "BRADLEY", "KNIGHT", "ELLIOTT",
    "CUNNINGHAM", "DUNCAN", "ARMSTRONG", "HUDSON", "CARROLL", "LANE", "RILEY",
    "ANDREWS", "ALVARADO", "RAY", "DELGADO", "BERRY", "PERKINS", "HOFFMAN", "JOHNSTON",
    "MATTHEWS", "PENA", "RICHARDS", "CONTRERAS", "WILLIS", "CARPENTER", "LAWRENCE",
    "SANDOVAL", "CHRISTOPHERSON", "VANDERWALLE",
};

// The order is the rank that zipf_table weighs, so moving a name changes how often it is drawn.
// main also names the entry at index 1 in cases.env.
const char* const common_first_names[] = {
    "JAMES", "JOHN", "ROBERT", "MICHAEL", "WILLIAM", "DAVID", "RICHARD", "JOSEPH",
    "THOMAS", "CHARLES", "MARY", "PATRICIA", "JENNIFER", "LINDA", "ELIZABETH",
    "BARBARA", "SUSAN", "JESSICA", "SARAH", "KAREN", "CHRISTOPHER", "DANIEL", "MATTHEW",
    "ANTHONY", "MARK", "DONALD", "STEVEN", "PAUL", "ANDREW", "JOSHUA", "NANCY", "LISA",
    "BETTY", "MARGARET", "SANDRA", "ASHLEY", "KIMBERLY", "EMILY", "DONNA", "MICHELLE",
    "KENNETH", "KEVIN", "BRIAN", "GEORGE", "TIMOTHY", "RONALD", "EDWARD", "JASON",
    "JEFFREY", "RYAN", "DOROTHY", "CAROL", "AMANDA", "MELISSA", "DEBORAH", "STEPHANIE",
    "REBECCA", "SHARON", "LAURA", "CYNTHIA", "JACOB", "GARY", "NICHOLAS", "ERIC",
    "JONATHAN", "STEPHEN", "LARRY", "JUSTIN", "SCOTT", "BRANDON", "KATHLEEN", "AMY",
    "ANGELA", "SHIRLEY", "ANNA", "BRENDA", "PAMELA", "EMMA", "NICOLE", "HELEN",
    "BENJAMIN", "SAMUEL", "GREGORY", "ALEXANDER", "FRANK", "PATRICK", "RAYMOND", "JACK",
    "DENNIS", "JERRY", "SAMANTHA", "KATHERINE", "CHRISTINE", "DEBRA", "RACHEL",
    "CAROLYN", "JANET", "CATHERINE", "MARIA", "HEATHER", "TYLER", "AARON", "JOSE",
    "ADAM", "HENRY", "NATHAN", "DOUGLAS", "ZACHARY", "PETER", "KYLE", "WALTER", "ETHAN",
    "JEREMY", "HAROLD", "KEITH", "CHRISTIAN", "ROGER", "NOAH", "GERALD", "CARL", "TERRY",
    "SEAN", "AUSTIN", "ARTHUR", "LAWRENCE", "JESSE", "DYLAN", "BRYAN", "JOE", "JORDAN",
    "BILLY", "BRUCE", "ALBERT", "WILLIE", "GABRIEL", "LOGAN", "ALAN", "JUAN", "WAYNE",
    "ROY", "RALPH", "RANDY", "EUGENE", "VINCENT", "RUSSELL", "ELIJAH", "LOUIS", "BOBBY",
    "PHILIP", "JOHNNY", "JOHANNA", "JOAN", "RUTH", "VIRGINIA", "JUDITH", "MARILYN",
};

const char* const syllable_starts[] = {
    "B", "BR", "C", "CH", "CR", "D", "DR", "F", "FR", "G", "GR", "H", "J", "K", "KR",
    "L", "M", "N", "P", "PR", "R", "S", "SCH", "SH", "ST", "T", "TR", "V", "W", "Z",
};
const char* const syllable_vowels[] = {"A", "E", "I", "O", "U", "AI", "EA", "OO", "AU", "IE"};
// An empty string stands twice among the 15 entries, so about two syllables in fifteen end in
// their vowel.
const char* const syllable_ends[] = {
    "", "", "N", "R", "L", "S", "T", "CK", "LD", "RD", "NS", "RT", "M", "ND", "TT",
};
const char* const name_endings[] = {
    "", "SON", "MAN", "ER", "EN", "SKI", "EZ", "INI", "BERG", "STEIN", "TON", "LEY",
    "FORD", "WOOD", "ELL", "ETTE", "OV", "AS", "O", "IS",
};

// Takes exactly three draws: start, vowels, end. They stand in separate statements, so their order
// is fixed.
std::string syllable(random_source& r)
{
    std::string s = syllable_starts[below(r, std::size(syllable_starts))];
    s += syllable_vowels[below(r, std::size(syllable_vowels))];
    s += syllable_ends[below(r, std::size(syllable_ends))];
    return s;
}

// Every common last name in its order of frequency, then invented ones,
// all different, to last_name_count names.
std::vector<std::string> make_last_names(random_source& r)
{
    // The vector keeps the order, which is the rank used for weighting; the set beside it only
    // answers whether a name is already there.
    std::vector<std::string> names(std::begin(common_last_names), std::end(common_last_names));
    std::set<std::string> seen(names.begin(), names.end());
    while (names.size() < static_cast<std::size_t>(last_name_count)) {
        std::string name = syllable(r);
        // Six names in ten get a second syllable before the ending.
        if (chance(r, 0.6))
            name += syllable(r);
        name += name_endings[below(r, std::size(name_endings))];
        // The length is tested first, so a name of the wrong length never enters the set. "BA"
        // with the empty ending is too short; two seven-letter syllables such as "SCHAICK" with
        // "STEIN" behind them make 19 letters and are too long. A rejected name has still used up
        // its draws.
        if (name.size() < 3 || name.size() > 14 || !seen.insert(name).second)
            continue;
        names.push_back(name);
    }
    return names;
}

// ---- places -----------------------------------------------------------------

struct state_info {
    const char* code;
    double population;   // millions
    // Held as a number, so a leading zero is lost here: 70 stands for 070. make_places puts it
    // back when it formats the zip code. Both ends of the range are included.
    int zip_low;         // first three digits of its zip codes
    int zip_high;
    const char* cities;  // its largest cities, largest first, separated by '|'
};

// The index of a state is shared by this table, the generator's places and its state weights;
// record_line uses one picked index for all of them. Both are filled by walking this table from
// first to last.
const state_info states[] = {
    {"CA", 39.5, 900, 961,
     "LOS ANGELES|SAN DIEGO|SAN JOSE|SAN FRANCISCO|FRESNO|SACRAMENTO|LONG BEACH|OAKLAND|"
     "BAKERSFIELD|ANAHEIM|SANTA ANA|RIVERSIDE|STOCKTON|IRVINE|CHULA VISTA|FREMONT|"
     "SAN BERNARDINO|MODESTO|OXNARD|FONTANA|GLENDALE|HUNTINGTON BEACH|SANTA CLARITA|"
     "GARDEN GROVE|SANTA ROSA|OCEANSIDE|PASADENA|TORRANCE|SUNNYVALE|PALO ALTO"},
    {"TX", 29.1, 750, 799,
     "HOUSTON|SAN ANTONIO|DALLAS|AUSTIN|FORT WORTH|EL PASO|ARLINGTON|CORPUS CHRISTI|"
     "PLANO|LAREDO|LUBBOCK|AMARILLO|SAN ANGELO"},
    {"FL", 21.5, 320, 349,
     "JACKSONVILLE|MIAMI|TAMPA|ORLANDO|SAINT PETERSBURG|HIALEAH|TALLAHASSEE|"
     "FORT LAUDERDALE|CAPE CORAL|PEMBROKE PINES|GAINESVILLE|PENSACOLA"},
    {"NY", 20.2, 100, 149,
     "NEW YORK|BROOKLYN|BRONX|BUFFALO|ROCHESTER|YONKERS|SYRACUSE|ALBANY|STATEN ISLAND|ITHACA"},
    {"PA", 13.0, 150, 196,
     "PHILADELPHIA|PITTSBURGH|ALLENTOWN|ERIE|READING|SCRANTON|HARRISBURG|LANCASTER"},
    {"IL", 12.8, 600, 629, "CHICAGO|AURORA|NAPERVILLE|JOLIET|ROCKFORD|SPRINGFIELD|PEORIA|ELGIN"},
    {"OH", 11.8, 430, 459, "COLUMBUS|CLEVELAND|CINCINNATI|TOLEDO|AKRON|DAYTON"},
    {"GA", 10.7, 300, 319, "ATLANTA|AUGUSTA|COLUMBUS|MACON|SAVANNAH|ATHENS"},
    {"NC", 10.4, 270, 289,
     "CHARLOTTE|RALEIGH|GREENSBORO|DURHAM|WINSTON SALEM|FAYETTEVILLE|WILMINGTON|ASHEVILLE"},
    {"MI", 10.1, 480, 499,
     "DETROIT|GRAND RAPIDS|WARREN|STERLING HEIGHTS|ANN ARBOR|LANSING|FLINT"},
    {"NJ", 9.3, 70, 89, "NEWARK|JERSEY CITY|PATERSON|ELIZABETH|TRENTON|CAMDEN|EDISON"},
    {"VA", 8.6, 220, 246,
     "VIRGINIA BEACH|NORFOLK|CHESAPEAKE|RICHMOND|ARLINGTON|NEWPORT NEWS|ALEXANDRIA|ROANOKE"},
    {"WA", 7.7, 980, 994, "SEATTLE|SPOKANE|TACOMA|VANCOUVER|BELLEVUE|EVERETT|OLYMPIA"},
    {"AZ", 7.2, 850, 865, "PHOENIX|TUCSON|MESA|CHANDLER|SCOTTSDALE|GLENDALE|TEMPE|FLAGSTAFF"},
    {"MA", 7.0, 10, 27, "BOSTON|WORCESTER|SPRINGFIELD|CAMBRIDGE|LOWELL|BROCKTON"},
    {"TN", 6.9, 370, 385, "NASHVILLE|MEMPHIS|KNOXVILLE|CHATTANOOGA|CLARKSVILLE|MURFREESBORO"},
    {"IN", 6.8, 460, 479, "INDIANAPOLIS|FORT WAYNE|EVANSVILLE|SOUTH BEND|CARMEL|BLOOMINGTON"},
    {"MD", 6.2, 206, 219, "BALTIMORE|FREDERICK|ROCKVILLE|GAITHERSBURG|ANNAPOLIS|SILVER SPRING"},
    {"MO", 6.2, 630, 658,
     "KANSAS CITY|SAINT LOUIS|SPRINGFIELD|COLUMBIA|INDEPENDENCE|JEFFERSON CITY"},
    {"WI", 5.9, 530, 549, "MILWAUKEE|MADISON|GREEN BAY|KENOSHA|RACINE|APPLETON"},
    {"CO", 5.8, 800, 816, "DENVER|COLORADO SPRINGS|AURORA|FORT COLLINS|LAKEWOOD|BOULDER|PUEBLO"},
    {"MN", 5.7, 550, 567, "MINNEAPOLIS|SAINT PAUL|ROCHESTER|DULUTH|BLOOMINGTON"},
    {"SC", 5.1, 290, 299, "CHARLESTON|COLUMBIA|NORTH CHARLESTON|GREENVILLE|ROCK HILL"},
    {"AL", 5.0, 350, 369, "BIRMINGHAM|MONTGOMERY|HUNTSVILLE|MOBILE|TUSCALOOSA"},
    {"LA", 4.7, 700, 714, "NEW ORLEANS|BATON ROUGE|SHREVEPORT|LAFAYETTE|LAKE CHARLES"},
    {"KY", 4.5, 400, 427,
     "LOUISVILLE|LEXINGTON|BOWLING GREEN|OWENSBORO|COVINGTON|FRANKFORT"},
    {"OR", 4.2, 970, 979, "PORTLAND|SALEM|EUGENE|GRESHAM|HILLSBORO|BEND"},
    {"OK", 4.0, 730, 749, "OKLAHOMA CITY|TULSA|NORMAN|BROKEN ARROW|LAWTON"},
    {"CT", 3.6, 60, 69, "BRIDGEPORT|NEW HAVEN|HARTFORD|STAMFORD|WATERBURY|NORWALK"},
    {"UT", 3.3, 840, 847, "SALT LAKE CITY|WEST VALLEY CITY|PROVO|OGDEN|SAINT GEORGE"},
    {"IA", 3.2, 500, 528, "DES MOINES|CEDAR RAPIDS|DAVENPORT|SIOUX CITY|IOWA CITY"},
    {"NV", 3.1, 889, 898, "LAS VEGAS|HENDERSON|RENO|NORTH LAS VEGAS|SPARKS|CARSON CITY"},
    {"AR", 3.0, 716, 729, "LITTLE ROCK|FORT SMITH|FAYETTEVILLE|SPRINGDALE|JONESBORO"},
    {"MS", 2.96, 386, 397, "JACKSON|GULFPORT|SOUTHAVEN|HATTIESBURG|BILOXI"},
    {"KS", 2.94, 660, 679, "WICHITA|OVERLAND PARK|KANSAS CITY|OLATHE|TOPEKA|LAWRENCE"},
    {"NM", 2.12, 870, 884, "ALBUQUERQUE|LAS CRUCES|RIO RANCHO|SANTA FE|ROSWELL"},
    {"NE", 1.96, 680, 693, "OMAHA|LINCOLN|BELLEVUE|GRAND ISLAND|KEARNEY"},
    {"ID", 1.84, 832, 838, "BOISE|MERIDIAN|NAMPA|IDAHO FALLS|POCATELLO"},
    {"WV", 1.79, 247, 268, "CHARLESTON|HUNTINGTON|MORGANTOWN|PARKERSBURG|WHEELING"},
    {"HI", 1.46, 967, 968, "HONOLULU|HILO|KAILUA|KAPOLEI"},
    {"NH", 1.38, 30, 38, "MANCHESTER|NASHUA|CONCORD|DOVER"},
    {"ME", 1.36, 39, 49, "PORTLAND|LEWISTON|BANGOR|AUGUSTA"},
    {"RI", 1.10, 28, 29, "PROVIDENCE|WARWICK|CRANSTON|PAWTUCKET|NEWPORT"},
    {"MT", 1.08, 590, 599, "BILLINGS|MISSOULA|GREAT FALLS|BOZEMAN|HELENA"},
    {"DE", 0.99, 197, 199, "WILMINGTON|DOVER|NEWARK"},
    {"SD", 0.89, 570, 577, "SIOUX FALLS|RAPID CITY|ABERDEEN|PIERRE"},
    {"ND", 0.78, 580, 588, "FARGO|BISMARCK|GRAND FORKS|MINOT"},
    {"AK", 0.73, 995, 999, "ANCHORAGE|FAIRBANKS|JUNEAU|WASILLA"},
    {"DC", 0.69, 200, 205, "WASHINGTON"},
    {"VT", 0.64, 50, 59, "BURLINGTON|MONTPELIER|RUTLAND|BARRE"},
    {"WY", 0.58, 820, 831, "CHEYENNE|CASPER|LARAMIE|GILLETTE|ROCK SPRINGS"},
};

const char* const town_starts[] = {
    "OAK", "PINE", "CEDAR", "MAPLE", "ELM", "RIVER", "LAKE", "SPRING", "GREEN", "FAIR",
    "CLEAR", "ROCK", "STONE", "MILL", "BROOK", "WOOD", "HILL", "GLEN", "RED", "WHITE",
    "ASH", "BIRCH", "WILLOW", "SPRUCE", "ASPEN", "HAZEL", "BELL", "CLAY", "SAND", "IRON",
    "SILVER", "GOLD", "COPPER", "SUMMER", "WINTER", "MEADOW", "PRAIRIE", "CANYON", "MESA",
    "BAY", "HARBOR", "FOX", "DEER", "ELK", "BEAR", "EAGLE", "HAWK", "CROW", "SWAN",
};
// A leading space makes the ending a word of its own: OAK gives OAKVILLE with the first entry and
// OAK CITY with " CITY".
const char* const town_ends[] = {
    "VILLE", "TON", "FIELD", "DALE", "BURG", "WOOD", "PORT", "FORD", "MONT", "LAND",
    " CITY", " SPRINGS", " FALLS", " HEIGHTS", " JUNCTION", " VALLEY", " CREEK", " GROVE",
    " RIDGE", " HOLLOW", " CROSSING", " LAKE",
};
// Four of the twelve entries are empty, so a third of the draws add no leading word.
const char* const town_heads[] = {"", "", "", "", "NEW ", "NORTH ", "SOUTH ", "EAST ",
                                  "WEST ", "MOUNT ", "PORT ", "FORT "};

struct city_info {
    std::string name;
    // Never empty once make_places is done, which record_line relies on when it draws an index
    // below the size.
    std::vector<std::string> zips;   // five digits each
};

// city_weights has one entry for each city, in the same order, so a picked index goes straight
// into cities.
struct state_places {
    std::vector<city_info> cities;
    weighted_table city_weights;
};

// The part after the last bar is pushed behind the loop, so a text without a bar, such as DC's,
// gives one part.
std::vector<std::string> split_bars(const char* text)
{
    std::vector<std::string> parts;
    std::string part;
    for (const char* p = text; *p; ++p) {
        if (*p == '|') {
            parts.push_back(part);
            part.clear();
        } else {
            part += *p;
        }
    }
    parts.push_back(part);
    return parts;
}

std::vector<state_places> make_places(random_source& r)
{
    std::vector<state_places> places;
    // Shared by all states, so a zip code belongs to one city in the whole database.
    std::set<int> used_zips;
    for (const state_info& st : states) {
        state_places sp;
        // Made afresh for each state: a town name is unique within its state but may come up again
        // in another.
        std::set<std::string> seen;
        for (const std::string& name : split_bars(st.cities)) {
            seen.insert(name);
            sp.cities.push_back({name, {}});
        }
        // The number of invented towns grows with the population: California gets 15 + 158 = 173
        // and Wyoming 15 + 2 = 17.
        int towns = 15 + static_cast<int>(4.0 * st.population);
        while (towns > 0) {
            std::string name = town_heads[below(r, std::size(town_heads))];
            name += town_starts[below(r, std::size(town_starts))];
            name += town_ends[below(r, std::size(town_ends))];
            // A name the state already has, listed or invented, is drawn again and does not count
            // towards towns.
            if (!seen.insert(name).second)
                continue;
            sp.cities.push_back({name, {}});
            --towns;
        }
        // The listed cities were pushed first, largest first, so they take the greatest weights
        // and the invented towns share the tail.
        sp.city_weights = zipf_table(sp.cities.size(), 2.0, 1.0);
        double total = sp.city_weights.cumulative.back();
        // Rhode Island shows the limit at work: 2 prefixes hold 200 zip codes, and 5 listed cities
        // with 19 towns make 24. The spread is then 100 - 24 = 76, so one code for each city and
        // at most 76 more stay within 100. Wyoming's 12 prefixes allow far more than 200, so there
        // the fixed 200 applies.
        int prefixes = st.zip_high - st.zip_low + 1;
        // Half of the state's zip codes at most, so that drawing stays quick.
        double spread = std::min(200.0, prefixes * 50.0 - static_cast<double>(sp.cities.size()));
        for (std::size_t i = 0; i < sp.cities.size(); ++i) {
            // The table holds only running sums, so the city's own weight is the difference from
            // the entry before it.
            double before = i == 0 ? 0.0 : sp.city_weights.cumulative[i - 1];
            double share = (sp.city_weights.cumulative[i] - before) / total;
            // The 1 gives even the smallest town a zip code. The cast rounds down, so the extra
            // codes of a state never add up to more than spread.
            int count = 1 + static_cast<int>(share * spread);
            while (count > 0) {
                // Both ends of the prefix range can come up: for California the values run from
                // 90000 to 96199.
                int zip = (st.zip_low + static_cast<int>(below(r, static_cast<std::uint64_t>(prefixes)))) * 100 +
                          static_cast<int>(below(r, 100));
                // A code already given out is drawn again. This ends because spread keeps the
                // state's codes to half of its range.
                if (!used_zips.insert(zip).second)
                    continue;
                char text[8];
                // Five digits with leading zeros: 7030 becomes "07030". Without the padding the
                // codes of the north-eastern states would come out a digit or two short.
                std::snprintf(text, sizeof text, "%05d", zip);
                sp.cities[i].zips.push_back(text);
                --count;
            }
        }
        places.push_back(std::move(sp));
    }
    return places;
}

// ---- callsigns --------------------------------------------------------------

// Prefixes as issued: K, N and W alone; AA to AL, KA to KZ, NA to NZ and WA
// to WZ as two letters.
const char one_letter_prefixes[] = {'K', 'N', 'W'};

// Maps 0 to 89 onto the prefixes in the order AA to AL, KA to KZ, NA to NZ, WA to WZ: 11 gives AL,
// 12 gives KA, 38 gives NA and 89 gives WZ. A larger n would index past the letters, so n must
// stay below two_letter_prefix_count.
std::string two_letter_prefix(std::uint64_t n)
{
    std::string p(2, ' ');
    if (n < 12) {
        p[0] = 'A';
        p[1] = static_cast<char>('A' + n);
    } else {
        n -= 12;
        p[0] = "KNW"[n / 26];
        p[1] = static_cast<char>('A' + n % 26);
    }
    return p;
}
// Must agree with the branches of two_letter_prefix, because make_shapes derives the capacity of a
// shape from it.
constexpr std::uint64_t two_letter_prefix_count = 12 + 3 * 26;

// The callsigns of a shape are numbered from 0 to capacity - 1. call_text turns such a number into
// its text, and the same number is the bit position in used, so no set of strings is needed; the
// largest shape takes about 2 MB.
struct call_shape {
    int prefix_letters;
    int suffix_letters;
    double share;        // of all callsigns, before the cap
    // Prefixes times 10 digits times the suffixes: 3 * 10 * 26 = 780 for 1x1, and 90 * 10 * 17576
    // = 15818400 for 2x3.
    std::uint64_t capacity;
    std::vector<std::uint64_t> used;   // one bit for every callsign of the shape
    // The number of bits set in used; new_call changes the two together.
    std::uint64_t taken;
};

std::uint64_t power26(int n)
{
    std::uint64_t p = 1;
    while (n-- > 0)
        p *= 26;
    return p;
}

// 2x3 must stay first, because shape_weights gives the cut share to index 0. The shares add up to
// 1, which makes the weights add up to the total asked for.
std::vector<call_shape> make_shapes()
{
    const struct {
        int p, s;
        double share;
    } table[] = {{2, 3, 0.50}, {1, 3, 0.22}, {2, 2, 0.15}, {1, 2, 0.06}, {2, 1, 0.05}, {1, 1, 0.02}};
    std::vector<call_shape> shapes;
    for (auto& t : table) {
        call_shape shape{t.p, t.s, t.share, 0, {}, 0};
        std::uint64_t prefixes = t.p == 1 ? std::size(one_letter_prefixes) : two_letter_prefix_count;
        shape.capacity = prefixes * 10 * power26(t.s);
        // The extra word covers the remainder of the division: 780 / 64 is 12, and bit 779 lies in
        // word 12, the thirteenth.
        shape.used.assign(shape.capacity / 64 + 1, 0);
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

// Reads n as a mixed-radix number: suffix lowest, then the digit, then the prefix. For 2x3, n =
// 1000000 leaves the suffix 15744 and 56; 56 splits into digit 6 and prefix 5, and the result is
// AF6XHO. Different numbers below the capacity give different callsigns, so a bit in used stands
// for one text.
std::string call_text(const call_shape& shape, std::uint64_t n)
{
    std::uint64_t suffixes = power26(shape.suffix_letters);
    std::uint64_t suffix = n % suffixes;
    n /= suffixes;
    int digit = static_cast<int>(n % 10);
    n /= 10;
    std::string call = shape.prefix_letters == 1 ? std::string(1, one_letter_prefixes[n])
                                                 : two_letter_prefix(n);
    call += static_cast<char>('0' + digit);
    std::string tail(static_cast<std::size_t>(shape.suffix_letters), 'A');
    // Filled from the right, lowest letter first: 15744 gives O, then 605 gives H, then 23 gives
    // X. Leading zeros stay as the letter A.
    for (int i = shape.suffix_letters - 1; i >= 0; --i) {
        tail[static_cast<std::size_t>(i)] = static_cast<char>('A' + suffix % 26);
        suffix /= 26;
    }
    return call + tail;
}

// Shape weights for a database of total callsigns: each shape keeps its
// share but never more than half of what it can hold; what is cut goes to
// the largest shape (2x3).
weighted_table shape_weights(std::vector<call_shape>& shapes, long total)
{
    weighted_table table;
    double moved = 0;
    std::vector<double> weights;
    for (auto& shape : shapes) {
        double want = shape.share * static_cast<double>(total);
        double cap = static_cast<double>(shape.capacity) / 2.0;
        if (want > cap) {
            moved += want - cap;
            want = cap;
        }
        weights.push_back(want);
    }
    // Added after the loop, because the cut is known only when every shape has been seen. The cap
    // is not applied to 2x3 again here.
    weights[0] += moved;
    for (double w : weights)
        add_weight(table, w);
    return table;
}

// A callsign that no record has yet.
std::string new_call(std::vector<call_shape>& shapes, const weighted_table& weights, random_source& r)
{
    for (;;) {
        call_shape& shape = shapes[pick(weights, r)];
        // A shape that is three quarters full is passed over, which keeps the draws short: below
        // that mark at least one number in four is free. For 1x1 the limit is 585 of 780, well
        // above the 390 that its capped weight leads to expect.
        if (shape.taken * 4 >= shape.capacity * 3)
            continue;
        std::uint64_t n = below(r, shape.capacity);
        std::uint64_t bit = 1ull << (n % 64);
        if (shape.used[n / 64] & bit)
            continue;
        shape.used[n / 64] |= bit;
        ++shape.taken;
        return call_text(shape, n);
    }
}

// Any valid callsign, taken or not (a previous callsign).
std::string any_call(std::vector<call_shape>& shapes, const weighted_table& weights, random_source& r)
{
    const call_shape& shape = shapes[pick(weights, r)];
    return call_text(shape, below(r, shape.capacity));
}

// ---- records ----------------------------------------------------------------

const char* const street_names[] = {
    "MAIN", "OAK", "PINE", "MAPLE", "CEDAR", "ELM", "WASHINGTON", "LAKE", "HILL", "PARK",
    "CHURCH", "HIGHLAND", "SCHOOL", "RIVER", "SPRING", "CENTER", "MILL", "LINCOLN",
    "JACKSON", "WALNUT", "CHESTNUT", "FRANKLIN", "SUNSET", "RIDGE", "FOREST", "MEADOW",
    "VALLEY", "CHERRY", "WILLOW", "JEFFERSON", "MADISON", "BROAD", "MARKET", "UNION",
    "WATER", "FRONT", "SECOND", "THIRD", "FOURTH", "FIFTH", "PROSPECT", "ADAMS",
    "HICKORY", "DOGWOOD", "LAUREL", "BIRCH", "ASPEN", "SYCAMORE", "POPLAR", "ORCHARD",
    "HARBOR", "BAY", "OCEAN", "CANYON", "MESA", "DESERT", "PRAIRIE", "COUNTRY CLUB",
    "COLLEGE", "UNIVERSITY",
};
const char* const street_types[] = {"ST", "AVE", "RD", "DR", "LN", "BLVD", "PL", "CT",
                                    "WAY", "CIR", "TER", "PKWY"};
// Goes index by index with licence_class_weights, whose sum is 100, so the weights read as
// percentages. The blank stands for no class, and record_line leaves the field empty for it.
const char licence_classes[] = {'N', 'T', 'G', 'A', 'E', 'P', ' '};
const double licence_class_weights[] = {5, 30, 25, 10, 25, 3, 2};
const char previous_classes[] = {'N', 'T', 'G', 'A', 'P'};

// Everything record_line needs. main must fill the tables before the first record: pick reads the
// last entry of a table and so cannot work on an empty one.
struct generator {
    random_source r;
    std::vector<std::string> last_names;
    weighted_table last_weights;
    weighted_table first_weights;
    weighted_table state_weights;
    weighted_table class_weights;
    std::vector<state_places> places;
    std::vector<call_shape> shapes;
    weighted_table shapes_weights;
};

// What the generator remembers of each normal record: its callsign as the
// sorted text file begins a line with it (a comma behind it), and its zip.
struct record_note {
    // The longest callsign has six characters, so with the comma at least one zero byte is left.
    // The comma sorts before digits and letters, so "K1A," comes before "K1AB,", as in the sorted
    // file, and it also marks the end of the callsign when the text is read back.
    std::array<char, 8> call_key;
    // The first five digits and a zero byte; a four-digit extension in the line is not kept here.
    std::array<char, 6> zip;
};

// Two digits of the year and three of the day within it: the fifth day of 1960 is "60005". Both
// years are included in the range, and the day stops at 365 even in leap years.
std::string date_field(random_source& r, int first_year, int last_year)
{
    char text[8];
    int year = first_year + static_cast<int>(below(r, static_cast<std::uint64_t>(last_year - first_year + 1)));
    std::snprintf(text, sizeof text, "%02d%03d", year % 100, 1 + static_cast<int>(below(r, 365)));
    return text;
}

std::string number(std::uint64_t n)
{
    return std::to_string(n);
}

// One normal record line, fields 0 to 14.
std::string record_line(generator& g, const std::string& call, const std::string& previous,
                        record_note& note)
{
    random_source& r = g.r;
    std::string line = call;
    line += ',';
    line += g.last_names[pick(g.last_weights, r)];
    line += ',';
    double s = unit(r);
    // One draw decides among all the suffixes, so the limits are running sums: 2 percent JR, 0.7
    // percent SR, 0.3 percent each II and III. A draw of 0.025 gives SR; from 0.033 up the field
    // is empty.
    line += s < 0.02 ? "JR" : s < 0.027 ? "SR" : s < 0.030 ? "II" : s < 0.033 ? "III" : "";
    line += ',';
    line += common_first_names[pick(g.first_weights, r)];
    line += ',';
    if (chance(r, 0.65))
        line += static_cast<char>('A' + below(r, 26));
    line += ',';
    if (chance(r, 0.8))
        line += date_field(r, 1925, 1985);
    line += ',';
    if (chance(r, 0.95))
        line += date_field(r, 1960, 1999);
    // The first comma ends field 6 and the second ends field 7, which is left empty in all
    // records; the address that follows is field 8.
    line += ",,";
    if (chance(r, 0.1)) {
        line += "PO BOX " + number(1 + below(r, 9999));
    } else {
        line += number(1 + below(r, 9999)) + ' ' + street_names[below(r, std::size(street_names))] +
                ' ' + street_types[below(r, std::size(street_types))];
        // A semicolon sets off the apartment, because a comma would begin a new field and shift
        // all that follow.
        if (chance(r, 0.05))
            line += "; APT " + number(1 + below(r, 40));
    }
    line += ',';
    // The same index must serve places and states, or the city and zip code would not belong to
    // the state code.
    std::size_t st = pick(g.state_weights, r);
    const state_places& sp = g.places[st];
    const city_info& city = sp.cities[pick(sp.city_weights, r)];
    line += city.name;
    line += ',';
    line += states[st].code;
    line += ',';
    const std::string& zip = city.zips[below(r, city.zips.size())];
    line += zip;
    // Three zip codes in ten get four more digits, joined without a hyphen and with leading zeros,
    // so the field has either five or nine digits.
    if (chance(r, 0.3)) {
        char plus4[8];
        std::snprintf(plus4, sizeof plus4, "%04d", static_cast<int>(below(r, 10000)));
        line += plus4;
    }
    line += ',';
    char cls = licence_classes[pick(g.class_weights, r)];
    if (cls != ' ')
        line += cls;
    line += ',';
    std::string prev = previous;
    // A previous callsign handed in by the caller is always kept, since its redirect record
    // depends on it. Otherwise 15 percent get one from any_call, which has no redirect record.
    if (prev.empty() && chance(r, 0.15))
        prev = any_call(g.shapes, g.shapes_weights, r);
    if (!prev.empty()) {
        line += prev;
        line += ',';
        line += previous_classes[below(r, std::size(previous_classes))];
    } else {
        // Both branches write the comma between fields 13 and 14, so a record without a previous
        // callsign ends in a comma.
        line += ',';
    }

    note.call_key.fill('\0');
    std::memcpy(note.call_key.data(), call.data(), call.size());
    note.call_key[call.size()] = ',';
    note.zip.fill('\0');
    std::memcpy(note.zip.data(), zip.data(), 5);
    return line;
}

// The line padded to 15 fields, for the sqlite3 import.
std::string padded_line(const std::string& line)
{
    // Counting commas counts the fields, because no field text made here contains one. A redirect
    // such as OLD,NEW has one comma and gets 13 more.
    long commas = std::count(line.begin(), line.end(), ',');
    std::string padded = line;
    for (long i = commas; i < 14; ++i)
        padded += ',';
    return padded;
}

int usage()
{
    std::fprintf(stderr,
                 "Usage: generate [--records N] [--seed S] [--lookups K] --out DIR\n"
                 "Writes records.txt, sqlite.csv, calls.txt and cases.env into DIR.\n");
    return 2;
}

// Accepts a whole decimal number of 0 or more. Empty text, anything left behind the digits and
// negative numbers are refused, and value then keeps what it had.
bool parse_number(const char* text, long& value)
{
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    if (!*text || *end || n < 0)
        return false;
    value = n;
    return true;
}

std::FILE* open_output(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::perror(path.c_str());
        std::exit(1);
    }
    // setvbuf does not copy the buffer, so it must live until the stream is closed; static storage
    // sees to that. When the outer vector grows, the inner vectors are moved and their memory
    // stays where it is, so streams opened earlier remain valid.
    static std::vector<std::vector<char>> buffers;
    buffers.emplace_back(1 << 20);
    // Must come before the first write to the stream.
    std::setvbuf(f, buffers.back().data(), _IOFBF, buffers.back().size());
    return f;
}

void write_line(std::FILE* f, const std::string& line)
{
    // Results are not checked here: a failed write sets the stream's error flag, which stays set
    // until close_output looks at it.
    std::fwrite(line.data(), 1, line.size(), f);
    std::fputc('\n', f);
}

void close_output(std::FILE* f, const std::string& path)
{
    // ferror reports earlier failures, and fclose reports those of the final flush. With a buffer
    // of 1 MiB a small file may be written only at that point, so a full disk can first show
    // itself here.
    if (std::ferror(f) || std::fclose(f) != 0) {
        std::fprintf(stderr, "generate: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    long records = default_records;
    long lookups = default_lookups;
    long seed = static_cast<long>(default_seed);
    std::string out;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Every option takes a value, so an option standing last without one leads to the usage
        // text, as does an unknown option below.
        if (i + 1 >= argc)
            return usage();
        const char* value = argv[++i];
        // The number is parsed before the range test, so the test sees the new value. The minimum
        // of 100 also ensures that there are normal records to draw the lookups from.
        if (arg == "--records" && parse_number(value, records) && records >= 100)
            continue;
        if (arg == "--seed" && parse_number(value, seed))
            continue;
        if (arg == "--lookups" && parse_number(value, lookups) && lookups >= 1)
            continue;
        if (arg == "--out") {
            out = value;
            continue;
        }
        return usage();
    }
    if (out.empty())
        return usage();

    generator g;
    // The multiplier is odd, so different seeds give different states modulo 2^64; the 1 makes the
    // state for seed 0 equal to 1.
    g.r.state = static_cast<std::uint64_t>(seed) * 0x2545F4914F6CDD1Dull + 1;
    g.last_names = make_last_names(g.r);
    // The table is as long as the list, and rank equals index. The shift of 15 gives the first
    // name only twice the weight of the seventeenth.
    g.last_weights = zipf_table(g.last_names.size(), 15.0, 1.0);
    g.first_weights = zipf_table(std::size(common_first_names), 8.0, 1.0);
    for (const state_info& st : states)
        add_weight(g.state_weights, st.population);
    for (double w : licence_class_weights)
        add_weight(g.class_weights, w);
    g.places = make_places(g.r);
    g.shapes = make_shapes();
    // The number of records is also the number of unique callsigns, since every line, normal or
    // redirect, begins with one of its own.
    g.shapes_weights = shape_weights(g.shapes, records);

    std::string records_path = out + "/records.txt";
    std::string csv_path = out + "/sqlite.csv";
    std::FILE* records_file = open_output(records_path);
    std::FILE* csv_file = open_output(csv_path);

    std::vector<record_note> notes;
    // There are never more notes than lines, so the vector does not grow during the loop.
    notes.reserve(static_cast<std::size_t>(records));
    long written = 0;
    long redirects = 0;
    while (written < records) {
        std::string call = new_call(g.shapes, g.shapes_weights, g.r);
        std::string old_call;
        // A redirect takes a second line, so one is considered only while two lines are left;
        // otherwise the file could end up one line longer than asked for.
        if (records - written >= 2 &&
            below(g.r, 1000) < static_cast<std::uint64_t>(redirects_per_thousand))
            old_call = new_call(g.shapes, g.shapes_weights, g.r);
        record_note note;
        std::string line = record_line(g, call, old_call, note);
        write_line(records_file, line);
        write_line(csv_file, padded_line(line));
        // Redirects get no note, so neither the lookups nor the single case can name the old
        // callsign of a redirect.
        notes.push_back(note);
        ++written;
        if (!old_call.empty()) {
            std::string redirect = old_call + ',' + call;
            write_line(records_file, redirect);
            write_line(csv_file, padded_line(redirect));
            ++written;
            ++redirects;
        }
    }
    close_output(records_file, records_path);
    close_output(csv_file, csv_path);

    // The batch lookups: normal records drawn at random.
    std::string calls_path = out + "/calls.txt";
    std::FILE* calls_file = open_output(calls_path);
    for (long i = 0; i < lookups; ++i) {
        // Drawn with replacement, so a callsign may occur more than once and lookups may be larger
        // than the number of records.
        const record_note& note = notes[below(g.r, notes.size())];
        std::string call(note.call_key.data(), std::strchr(note.call_key.data(), ','));
        write_line(calls_file, call);
    }
    close_output(calls_file, calls_path);

    // The single lookup: the normal record whose line stands in the middle
    // of the sorted text file, so that a scan from the top reads half of it.
    std::vector<record_note> sorted = notes;
    auto middle = sorted.begin() + static_cast<long>(sorted.size() / 2);
    // Puts into the middle place the note that a full sort would put there, without sorting the
    // rest. Comparing all 8 bytes with memcmp gives byte order, the order of LC_ALL=C.
    std::nth_element(sorted.begin(), middle, sorted.end(),
                     [](const record_note& a, const record_note& b) {
                         return std::memcmp(a.call_key.data(), b.call_key.data(), 8) < 0;
                     });
    std::string call(middle->call_key.data(), std::strchr(middle->call_key.data(), ','));
    std::string zip(middle->zip.data(), 5);

    std::string cases_path = out + "/cases.env";
    std::FILE* cases = open_output(cases_path);
    std::fprintf(cases, "# The records that the single searches look for.\n");
    std::fprintf(cases, "RECORDS=%ld\nREDIRECTS=%ld\nSEED=%ld\n", records, redirects, seed);
    std::fprintf(cases, "CALL=%s\n", call.c_str());
    // Index 0 of the last names is SMITH, the one with the greatest weight; index 1 of the first
    // names is JOHN, the second in weight.
    std::fprintf(cases, "NAME_LAST=%s\nNAME_FIRST=%s\n", common_last_names[0], common_first_names[1]);
    // Wyoming has the smallest population in the states table and California the largest; each
    // city is the first listed for its state and so has the greatest weight there. The quotes keep
    // a name with a space, such as LOS ANGELES, in one piece for the shell.
    std::fprintf(cases, "SMALL_STATE=WY\nSMALL_CITY='CHEYENNE'\n");
    std::fprintf(cases, "BIG_STATE=CA\nBIG_CITY='LOS ANGELES'\n");
    // Taken from the same record as CALL, so at least one record has this zip code.
    std::fprintf(cases, "ZIP=%s\n", zip.c_str());
    close_output(cases, cases_path);
    return 0;
}
