// Pieces: the pieces' record sets copied to their places in order.
#include "pieces.h"

#include <algorithm>
#include <cstdint>

#include "jobs.h"

namespace {

// The sets are copied by this many threads at most.
constexpr std::size_t copy_jobs_wanted = 4;

}  // namespace

void copy_in_order(record_set& set, const std::vector<const record_set*>& parts)
{
    std::vector<std::size_t> text_at(parts.size());
    std::vector<std::size_t> record_at(parts.size());
    std::size_t text = set.text.size(), records = set.records.size();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        text_at[i] = text;
        record_at[i] = records;
        text += parts[i]->text.size();
        records += parts[i]->records.size();
        set.redirects += parts[i]->redirects;
    }
    set.text.resize(text);
    set.records.resize(records);
    if (parts.empty())
        return;
    job_threads threads;
    const std::size_t per_job = (parts.size() + copy_jobs_wanted - 1) / copy_jobs_wanted;
    for (std::size_t first = 0; first < parts.size(); first += per_job) {
        std::size_t end = std::min(parts.size(), first + per_job);
        start_job(threads, [&parts, &set, &text_at, &record_at, first, end] {
            for (std::size_t i = first; i < end; ++i) {
                const record_set& from = *parts[i];
                std::copy(from.text.begin(), from.text.end(),
                          set.text.begin() + static_cast<long>(text_at[i]));
                built_record* to = set.records.data() + record_at[i];
                std::uint32_t base = static_cast<std::uint32_t>(text_at[i]);
                for (built_record record : from.records) {
                    record.offset += base;
                    *to++ = record;
                }
            }
        });
    }
    join_jobs(threads);
}
