// Entity: which of the record's address and the country file tells where
// a contact's station was, and what the contact logged against it.
#include "entity.h"

#include "adif_entities.h"
#include "text.h"

namespace {

void take_match(const entity_match& match, contact_entity& entity)
{
    entity.cq = match.cq;
    entity.itu = match.itu;
    entity.continent = match.continent;
}

}  // namespace

contact_entity entity_of_contact(const logged_call& call, const record_home* home, bool elsewhere,
                                 const country_table* table)
{
    contact_entity entity;
    if (call.place == away_no_entity || call.home.empty())
        return entity;
    entity_match match;
    if (table)
        match = resolve_call(*table, call.parts);
    int by_file = match.dxcc ? match.dxcc->adif : 0;

    // The record's address: at home, or away under no other prefix or
    // call area (W1AW/P), unless the contact itself logged elsewhere.
    bool keeps_home = home && home->entity != 0 && !elsewhere &&
                      (call.place == at_home ||
                       (call.place == away_same_entity && call.parts.place == call_place::home));
    if (keeps_home) {
        entity.number = home->entity;
        entity.source = entity_source::record;
        // The zones of the callsign hold only within its own entity (a KH6
        // callsign living in California has Hawaii's).
        if (by_file == entity.number) {
            take_match(match, entity);
        } else if (table) {
            if (const country_entity* own = entity_by_number(*table, entity.number).entity)
                entity.continent = own->continent;
        }
        return entity;
    }
    if (table) {
        if (by_file != 0) {
            entity.number = by_file;
            entity.source = entity_source::country_file;
            take_match(match, entity);
        }
        return entity;
    }
    // No country file: the entities of the callbook's countries alone.
    if (call.place == away_other_entity)
        entity.number = entity_of_prefix(call.parts.prefix);
    else if (home && call.parts.place == call_place::call_area)
        entity.number = country_of_entity(home->entity);
    else if (home)
        entity.number = home->entity;
    if (entity.number != 0)
        entity.source = call.place == away_other_entity ? entity_source::prefix : entity_source::record;
    return entity;
}

bool logs_other_zone(const adif_piece& contact, const contact_entity& entity)
{
    int cq = contact_number(contact, "CQZ");
    int itu = contact_number(contact, "ITUZ");
    return (cq >= 0 && cq != entity.cq) || (itu >= 0 && itu != entity.itu);
}

bool logs_other_continent(const adif_piece& contact, const contact_entity& entity)
{
    std::string_view continent = contact_value(contact, "CONT");
    return !continent.empty() && !same_any_case(continent, entity.continent);
}

std::string entity_disagreement(const adif_piece& contact, const contact_entity& entity,
                                std::string_view call, const country_table* table)
{
    if (entity.number == 0)
        return "";
    const char* name = adif_entity_name(entity.number);
    std::string ours = std::to_string(entity.number) + " (" + (name ? name : "") + ")";
    std::string gives;
    switch (entity.source) {
    case entity_source::country_file: gives = "the country file gives "; break;
    case entity_source::record: gives = "the record's address gives "; break;
    case entity_source::prefix: gives = "the prefix gives "; break;
    case entity_source::none: return "";
    }
    std::string for_call = " for " + std::string(trimmed(call));
    int dxcc = contact_number(contact, "DXCC");
    if (dxcc >= 0 && dxcc != entity.number)
        return "DXCC " + std::to_string(dxcc) + " logged; " + gives + ours + for_call;
    std::string_view country = contact_value(contact, "COUNTRY");
    int named = country.empty() ? -1 : entity_of_country(country, table);
    if (named >= 0 && named != entity.number)
        return "COUNTRY " + std::string(country) + " logged; " + gives + ours + for_call;
    int cq = contact_number(contact, "CQZ");
    if (cq >= 0 && entity.cq != 0 && cq != entity.cq)
        return "CQZ " + std::to_string(cq) + " logged; the country file gives CQ zone " +
               std::to_string(entity.cq) + for_call;
    return "";
}
