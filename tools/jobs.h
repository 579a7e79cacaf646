// Work shared out over threads: each job runs on a thread of its own, or
// at once in the calling thread when the system cannot start one more, so
// that a host short of threads is slower but still right. Memory that runs
// out in a job ends that job, and is raised again as std::bad_alloc on the
// calling thread when the jobs are joined, where kavbuild's one handler
// reports it and the files half written are removed.
#pragma once

#include <atomic>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

struct job_threads {
    std::vector<std::thread> threads;
    std::atomic<bool> memory_ran_out{false};
};

template <typename Job>
void start_job(job_threads& jobs, Job job)
{
    auto guarded = [&jobs, job]() mutable {
        try {
            job();
        } catch (const std::bad_alloc&) {
            jobs.memory_ran_out.store(true);
        }
    };
    try {
        jobs.threads.emplace_back(guarded);
    } catch (const std::system_error&) {
        guarded();
    }
}

inline void join_jobs(job_threads& jobs)
{
    for (std::thread& thread : jobs.threads)
        thread.join();
    jobs.threads.clear();
    if (jobs.memory_ran_out.load())
        throw std::bad_alloc();
}
