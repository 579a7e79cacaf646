// Countries: the table of state fields with their country, DXCC entity
// and continent. The states and DC are one entity; Alaska, Hawaii and the
// territories each count as an entity of their own. Canada's provinces and
// territories, whose codes no US state uses, are all the one entity of
// Canada.
#include "countries.h"

#include "text.h"

namespace {

constexpr const char* united_states = "United States";
constexpr int united_states_dxcc = 291;
constexpr const char* canada = "Canada";
constexpr int canada_dxcc = 1;

constexpr country countries[] = {
    {"AL", united_states, united_states_dxcc, "NA"},
    {"AZ", united_states, united_states_dxcc, "NA"},
    {"AR", united_states, united_states_dxcc, "NA"},
    {"CA", united_states, united_states_dxcc, "NA"},
    {"CO", united_states, united_states_dxcc, "NA"},
    {"CT", united_states, united_states_dxcc, "NA"},
    {"DE", united_states, united_states_dxcc, "NA"},
    {"DC", united_states, united_states_dxcc, "NA"},
    {"FL", united_states, united_states_dxcc, "NA"},
    {"GA", united_states, united_states_dxcc, "NA"},
    {"ID", united_states, united_states_dxcc, "NA"},
    {"IL", united_states, united_states_dxcc, "NA"},
    {"IN", united_states, united_states_dxcc, "NA"},
    {"IA", united_states, united_states_dxcc, "NA"},
    {"KS", united_states, united_states_dxcc, "NA"},
    {"KY", united_states, united_states_dxcc, "NA"},
    {"LA", united_states, united_states_dxcc, "NA"},
    {"ME", united_states, united_states_dxcc, "NA"},
    {"MD", united_states, united_states_dxcc, "NA"},
    {"MA", united_states, united_states_dxcc, "NA"},
    {"MI", united_states, united_states_dxcc, "NA"},
    {"MN", united_states, united_states_dxcc, "NA"},
    {"MS", united_states, united_states_dxcc, "NA"},
    {"MO", united_states, united_states_dxcc, "NA"},
    {"MT", united_states, united_states_dxcc, "NA"},
    {"NE", united_states, united_states_dxcc, "NA"},
    {"NV", united_states, united_states_dxcc, "NA"},
    {"NH", united_states, united_states_dxcc, "NA"},
    {"NJ", united_states, united_states_dxcc, "NA"},
    {"NM", united_states, united_states_dxcc, "NA"},
    {"NY", united_states, united_states_dxcc, "NA"},
    {"NC", united_states, united_states_dxcc, "NA"},
    {"ND", united_states, united_states_dxcc, "NA"},
    {"OH", united_states, united_states_dxcc, "NA"},
    {"OK", united_states, united_states_dxcc, "NA"},
    {"OR", united_states, united_states_dxcc, "NA"},
    {"PA", united_states, united_states_dxcc, "NA"},
    {"RI", united_states, united_states_dxcc, "NA"},
    {"SC", united_states, united_states_dxcc, "NA"},
    {"SD", united_states, united_states_dxcc, "NA"},
    {"TN", united_states, united_states_dxcc, "NA"},
    {"TX", united_states, united_states_dxcc, "NA"},
    {"UT", united_states, united_states_dxcc, "NA"},
    {"VT", united_states, united_states_dxcc, "NA"},
    {"VA", united_states, united_states_dxcc, "NA"},
    {"WA", united_states, united_states_dxcc, "NA"},
    {"WV", united_states, united_states_dxcc, "NA"},
    {"WI", united_states, united_states_dxcc, "NA"},
    {"WY", united_states, united_states_dxcc, "NA"},
    {"AK", "Alaska", 6, "NA"},
    {"HI", "Hawaii", 110, "OC"},
    {"PR", "Puerto Rico", 202, "NA"},
    {"VI", "US Virgin Islands", 285, "NA"},
    {"GU", "Guam", 103, "OC"},
    {"AS", "American Samoa", 9, "OC"},
    {"MP", "Northern Mariana Islands", 166, "OC"},
    {"AB", canada, canada_dxcc, "NA"},
    {"BC", canada, canada_dxcc, "NA"},
    {"MB", canada, canada_dxcc, "NA"},
    {"NB", canada, canada_dxcc, "NA"},
    {"NL", canada, canada_dxcc, "NA"},
    {"NS", canada, canada_dxcc, "NA"},
    {"NT", canada, canada_dxcc, "NA"},
    {"NU", canada, canada_dxcc, "NA"},
    {"ON", canada, canada_dxcc, "NA"},
    {"PE", canada, canada_dxcc, "NA"},
    {"QC", canada, canada_dxcc, "NA"},
    {"SK", canada, canada_dxcc, "NA"},
    {"YT", canada, canada_dxcc, "NA"},
};

}  // namespace

const country* country_of_state(std::string_view state)
{
    for (const country& c : countries)
        if (same_any_case(state, c.state))
            return &c;
    return nullptr;
}
