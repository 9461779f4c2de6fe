// The control API of the scripted Windows Media runtime (wmvcore.dll built
// from this folder), as a test program reaches it through GetProcAddress.
#pragma once

#include <windows.h>

// Every call of the runtime is recorded as one line of the log:
//   "<Object>.<Method> key=value ..." (" -> FAILED 0x........" when scripted to fail).
// The codec table starts as the default script: one codec with three PCM
// 44100 Hz / 2 ch / 16-bit formats at 64000, 96000 and 128000 bit/s.
extern "C" {
// Restores the default script, clears the log and every failure rule.
typedef void(__cdecl *PFN_ScriptReset)();
// Empties the codec table (no codec at all).
typedef void(__cdecl *PFN_ScriptClearCodecs)();
// Appends a codec; answers its index.
typedef int(__cdecl *PFN_ScriptAddCodec)();
// Appends a format to a codec; withFormatBlock FALSE gives a media type with
// no format block. Answers the format index, or -1 for an unknown codec.
typedef int(__cdecl *PFN_ScriptAddFormat)(int codec, WORD channels, DWORD samplesPerSec,
                                          WORD bitsPerSample, DWORD bitRate, BOOL withFormatBlock);
// Makes the nth call (1-based; 0 = every call) of the named method answer hr.
// Names are as in the log ("Writer.WriteSample"); interface queries are
// "<Object>.QI.<Interface>" (e.g. "FileSink.QI.IWMWriterFileSink2").
typedef void(__cdecl *PFN_ScriptFailCall)(const char *name, HRESULT hr, int nth);
// Overrides the writer's inputs after a profile is set: count inputs, the one
// at audioIndex (or none, -1) of audio type. count -1 restores the default
// (one input per profile stream).
typedef void(__cdecl *PFN_ScriptSetWriterInputs)(int count, int audioIndex);
// Copies the log ("\n" after each line) into buffer; answers the size needed
// including the terminating zero.
typedef int(__cdecl *PFN_ScriptGetLog)(char *buffer, int cbBuffer);
// Objects of the runtime alive now (writers, sinks, profiles, streams, buffers...).
typedef int(__cdecl *PFN_ScriptGetLiveObjects)();
}

// Bytes the file sink writes in front of the samples at BeginWriting.
const DWORD kScriptHeaderBytes = 64;
