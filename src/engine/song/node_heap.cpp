/*
 * Wraps the general heap with counters that both methods share. allocate counts a block only once
 * it has it, and release takes the same amounts off again, so a different size there would leave
 * liveBytes_ wrong.
 */
#include "engine/song/node_heap.h"

#include <algorithm>
#include <new>

namespace fmdeck {

void* CountingNodeHeap::allocate(std::size_t size) {
    if (allocationsLeft_ == 0) {
        ++failedAllocations_;
        return nullptr;
    }
    void* block = ::operator new(size, std::nothrow);
    if (block == nullptr) {
        ++failedAllocations_;
        return nullptr;
    }
    // A negative count means no limit and must stay as it is.
    if (allocationsLeft_ > 0) {
        --allocationsLeft_;
    }
    ++liveBlocks_;
    liveBytes_ += static_cast<int64_t>(size);
    peakBytes_ = std::max(peakBytes_, liveBytes_);
    return block;
}

void CountingNodeHeap::release(void* block, std::size_t size) {
    if (block == nullptr) {
        return;
    }
    ::operator delete(block);
    --liveBlocks_;
    liveBytes_ -= static_cast<int64_t>(size);
}

}  // namespace fmdeck
