#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <utility>

// Keeps an engine copy and a network job from driving the printer library at the same moment, and hands
// the printer out first come, first served: whoever took a place in line earlier prints earlier, however
// the threads happen to be woken.
class PrinterLock {
public:
    // A place in line for the printer, taken when a job becomes ready and kept until it is used by
    // Acquire or given up (by going out of scope): a job that waits elsewhere first (a network job behind
    // the one printing) keeps the turn it earned when it arrived.
    class Place {
    public:
        Place() = default;
        ~Place() { Leave(); }
        Place(Place&& other) noexcept
            : m_lock(std::exchange(other.m_lock, nullptr)), m_number(other.m_number) {}
        Place& operator=(Place&& other) noexcept {
            if (this != &other) {
                Leave();
                m_lock = std::exchange(other.m_lock, nullptr);
                m_number = other.m_number;
            }
            return *this;
        }
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;

        explicit operator bool() const { return m_lock != nullptr; }
        // True when this place was taken earlier than `other` (both in line).
        bool Before(const Place& other) const { return m_number < other.m_number; }
        // Its number in line: places taken later have larger ones.
        uint64_t Number() const { return m_number; }
        void Leave() {
            if (m_lock) std::exchange(m_lock, nullptr)->Leave(m_number);
        }

    private:
        friend class PrinterLock;
        Place(PrinterLock* lock, uint64_t number) : m_lock(lock), m_number(number) {}
        PrinterLock* m_lock = nullptr;
        uint64_t m_number = 0;
    };

    // Joins the line now.
    Place TakePlace() {
        std::lock_guard lock(m_mutex);
        const uint64_t number = m_nextNumber++;
        m_line.insert(number);
        return Place(this, number);
    }

    // Waits until the printer is free and `place` is first in line, asking `abandon` every 100 ms whether
    // the wait should end (a cancel, a stop). True when the printer is now held (release it with Unlock);
    // the place is used up either way.
    bool Acquire(Place& place, const std::function<bool()>& abandon) {
        if (place.m_lock != this) return false;
        const uint64_t number = place.m_number;
        std::unique_lock lock(m_mutex);
        while (m_held || *m_line.begin() != number) {
            m_changed.wait_for(lock, std::chrono::milliseconds(100));
            if (AbandonLocked(lock, number, abandon)) {
                lock.unlock();
                place.Leave();
                return false;
            }
        }
        m_line.erase(number);
        place.m_lock = nullptr;
        m_held = true;
        return true;
    }
    // As Acquire, but the place stays first in line while the printer is held and after Unlock, until it
    // is given up: a job of several copies, each a session of its own, prints them one after another and no
    // one who came later gets in between.
    bool AcquireKeeping(Place& place, const std::function<bool()>& abandon) {
        if (place.m_lock != this) return false;
        const uint64_t number = place.m_number;
        std::unique_lock lock(m_mutex);
        while (m_held || *m_line.begin() != number) {
            m_changed.wait_for(lock, std::chrono::milliseconds(100));
            if (AbandonLocked(lock, number, abandon)) return false;
        }
        m_held = true;
        return true;
    }
    // Joins the line now and waits for the turn.
    bool Acquire(const std::function<bool()>& abandon) {
        Place place = TakePlace();
        return Acquire(place, abandon);
    }
    void Unlock() {
        {
            std::lock_guard lock(m_mutex);
            m_held = false;
        }
        // Only the first in line may go on, but each waiter knows only its own place.
        m_changed.notify_all();
    }

private:
    // Still not this place's turn and the waiter gives up. `abandon` is asked without the lock held: it may
    // look at its own state under locks of its own, which may be held while a place is taken.
    bool AbandonLocked(std::unique_lock<std::mutex>& lock, uint64_t number,
                       const std::function<bool()>& abandon) {
        if (!(m_held || *m_line.begin() != number) || !abandon) return false;
        lock.unlock();
        const bool giveUp = abandon();
        lock.lock();
        return giveUp && (m_held || *m_line.begin() != number);
    }

    void Leave(uint64_t number) {
        {
            std::lock_guard lock(m_mutex);
            m_line.erase(number);
        }
        m_changed.notify_all();
    }

    // A flag under a plain mutex rather than a timed mutex: the waits stay visible to ThreadSanitizer.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    uint64_t m_nextNumber = 0;
    std::set<uint64_t> m_line;  // the places taken and not yet used or given up
};

// Holds the printer for one job, released on every path.
class PrinterLockHolder {
public:
    PrinterLockHolder() = default;
    ~PrinterLockHolder() { Release(); }
    PrinterLockHolder(const PrinterLockHolder&) = delete;
    PrinterLockHolder& operator=(const PrinterLockHolder&) = delete;

    bool Acquire(PrinterLock& lock, const std::function<bool()>& abandon) {
        PrinterLock::Place place = lock.TakePlace();
        return Acquire(lock, place, abandon);
    }
    // Waits for the turn of a place taken earlier.
    bool Acquire(PrinterLock& lock, PrinterLock::Place& place, const std::function<bool()>& abandon) {
        Release();
        if (lock.Acquire(place, abandon)) m_lock = &lock;
        return m_lock != nullptr;
    }
    // Waits for the turn of a place that stays in line once used (PrinterLock::AcquireKeeping).
    bool AcquireKeeping(PrinterLock& lock, PrinterLock::Place& place, const std::function<bool()>& abandon) {
        Release();
        if (lock.AcquireKeeping(place, abandon)) m_lock = &lock;
        return m_lock != nullptr;
    }
    void Release() {
        if (m_lock) m_lock->Unlock();
        m_lock = nullptr;
    }

private:
    PrinterLock* m_lock = nullptr;
};
