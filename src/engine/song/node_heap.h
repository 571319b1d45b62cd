// Where event-list nodes come from. Every node is one small block of its own,
// taken when it is linked in and given back when its list is freed; there is
// no pool. A list with no heap of its own uses the general heap.
//
// CountingNodeHeap stands in for the general heap where the blocks must be
// counted (the loader's benchmark) or where an allocation must fail on demand
// (the tests of what happens when memory runs out).
//
// Used from the foreground only, while playback is stopped.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fmdeck {

class NodeHeap {
public:
    virtual ~NodeHeap() = default;
    // A block of `size` bytes suitably aligned for any node, or null when
    // none can be had.
    virtual void* allocate(std::size_t size) = 0;
    // Gives back a block that allocate() returned for the same size.
    virtual void release(void* block, std::size_t size) = 0;
};

// The general heap, with the blocks counted, and able to refuse.
class CountingNodeHeap : public NodeHeap {
public:
    void* allocate(std::size_t size) override;
    void release(void* block, std::size_t size) override;

    // After `count` more successful allocations every further one fails,
    // until failNever() (a count of 0 fails the next one).
    void failAfter(int64_t count) { allocationsLeft_ = count; }
    void failNever() { allocationsLeft_ = -1; }

    int64_t liveBlocks() const { return liveBlocks_; }
    int64_t liveBytes() const { return liveBytes_; }
    int64_t peakBytes() const { return peakBytes_; }
    int64_t failedAllocations() const { return failedAllocations_; }

private:
    int64_t allocationsLeft_ = -1;  // -1: never fail
    int64_t liveBlocks_ = 0;
    int64_t liveBytes_ = 0;
    int64_t peakBytes_ = 0;
    int64_t failedAllocations_ = 0;
};

}  // namespace fmdeck
