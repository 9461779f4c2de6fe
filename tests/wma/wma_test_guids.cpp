// Defines the public header's GUIDs for the test programs of this folder.
#include <initguid.h>

#include "NorvAudioWriter.h"
