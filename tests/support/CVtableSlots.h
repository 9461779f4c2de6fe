// CVtableSlots: where a C++ interface declaration puts its methods.
#pragma once

#include <cstdint>
#include <cstring>

// Slots as GCC's member function pointers hold them (Itanium ABI: a virtual
// function's pointer is 1 + its slot's byte offset in the vtable).
class CVtableSlots {
public:
    // The vtable slot of a virtual member function; -1 when it is not virtual.
    template <class F> static int Of(F pmf) {
        static_assert(sizeof(F) == 2 * sizeof(void *), "GCC member function pointer");
        uintptr_t raw[2];
        std::memcpy(raw, &pmf, sizeof(raw));
        if ((raw[0] & 1) == 0)
            return -1;
        return static_cast<int>((raw[0] - 1) / sizeof(void *));
    }

    // The number of methods the declaration gives interface I, IUnknown's
    // three included: the slot after its last one.
    template <class I> static int MethodCount() { return Of(&Sentinel<I>::AfterTheLastMethod); }

private:
    template <class I> struct Sentinel : I { virtual void AfterTheLastMethod(); };
};
