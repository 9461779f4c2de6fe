// Replaces the program's global operator new so that tests can make one
// chosen allocation fail.
#include "FailingAllocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Allocations left before the failing one; negative when no failure is armed.
std::atomic<int> g_allocationsLeft{-1};
std::atomic<bool> g_failed{false};
// Set by PauseNextAllocationOnThisThread; cleared by the allocation it pauses.
thread_local HANDLE t_hPauseEntered = NULL;
thread_local HANDLE t_hPauseRelease = NULL;
} // namespace

void PauseNextAllocationOnThisThread(HANDLE hEntered, HANDLE hRelease) {
    t_hPauseEntered = hEntered;
    t_hPauseRelease = hRelease;
}

void FailAllocationAfter(int allowed) {
    g_failed = false;
    g_allocationsLeft = allowed;
}

bool DisarmAllocationFailure() {
    g_allocationsLeft = -1;
    return g_failed;
}

void *operator new(std::size_t size) {
    if (t_hPauseEntered != NULL) {
        const HANDLE hEntered = t_hPauseEntered;
        t_hPauseEntered = NULL;
        SetEvent(hEntered);
        WaitForSingleObject(t_hPauseRelease, 10000);
    }
    int left = g_allocationsLeft.load();
    while (left >= 0) {
        if (g_allocationsLeft.compare_exchange_weak(left, left - 1)) {
            if (left == 0) {
                g_failed = true;
                throw std::bad_alloc();
            }
            break;
        }
    }
    void *p = std::malloc(size ? size : 1);
    if (p == NULL) {
        throw std::bad_alloc();
    }
    return p;
}

void *operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void *p) noexcept {
    std::free(p);
}
void operator delete[](void *p) noexcept {
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept {
    std::free(p);
}
