#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vandrel {

// How often a run's thread wakes while it waits for the pool, to keep its host alive.
inline constexpr auto kTickInterval = std::chrono::milliseconds(30);

// Wakes a run's thread when a pool thread finished a piece of work. The run's thread waits in
// steps of kTickInterval and ticks its host between them, so a window never looks hung.
struct RunSignal {
    std::mutex mutex;
    std::condition_variable changed;

    // Marks work as finished (`finish` runs under the lock) and wakes the waiters.
    template <typename Finish>
    void Notify(Finish finish) {
        std::lock_guard lock(mutex);
        finish();
        changed.notify_all();
    }
    // Waits until `ready` holds, calling `tick` after every step.
    template <typename Ready, typename Tick>
    void WaitTicking(Ready ready, Tick tick) {
        while (!ready()) {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, kTickInterval, ready);
            lock.unlock();
            tick();
        }
    }
};

}  // namespace vandrel
