// CImportPatch: the walk over the import descriptors of a mapped module.
#include "CImportPatch.h"

#include <cstring>

// Follows a mapped module's headers to its import descriptors, looks for the function by name and
// swaps the address in its slot. Only the first match is replaced. m_ppSlot is set after a
// successful Store, so every early return leaves Ok() false and the destructor with nothing to
// undo.
CImportPatch::CImportPatch(HMODULE hModule, const char *pszFunction, void *pReplacement) {
    BYTE *pBase = reinterpret_cast<BYTE *>(hModule);
    if (!pBase)
        return;
    const IMAGE_DOS_HEADER *pDos = reinterpret_cast<const IMAGE_DOS_HEADER *>(pBase);
    if (pDos->e_magic != IMAGE_DOS_SIGNATURE)
        return;
    const IMAGE_NT_HEADERS *pNt =
        reinterpret_cast<const IMAGE_NT_HEADERS *>(pBase + pDos->e_lfanew);
    if (pNt->Signature != IMAGE_NT_SIGNATURE)
        return;
    const IMAGE_DATA_DIRECTORY &dir =
        pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0)
        return;
    for (const IMAGE_IMPORT_DESCRIPTOR *pDesc =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(pBase + dir.VirtualAddress);
         pDesc->Name != 0; ++pDesc) {
        // The name table lies beside the address table; without it the
        // names are only in the address table, before binding.
        const DWORD names =
            pDesc->OriginalFirstThunk ? pDesc->OriginalFirstThunk : pDesc->FirstThunk;
        const IMAGE_THUNK_DATA *pName = reinterpret_cast<const IMAGE_THUNK_DATA *>(pBase + names);
        IMAGE_THUNK_DATA *pSlot = reinterpret_cast<IMAGE_THUNK_DATA *>(pBase + pDesc->FirstThunk);
        // The two tables run in parallel, so a match on the third name means the third slot. The
        // names end with a zero entry.
        for (; pName->u1.AddressOfData != 0; ++pName, ++pSlot) {
            // An import by ordinal has no name to compare; its value is not an offset to follow.
            if (IMAGE_SNAP_BY_ORDINAL(pName->u1.Ordinal))
                continue;
            const IMAGE_IMPORT_BY_NAME *pByName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(pBase + pName->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char *>(pByName->Name), pszFunction) != 0)
                continue;
            void **ppSlot = reinterpret_cast<void **>(&pSlot->u1.Function);
            void *pOriginal = *ppSlot;
            if (!Store(ppSlot, pReplacement))
                return;
            m_ppSlot = ppSlot;
            m_pOriginal = pOriginal;
            return;
        }
    }
}

CImportPatch::~CImportPatch() {
    // This writes into the module's own memory, so the module must still be loaded here.
    if (m_ppSlot)
        Store(m_ppSlot, m_pOriginal);
}

bool CImportPatch::Store(void **ppSlot, void *pValue) {
    DWORD oldProtect = 0;
    // The page holding the slot may be read-only, so it is opened for the write and its old
    // protection is put back afterwards.
    if (!VirtualProtect(ppSlot, sizeof(*ppSlot), PAGE_READWRITE, &oldProtect))
        return false;
    // The pointer is swapped in one step, so a thread calling through the slot meanwhile gets
    // either the old or the new function.
    InterlockedExchangePointer(ppSlot, pValue);
    DWORD ignored = 0;
    VirtualProtect(ppSlot, sizeof(*ppSlot), oldProtect, &ignored);
    return true;
}
