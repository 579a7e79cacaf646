// Work shared out over threads: each job runs on a thread of its own, or
// at once in the calling thread when the system cannot start one more, so
// that a host short of threads is slower but still right.
#pragma once

#include <system_error>
#include <thread>
#include <utility>
#include <vector>

template <typename Job>
void start_job(std::vector<std::thread>& threads, Job job)
{
    try {
        threads.emplace_back(job);
    } catch (const std::system_error&) {
        job();
    }
}
