// norvrecord: records a media file through the KA Audio Writer filter.
#include <windows.h>
#include <objbase.h>

#include "CConsoleText.h"
#include "CDeviceRecordingSource.h"
#include "CExitCode.h"
#include "CFileRecordingSource.h"
#include "CFlacRepair.h"
#include "CRecorderOptions.h"
#include "CRecordingRun.h"
#include "CRuntimeFailureGuard.h"
#include "CWavRepair.h"

// A wide entry point: the arguments arrive as UTF-16, so a title or any
// other comment may hold text of any script whatever the ANSI code page.
int wmain(int argc, wchar_t **argv) {
    CRuntimeFailureGuard::Install();
    // No dialog boxes for missing media or failed loads: this is a console tool.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);

    CRecorderOptions options;
    bool bParsed = options.Parse(argc, argv);
    if (bParsed && options.HelpRequested()) {
        CConsoleText::Out(CRecorderOptions::Usage());
        return CExitCode::Ok;
    }
    if (!bParsed) {
        CConsoleText::Err(L"norvrecord: " + options.Error() + L"\n" + L"try 'norvrecord --help'\n");
        return CExitCode::Usage;
    }

    if (options.RepairRequested()) {
        std::wstring report;
        bool bRefused;
        if (CFlacRepair::Claims(options.RepairPath())) {
            CFlacRepair repair;
            bRefused = repair.Run(options.RepairPath(), options.DryRun(), options.TruncateTorn(),
                                  &report) == CFlacRepair::Refused;
        } else {
            CWavRepair repair;
            bRefused =
                repair.Run(options.RepairPath(), options.DryRun(), &report) == CWavRepair::Refused;
        }
        if (bRefused) {
            CConsoleText::Err(L"norvrecord: " + report);
            return CExitCode::Failed;
        }
        CConsoleText::Out(report);
        return CExitCode::Ok;
    }

    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hr)) {
        CConsoleText::Err(L"norvrecord: cannot start COM\n");
        return CExitCode::Failed;
    }
    int exitCode;
    if (options.Live().ListDevices() && !options.Live().DeviceGiven()) {
        exitCode = CDeviceRecordingSource::ListDevices();
    } else if (options.Live().Active()) {
        CDeviceRecordingSource source(options);
        exitCode = CRecordingRun(options, source).Run();
    } else {
        CFileRecordingSource source(options);
        exitCode = CRecordingRun(options, source).Run();
    }
    CoUninitialize();
    return exitCode;
}
