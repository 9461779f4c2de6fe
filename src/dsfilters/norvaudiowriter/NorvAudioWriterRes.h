// Resource identifiers of NorvAudioWriter.ax: the property page's dialog and
// its controls. Shared by NorvAudioWriter.rc and the page's code.
#pragma once

#define IDD_KAWRITER_PAGE 100

#define IDC_KAWRITER_FORMAT 1001
#define IDC_KAWRITER_FILENAME 1002
#define IDC_KAWRITER_BROWSE 1003
#define IDC_KAWRITER_TITLE 1010
#define IDC_KAWRITER_ARTIST 1011
#define IDC_KAWRITER_ALBUM 1012
#define IDC_KAWRITER_YEAR 1013
#define IDC_KAWRITER_COMMENT 1014
#define IDC_KAWRITER_TRACK 1015
#define IDC_KAWRITER_GENRE 1016
#define IDC_KAWRITER_BITRATE 1020
#define IDC_KAWRITER_VBRMODE 1021
#define IDC_KAWRITER_STATUS 1030
