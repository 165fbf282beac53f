#pragma once

#include <list>
#include <mutex>

namespace korvel::dsp {

template <class Set>
class ScratchPool;

/// A set of work buffers on loan; it returns to its pool when the loan goes out of scope.
template <class Set>
class LentScratch {
public:
    LentScratch(const LentScratch&) = delete;
    LentScratch& operator=(const LentScratch&) = delete;
    ~LentScratch() {
        const std::scoped_lock lock(pool_.mutex_);
        pool_.idle_.splice(pool_.idle_.begin(), set_);
    }

    Set& operator*() { return set_.front(); }
    Set* operator->() { return &set_.front(); }

private:
    friend class ScratchPool<Set>;

    explicit LentScratch(ScratchPool<Set>& pool) : pool_(pool) {
        const std::scoped_lock lock(pool.mutex_);
        if (pool.idle_.empty())
            set_.emplace_back();
        else
            set_.splice(set_.begin(), pool.idle_, pool.idle_.begin());
    }

    ScratchPool<Set>& pool_;
    std::list<Set> set_; // One node, spliced in and out so that giving it back cannot fail.
};

/// A stack of reusable buffer sets, which grows to the largest number of tasks that held one at the same time.
template <class Set>
class ScratchPool {
public:
    /// Lends the set that came back last, or a new one.
    LentScratch<Set> take() { return LentScratch<Set>(*this); }

private:
    friend class LentScratch<Set>;

    std::mutex mutex_;
    std::list<Set> idle_;
};

} // namespace korvel::dsp
