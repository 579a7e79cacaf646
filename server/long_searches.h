// Long searches: the pool of threads that finish the requests a worker may
// not (those that read more lines than a worker's budget), in the order
// they came, and the answer room that long answers share until their
// clients have taken them. The pool knows nothing of connections: a job is
// the asker, handed back to whoever runs the threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A request handed to a long-search thread, and the time by which it must
// be answered (else it is refused as busy).
struct long_job {
    std::shared_ptr<void> asker;
    std::chrono::steady_clock::time_point deadline;
};

// The threads' queue and the answer room, under one lock.
struct long_search_pool {
    std::mutex lock;
    std::condition_variable work;   // a job queued, or the end
    std::condition_variable room;   // room given back, or the end
    std::deque<long_job> queue;
    bool ending = false;
    std::size_t room_size = 0;      // bytes that long answers may hold at once
    std::size_t held = 0;           // bytes of long answers not yet taken
    std::vector<std::thread> threads;
};

// Starts count threads, each running run(context, its index).
void start_long_searches(long_search_pool& pool, int count, void (*run)(void* context, int index),
                         void* context);

// Queues a job for the threads.
void queue_long_search(long_search_pool& pool, long_job job);

// The next job, waiting for one: false once the pool is ending and no job
// is left.
bool next_long_search(long_search_pool& pool, long_job& job);

// Room for size more bytes of long answers: taken now or not (a worker does
// not wait), or waited for until deadline (a long-search thread). An answer
// alone is always let through, however long. give_room hands it back.
bool take_room_now(long_search_pool& pool, std::size_t size);
bool wait_for_room(long_search_pool& pool, std::size_t size,
                   std::chrono::steady_clock::time_point deadline);
void give_room(long_search_pool& pool, std::size_t size);

// Ends the pool: the threads finish the jobs queued, the waits for room
// give up, and the threads are joined.
void stop_long_searches(long_search_pool& pool);
