// CAllocationCounter: import-table redirection with one wrapper per function.
#include "CAllocationCounter.h"

#include <objbase.h>

#include <cstdlib>
#include <cstring>

// Counts allocations by swapping addresses in a loaded module's import table. Hook walks the
// import descriptors, compares each imported name with g_Redirects, saves the address found in the
// slot and puts the matching wrapper there. From then on a call through that slot enters the
// wrapper, which adds one to the shared s_cAllocations and passes its arguments on through the
// saved pointer. A wrapper can run only after Hook has filled its pointer.
volatile LONG CAllocationCounter::s_cAllocations = 0;

namespace {
// The originals, resolved from the module's import table before patching.
void *(__cdecl *g_pfnMalloc)(size_t);
void *(__cdecl *g_pfnCalloc)(size_t, size_t);
void *(__cdecl *g_pfnRealloc)(void *, size_t);
void *(__cdecl *g_pfnAlignedMalloc)(size_t, size_t);
void *(__cdecl *g_pfnAlignedRealloc)(void *, size_t, size_t);
LPVOID(WINAPI *g_pfnHeapAlloc)(HANDLE, DWORD, SIZE_T);
LPVOID(WINAPI *g_pfnHeapReAlloc)(HANDLE, DWORD, LPVOID, SIZE_T);
HLOCAL(WINAPI *g_pfnLocalAlloc)(UINT, SIZE_T);
HGLOBAL(WINAPI *g_pfnGlobalAlloc)(UINT, SIZE_T);
LPVOID(WINAPI *g_pfnVirtualAlloc)(LPVOID, SIZE_T, DWORD, DWORD);
LPVOID(WINAPI *g_pfnCoTaskMemAlloc)(SIZE_T);
LPVOID(WINAPI *g_pfnCoTaskMemRealloc)(LPVOID, SIZE_T);

// Runs before the real call, so a request that then fails is counted too.
void Counted() {
    InterlockedIncrement(&CAllocationCounter::s_cAllocations);
}

void *__cdecl CountMalloc(size_t cb) {
    Counted();
    return g_pfnMalloc(cb);
}
void *__cdecl CountCalloc(size_t n, size_t cb) {
    Counted();
    return g_pfnCalloc(n, cb);
}
// A resize counts as one allocation whether or not the block moves. Frees have no wrapper.
void *__cdecl CountRealloc(void *p, size_t cb) {
    Counted();
    return g_pfnRealloc(p, cb);
}
void *__cdecl CountAlignedMalloc(size_t cb, size_t a) {
    Counted();
    return g_pfnAlignedMalloc(cb, a);
}
void *__cdecl CountAlignedRealloc(void *p, size_t cb, size_t a) {
    Counted();
    return g_pfnAlignedRealloc(p, cb, a);
}
// WINAPI here and __cdecl above match the functions being replaced. On 32-bit x86 the two differ
// in who pops the arguments, so a mismatch would corrupt the stack.
LPVOID WINAPI CountHeapAlloc(HANDLE h, DWORD f, SIZE_T cb) {
    Counted();
    return g_pfnHeapAlloc(h, f, cb);
}
LPVOID WINAPI CountHeapReAlloc(HANDLE h, DWORD f, LPVOID p, SIZE_T cb) {
    Counted();
    return g_pfnHeapReAlloc(h, f, p, cb);
}
HLOCAL WINAPI CountLocalAlloc(UINT f, SIZE_T cb) {
    Counted();
    return g_pfnLocalAlloc(f, cb);
}
HGLOBAL WINAPI CountGlobalAlloc(UINT f, SIZE_T cb) {
    Counted();
    return g_pfnGlobalAlloc(f, cb);
}
LPVOID WINAPI CountVirtualAlloc(LPVOID p, SIZE_T cb, DWORD t, DWORD pr) {
    Counted();
    return g_pfnVirtualAlloc(p, cb, t, pr);
}
LPVOID WINAPI CountCoTaskMemAlloc(SIZE_T cb) {
    Counted();
    return g_pfnCoTaskMemAlloc(cb);
}
LPVOID WINAPI CountCoTaskMemRealloc(LPVOID p, SIZE_T cb) {
    Counted();
    return g_pfnCoTaskMemRealloc(p, cb);
}

struct Redirect {
    const char *pszName;
    void **ppOriginal;
    void *pWrapper;
};

// The casts let functions of different signatures share one table, so the compiler no longer
// checks that an original and its wrapper agree. Match them by hand when adding a row.
#define NORV_REDIRECT(name, original, wrapper)                                                     \
    { name, reinterpret_cast<void **>(&original), reinterpret_cast<void *>(&wrapper) }
const Redirect g_Redirects[] = {
    NORV_REDIRECT("malloc", g_pfnMalloc, CountMalloc),
    NORV_REDIRECT("calloc", g_pfnCalloc, CountCalloc),
    NORV_REDIRECT("realloc", g_pfnRealloc, CountRealloc),
    NORV_REDIRECT("_aligned_malloc", g_pfnAlignedMalloc, CountAlignedMalloc),
    NORV_REDIRECT("_aligned_realloc", g_pfnAlignedRealloc, CountAlignedRealloc),
    NORV_REDIRECT("HeapAlloc", g_pfnHeapAlloc, CountHeapAlloc),
    NORV_REDIRECT("HeapReAlloc", g_pfnHeapReAlloc, CountHeapReAlloc),
    NORV_REDIRECT("LocalAlloc", g_pfnLocalAlloc, CountLocalAlloc),
    NORV_REDIRECT("GlobalAlloc", g_pfnGlobalAlloc, CountGlobalAlloc),
    NORV_REDIRECT("VirtualAlloc", g_pfnVirtualAlloc, CountVirtualAlloc),
    NORV_REDIRECT("CoTaskMemAlloc", g_pfnCoTaskMemAlloc, CountCoTaskMemAlloc),
    NORV_REDIRECT("CoTaskMemRealloc", g_pfnCoTaskMemRealloc, CountCoTaskMemRealloc),
};
#undef NORV_REDIRECT
} // namespace

