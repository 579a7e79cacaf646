// A callbook for the fill and check tests: records by callsign, redirects,
// zip points and the countries held, all in memory.
#pragma once

#include <map>
#include <string>

#include "callbook.h"

struct fake_callbook {
    std::map<std::string, std::string> records;     // callsign: record line
    std::map<std::string, std::string> redirects;   // old callsign: new
    std::map<std::string, zip_point> points;        // five-digit zip code
    bool holds_us = true;
    bool holds_canada = false;
    bool faulty = false;
    callbook book;

    fake_callbook()
    {
        book.context = this;
        book.look_up = [](callbook& b, const std::string& call, callbook_entry& entry) {
            auto& fake = *static_cast<fake_callbook*>(b.context);
            entry = {};
            if (fake.faulty) {
                b.fault = "read error";
                return lookup_result::failed;
            }
            std::string at = call;
            for (int depth = 0; depth < 16 && fake.redirects.count(at); ++depth) {
                at = fake.redirects[at];
                entry.replaced_by = at;
            }
            auto found = fake.records.find(at);
            if (found == fake.records.end()) {
                entry.replaced_by.clear();
                return lookup_result::not_found;
            }
            entry.found = true;
            entry.line = found->second;
            return lookup_result::found;
        };
        book.find_point = [](callbook& b, std::string_view zip, zip_point& point) {
            auto& fake = *static_cast<fake_callbook*>(b.context);
            auto found = fake.points.find(std::string(zip.substr(0, 5)));
            if (found == fake.points.end())
                return lookup_result::not_found;
            point = found->second;
            return lookup_result::found;
        };
        book.holds_country = [](callbook& b, int country) {
            auto& fake = *static_cast<fake_callbook*>(b.context);
            bool holds = country == 1 ? fake.holds_canada : fake.holds_us;
            return holds ? lookup_result::found : lookup_result::not_found;
        };
    }
    fake_callbook(const fake_callbook&) = delete;
    fake_callbook& operator=(const fake_callbook&) = delete;

    void point(const char* zip, std::int32_t latitude, std::int32_t longitude)
    {
        zip_point p;
        std::snprintf(p.zip, sizeof p.zip, "%s", zip);
        p.latitude = latitude;
        p.longitude = longitude;
        points[zip] = p;
    }
};
