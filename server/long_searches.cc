// Long searches: the pool's queue, its threads and the answer room.
#include "long_searches.h"

namespace {

// The caller holds the lock.
bool take_room_locked(long_search_pool& pool, std::size_t size)
{
    if (pool.held != 0 && pool.held + size > pool.room_size)
        return false;
    pool.held += size;
    return true;
}

}  // namespace

void start_long_searches(long_search_pool& pool, int count, void (*run)(void* context, int index),
                         void* context)
{
    for (int i = 0; i < count; ++i)
        pool.threads.emplace_back(run, context, i);
}

void queue_long_search(long_search_pool& pool, long_job job)
{
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.queue.push_back(std::move(job));
    }
    pool.work.notify_one();
}

bool next_long_search(long_search_pool& pool, long_job& job)
{
    std::unique_lock<std::mutex> hold(pool.lock);
    pool.work.wait(hold, [&pool] { return pool.ending || !pool.queue.empty(); });
    if (pool.queue.empty())
        return false;
    job = std::move(pool.queue.front());
    pool.queue.pop_front();
    return true;
}

bool take_room_now(long_search_pool& pool, std::size_t size)
{
    std::lock_guard<std::mutex> hold(pool.lock);
    return take_room_locked(pool, size);
}

bool wait_for_room(long_search_pool& pool, std::size_t size,
                   std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> hold(pool.lock);
    bool fits = pool.room.wait_until(hold, deadline, [&pool, size] {
        return pool.ending || take_room_locked(pool, size);
    });
    return fits && !pool.ending;
}

void give_room(long_search_pool& pool, std::size_t size)
{
    if (size == 0)
        return;
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.held -= size;
    }
    pool.room.notify_all();
}

void stop_long_searches(long_search_pool& pool)
{
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.ending = true;
    }
    pool.work.notify_all();
    pool.room.notify_all();
    for (std::thread& t : pool.threads)
        t.join();
    pool.threads.clear();
}
