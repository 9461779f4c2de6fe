// CGuidTextRow: an identifier's name, its published text and the constant a
// header gives it.
#pragma once

#include <objbase.h>

struct CGuidTextRow {
    const char *name;
    const wchar_t *text;
    const GUID *constant;

    // Whether the text parses, and to the constant.
    bool Matches() const {
        GUID parsed = GUID_NULL;
        return CLSIDFromString(text, &parsed) == S_OK && IsEqualGUID(parsed, *constant);
    }
};