// Reads the image as the loader mapped it, so each table is found at the module base plus a
// relative address.
int CAllocationCounter::Hook(HMODULE hModule) {
    if (hModule == nullptr)
        return 0;
    BYTE *pBase = reinterpret_cast<BYTE *>(hModule);
    const IMAGE_DOS_HEADER *pDos = reinterpret_cast<const IMAGE_DOS_HEADER *>(pBase);
    const IMAGE_NT_HEADERS *pNt =
        reinterpret_cast<const IMAGE_NT_HEADERS *>(pBase + pDos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir =
        pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0)
        return 0;
    int cPatched = 0;
    for (const IMAGE_IMPORT_DESCRIPTOR *pImport =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(pBase + dir.VirtualAddress);
         pImport->Name != 0; ++pImport) {
        // Without this table the names are gone, because the loader has overwritten the other one
        // with addresses.
        if (pImport->OriginalFirstThunk == 0)
            continue;
        const IMAGE_THUNK_DATA *pNames =
            reinterpret_cast<const IMAGE_THUNK_DATA *>(pBase + pImport->OriginalFirstThunk);
        // Runs parallel to pNames: entry i there names the function whose address is in slot i
        // here.
        IMAGE_THUNK_DATA *pSlots =
            reinterpret_cast<IMAGE_THUNK_DATA *>(pBase + pImport->FirstThunk);
        for (; pNames->u1.AddressOfData != 0; ++pNames, ++pSlots) {
            // An import by ordinal carries no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(pNames->u1.Ordinal))
                continue;
            const IMAGE_IMPORT_BY_NAME *pByName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(pBase + pNames->u1.AddressOfData);
            const char *pszName = reinterpret_cast<const char *>(pByName->Name);
            for (const Redirect &r : g_Redirects) {
                if (std::strcmp(pszName, r.pszName) != 0)
                    continue;
                DWORD oldProtect = 0;
                // Import slots may sit in read-only memory. If the page cannot be opened for
                // writing, the slot keeps its original and is not counted.
                if (!VirtualProtect(&pSlots->u1.Function, sizeof(pSlots->u1.Function),
                                    PAGE_READWRITE, &oldProtect))
                    break;
                // Saved before the wrapper goes in, since another thread may call through the slot
                // at once. A pointer already set is kept: on a second Hook the slot holds the
                // wrapper, which would then call itself.
                if (*r.ppOriginal == nullptr)
                    *r.ppOriginal = reinterpret_cast<void *>(pSlots->u1.Function);
                pSlots->u1.Function = reinterpret_cast<ULONG_PTR>(r.pWrapper);
                VirtualProtect(&pSlots->u1.Function, sizeof(pSlots->u1.Function), oldProtect,
                               &oldProtect);
                ++cPatched;
                break;
            }
        }
    }
    return cPatched;
}
