// A heap that fails on request, for this test binary only: it replaces
// malloc and its relatives and the C++ allocation functions of the
// executable, forwards to the next allocator (the C library's, or the
// sanitizer's), and on the thread that armed it counts the allocations of
// the chosen kind and fails the one with a chosen number.
#ifndef PELU_TESTS_FAULTS_FAILING_ALLOCATOR_H
#define PELU_TESTS_FAULTS_FAILING_ALLOCATOR_H

namespace faults {

struct AllocationTally {
  long attempts = 0;    // allocations asked for while armed
  long live = 0;        // allocated minus released while armed
  bool failed = false;  // the chosen allocation was reached and refused
};

// Which allocations are counted and may fail: every one, or only those of
// the C++ allocation functions (the library's own; FreeType and the C
// library allocate with malloc).
enum class Counted { kEvery, kCxxOnly };

// Starts counting on the calling thread; the allocation numbered
// `failing_index` (from 0) fails: null, or std::bad_alloc from a throwing
// operator new. A negative index fails none.
void arm_allocation_failure(long failing_index, Counted counted);
// Stops counting and returns what happened since arming.
AllocationTally disarm_allocation_failure();

// Arms for the duration of a scope.
class FailingAllocation {
 public:
  FailingAllocation(long failing_index, Counted counted) {
    arm_allocation_failure(failing_index, counted);
  }
  ~FailingAllocation() {
    if (!done_) disarm_allocation_failure();
  }
  FailingAllocation(const FailingAllocation &) = delete;
  FailingAllocation &operator=(const FailingAllocation &) = delete;
  AllocationTally finish() {
    done_ = true;
    return disarm_allocation_failure();
  }

 private:
  bool done_ = false;
};

}  // namespace faults

#endif
