// Defines the GUIDs of the public header for the recorder program.
#include <windows.h>

#include <initguid.h>

#include "NorvAudioWriter.h"
