/*
 * Puts wrappers in front of the heap: the C and C++ entry points at the end tag a request with a
 * Kind and pass it to a few shared helpers. An allocation first asks refuse_this_one, then goes to
 * the allocator underneath, and tallied records the block it got; release does the reverse. The
 * state is thread-local, so arming, the calls under test and disarming must happen on one thread.
 * While disarmed, requests are forwarded without touching the counters.
 */
#include "failing_allocator.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

// The allocator underneath: the sanitizer's when the binary runs under
// AddressSanitizer (so that it still sees every block), else the C
// library's. Both are bound at load time; dlsym would allocate itself.
extern "C" {

// The dynamic linker allocates through this malloc too, so the sanitizer
// cannot tell its lists from the program's blocks: the search list it makes
// for a library's handle lives as long as the process.
__attribute__((visibility("default"))) const char *
__lsan_default_suppressions() {
  return "leak:_dl_map_object_deps\n";
}
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void __libc_free(void *);
void *__libc_memalign(std::size_t, std::size_t);
// Weak, so that without the sanitizer's runtime these names resolve to null instead of failing the
// link; the next_ functions test for that to pick the allocator.
void *__interceptor_malloc(std::size_t) __attribute__((weak));
void *__interceptor_calloc(std::size_t, std::size_t) __attribute__((weak));
void *__interceptor_realloc(void *, std::size_t) __attribute__((weak));
void __interceptor_free(void *) __attribute__((weak));
int __interceptor_posix_memalign(void **, std::size_t, std::size_t)
    __attribute__((weak));
}

