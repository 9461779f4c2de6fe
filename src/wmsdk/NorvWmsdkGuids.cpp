// Defines the Windows Media Format and MLang GUIDs that no import library of
// the toolchain provides: those of wmsdkidl.h and those of NorvWmsdk.h.
#include <initguid.h>

#include "wmsdk/NorvWmsdk.h"
