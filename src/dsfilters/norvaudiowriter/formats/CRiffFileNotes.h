// CRiffFileNotes: what the output session tells the RIFF chunk writers about
// the file being written: where it starts in time, and its markers.
#pragma once

#include "dsfilters/norvaudiowriter/meta/CBextChunkBuilder.h"
#include "dsfilters/norvaudiowriter/meta/CCueChunkBuilder.h"

#include <vector>

// The session owns one and fills it on the streaming side, under its stream
// lock: the origin before an output begins (the first sample's), the markers
// before it finishes. The writers read it in BeginOutput and AfterData, on
// the same side, so it needs no lock of its own.
struct CRiffFileNotes {
    // bOrigin false: the writer takes the wall clock at the begin.
    bool bOrigin = false;
    CBextChunkBuilder::Origin origin;
    // The markers of this file, in sample frames from its first frame.
    std::vector<CCueChunkBuilder::Marker> markers;
};
