// 32-byte-aligned blocks. The pointer-sized word just before a block holds
// the start of the runtime allocation it was cut from.
#ifndef ZEL_FRAME_MEMORY_H
#define ZEL_FRAME_MEMORY_H

#include <cstddef>

// Null when size <= 0 or the runtime allocation fails; reports nothing.
void *ownMalloc(int size);
// The same for count 32-bit elements; null when count <= 0 or 4 * count
// does not fit an int.
void *ownMallocWords(int count);
// Releases a block from either allocator; null is ignored.
void ownFree(void *block);

// The runtime allocation behind image pixels (released with free); counted
// and failed like ownMalloc by the test hook below.
void *ownRuntimeMalloc(std::size_t size);

// Test hook: the n-th allocation (ownMalloc or ownRuntimeMalloc) made by the
// calling thread from now on fails; 0 turns failing off. Both reset the count.
void ownSetAllocFailureForTest(int n);
// Allocations made by the calling thread since the last ownSetAllocFailureForTest.
int ownAllocCountForTest();

// Owns an aligned block for the rest of a scope.
class OwnBlock {
public:
    OwnBlock() = default;
    explicit OwnBlock(void *p) : p_(p) {}
    OwnBlock(const OwnBlock &) = delete;
    OwnBlock &operator=(const OwnBlock &) = delete;
    OwnBlock(OwnBlock &&o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    OwnBlock &operator=(OwnBlock &&o) noexcept {
        if (this != &o) {
            ownFree(p_);
            p_ = o.p_;
            o.p_ = nullptr;
        }
        return *this;
    }
    ~OwnBlock() { ownFree(p_); }
    void reset(void *p = nullptr) {
        ownFree(p_);
        p_ = p;
    }
    void *release() {
        void *p = p_;
        p_ = nullptr;
        return p;
    }
    void *get() const { return p_; }
    template <class T>
    T *as() const {
        return static_cast<T *>(p_);
    }
    explicit operator bool() const { return p_ != nullptr; }

private:
    void *p_ = nullptr;
};

#endif
