// AM_MEDIA_TYPE helpers: format blocks are CoTaskMemAlloc'ed and owned by the record.
#pragma once

#include <windows.h>
#include <strmif.h>

// Frees the format block and the pUnk reference; the record itself stays.
void FreeMediaType(AM_MEDIA_TYPE &mt);
// FreeMediaType, then CoTaskMemFree of the record (as enumerators hand them out).
void DeleteMediaType(AM_MEDIA_TYPE *pmt);
// Deep copy; E_OUTOFMEMORY when the format block cannot be allocated (dst is
// then zeroed, with no format block).
HRESULT CopyMediaType(AM_MEDIA_TYPE *pDest, const AM_MEDIA_TYPE *pSource);
// A CoTaskMemAlloc'ed deep copy, or NULL.
AM_MEDIA_TYPE *CreateMediaType(const AM_MEDIA_TYPE *pSource);
// Zeroes a record (GUID_NULL types, no format block); does not free anything.
void InitMediaType(AM_MEDIA_TYPE *pmt);
