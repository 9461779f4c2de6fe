// CKaWriterStateBag: the writer's persistent settings as named properties of
// a property bag (IPersistPropertyBag), for hosts that keep graphs as text.
#pragma once

#include <windows.h>

#include <ocidl.h>

#include "dsfilters/norvaudiowriter/CKaWriterState.h"

// The same values as the stream layout of CKaWriterState, one property each:
// "Version" (VT_I4), "FileName" and "OutputFormat" (VT_BSTR, the format as
// GUID text), "FileMode", the ten settings by name (VT_I4), "CommentCount"
// (VT_I4) with "CommentKeyN" and "CommentValueN" (VT_BSTR, the narrow texts
// in the ANSI code page), and "MetadataFlags" (VT_I4) and "CommentLanguage"
// when the filter has metadata options, and the write-behind settings
// "WriteBehindMs", "WriteBehindBytes", "WriteBehindOverflow" and
// "WriteBehindFlushSeconds" (VT_I4; a bag without them loads with
// write-behind off). A reader takes any type that
// converts (a text bag hands every value over as a string).
class CKaWriterStateBag {
public:
    // Comment entries above this count are refused before any is read.
    static constexpr LONG kMaxComments = 4096;

    // Answered by Read for a bag that holds none of the writer's properties.
    static constexpr HRESULT kNoWriterState = S_FALSE;

    static HRESULT Write(const CKaWriterState &state, IPropertyBag *pBag);
    // Fills *pState only when the bag holds a whole state (S_OK); answers
    // kNoWriterState for a bag with none of the names, otherwise the same
    // codes as CKaWriterState::Read (later version, damaged).
    static HRESULT Read(IPropertyBag *pBag, IErrorLog *pLog, CKaWriterState *pState);
};
