// Defines the GUIDs of the public header. Compiled into each test program
// (never into the support library), so each final binary defines them once.
#include <windows.h>

#include <initguid.h>

#include "NorvAudioWriter.h"