namespace {

void *next_malloc(std::size_t size) {
  return __interceptor_malloc ? __interceptor_malloc(size)
                              : __libc_malloc(size);
}

void *next_calloc(std::size_t count, std::size_t size) {
  return __interceptor_calloc ? __interceptor_calloc(count, size)
                              : __libc_calloc(count, size);
}

void *next_realloc(void *block, std::size_t size) {
  return __interceptor_realloc ? __interceptor_realloc(block, size)
                               : __libc_realloc(block, size);
}

void next_free(void *block) {
  if (__interceptor_free) {
    __interceptor_free(block);
  } else {
    __libc_free(block);
  }
}

// __libc_memalign returns the block itself, so the second path translates null into ENOMEM to
// match the posix_memalign convention of the first.
int next_posix_memalign(void **block, std::size_t alignment, std::size_t size) {
  if (__interceptor_posix_memalign)
    return __interceptor_posix_memalign(block, alignment, size);
  *block = __libc_memalign(alignment, size);
  return *block != nullptr ? 0 : ENOMEM;
}

enum class Kind { kC, kCxx };

// Per thread, so that helper threads of the test (the record channel's
// drain) neither count nor fail.
thread_local bool armed;
thread_local faults::Counted counted_kinds;
// No attempt is numbered below 0, so -1 counts without refusing.
thread_local long failing_index = -1;
thread_local long attempts;
// Goes down for a block allocated before arming but released while armed, so it can become
// negative.
thread_local long live;
thread_local bool failed;

bool counts(Kind kind) {
  return armed &&
         (counted_kinds == faults::Counted::kEvery || kind == Kind::kCxx);
}

// True when this allocation is the one to refuse.
bool refuse_this_one(Kind kind) {
  // An uncounted request returns before the increment and so does not shift the numbering.
  if (!counts(kind)) return false;
  // Compares the old value, then moves on: with failing_index 2, the attempts numbered 0 and 1
  // pass, the third request is refused, and later ones pass again because the counter has gone
  // beyond 2.
  if (attempts++ != failing_index) return false;
  failed = true;
  errno = ENOMEM;
  return true;
}

void *tallied(void *block, Kind kind) {
  // A null from the allocator underneath stays an attempt but adds no live block.
  if (block != nullptr && counts(kind)) ++live;
  return block;
}

void *allocate(std::size_t size, Kind kind) {
  if (refuse_this_one(kind)) return nullptr;
  return tallied(next_malloc(size), kind);
}

void release(void *block, Kind kind) {
  // Releasing null is legal and must not lower the tally.
  if (block == nullptr) return;
  if (counts(kind)) --live;
  next_free(block);
}

int allocate_aligned(void **block, std::size_t alignment, std::size_t size,
                     Kind kind) {
  // A refusal leaves *block as the caller set it; the error code alone reports it.
  if (refuse_this_one(kind)) return ENOMEM;
  const int result = next_posix_memalign(block, alignment, size);
  if (result == 0) tallied(*block, kind);
  return result;
}

void *new_or_throw(std::size_t size) {
  // operator new must give a non-null pointer even for size 0, while malloc(0) may return null,
  // which would be taken for a failure here.
  void *block = allocate(size == 0 ? 1 : size, Kind::kCxx);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void *new_aligned(std::size_t size, std::align_val_t alignment) {
  void *block = nullptr;
  return allocate_aligned(&block, static_cast<std::size_t>(alignment),
                          size == 0 ? 1 : size, Kind::kCxx) == 0
             ? block
             : nullptr;
}

void *new_aligned_or_throw(std::size_t size, std::align_val_t alignment) {
  void *block = new_aligned(size, alignment);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

namespace faults {

void arm_allocation_failure(long index, Counted counted) {
  attempts = 0;
  live = 0;
  failed = false;
  failing_index = index;
  counted_kinds = counted;
  armed = true;
}

AllocationTally disarm_allocation_failure() {
  // The counters keep their values until the next arming resets them.
  armed = false;
  return AllocationTally{attempts, live, failed};
}

}  // namespace faults

extern "C" {

void *malloc(std::size_t size) noexcept {
  return allocate(size, Kind::kC);
}

void *calloc(std::size_t count, std::size_t size) noexcept {
  // Rejects a product that would wrap, before it counts as an attempt. With a 64-bit size_t and
  // size 16 the limit is 2^60 - 1, so a count of 2^60, whose product would wrap to 0, gives null.
  // Testing size first avoids dividing by zero.
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  if (refuse_this_one(Kind::kC)) return nullptr;
  return tallied(next_calloc(count, size), Kind::kC);
}

void *realloc(void *block, std::size_t size) noexcept {
  if (block == nullptr) return allocate(size, Kind::kC);
  // Acts as free, so it lowers the live count and is no attempt that could be refused.
  if (size == 0) {
    release(block, Kind::kC);
    return nullptr;
  }
  if (refuse_this_one(Kind::kC)) return nullptr;  // the old block stays
  // One block takes the place of another, so live stays as it is; if this fails, the old block is
  // still allocated.
  return next_realloc(block, size);
}

void free(void *block) noexcept {
  release(block, Kind::kC);
}

int posix_memalign(void **block, std::size_t alignment,
                   std::size_t size) noexcept {
  return allocate_aligned(block, alignment, size, Kind::kC);
}

void *aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  void *block = nullptr;
  return allocate_aligned(&block, alignment, size, Kind::kC) == 0 ? block
                                                                  : nullptr;
}

// Counted once, inside aligned_alloc.
void *memalign(std::size_t alignment, std::size_t size) noexcept {
  return aligned_alloc(alignment, size);
}

}  // extern "C"

// The C++ functions reach the next allocator directly, not through the malloc above, so one new is
// one attempt of kind kCxx and never also a kC one.
void *operator new(std::size_t size) {
  return new_or_throw(size);
}
void *operator new[](std::size_t size) {
  return new_or_throw(size);
}
// Being noexcept, it hands a refusal back as null where the plain form throws.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  return allocate(size == 0 ? 1 : size, Kind::kCxx);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
  return allocate(size == 0 ? 1 : size, Kind::kCxx);
}
void *operator new(std::size_t size, std::align_val_t alignment) {
  return new_aligned_or_throw(size, alignment);
}
void *operator new[](std::size_t size, std::align_val_t alignment) {
  return new_aligned_or_throw(size, alignment);
}
void *operator new(std::size_t size, std::align_val_t alignment,
                   const std::nothrow_t &) noexcept {
  return new_aligned(size, alignment);
}
void *operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t &) noexcept {
  return new_aligned(size, alignment);
}

// The forms of delete share one path: size and alignment are ignored, since the free underneath
// needs just the pointer, for aligned blocks too.
void operator delete(void *block) noexcept {
  release(block, Kind::kCxx);
}
void operator delete[](void *block) noexcept {
  release(block, Kind::kCxx);
}
void operator delete(void *block, std::size_t) noexcept {
  release(block, Kind::kCxx);
}
void operator delete[](void *block, std::size_t) noexcept {
  release(block, Kind::kCxx);
}
void operator delete(void *block, const std::nothrow_t &) noexcept {
  release(block, Kind::kCxx);
}
void operator delete[](void *block, const std::nothrow_t &) noexcept {
  release(block, Kind::kCxx);
}
void operator delete(void *block, std::align_val_t) noexcept {
  release(block, Kind::kCxx);
}
void operator delete[](void *block, std::align_val_t) noexcept {
  release(block, Kind::kCxx);
}
void operator delete(void *block, std::size_t, std::align_val_t) noexcept {
  release(block, Kind::kCxx);
}
void operator delete[](void *block, std::size_t, std::align_val_t) noexcept {
  release(block, Kind::kCxx);
}
