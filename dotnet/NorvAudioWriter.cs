// NorvAudioWriter.cs: COM declarations of the "KA Audio Writer" filter in
// NorvAudioWriter.ax for .NET programs: its class, the output format GUIDs,
// the metadata options and its own interfaces. The platform's DirectShow
// interfaces (IBaseFilter, IFileSinkFilter, IPersistStream, ...) come from the
// program's DirectShow interop library.
//
// Every method keeps its HRESULT ([PreserveSig]): check it with
// Marshal.ThrowExceptionForHR or compare it with 0. The declarations follow
// include/NorvAudioWriter.h method by method; the order is the binary contract.
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace NorvAudioWriter
{
    // The filter's class: "new KaAudioWriter()" creates it through the
    // registered module.
    [ComImport, Guid("E6228C35-5373-4824-BC22-0D9696E53DFE")]
    public class KaAudioWriter
    {
    }

    // The filter's property page class.
    [ComImport, Guid("182B002F-10D7-407B-8C37-390815C58FA9")]
    public class KaAudioWriterPropertyPage
    {
    }

    // Class identifiers and output formats (IKaAudioWriter.SetOutputFormat).
    public static class KaAudioWriterGuids
    {
        public static readonly Guid CLSID_KaAudioWriter = new Guid("E6228C35-5373-4824-BC22-0D9696E53DFE");
        public static readonly Guid CLSID_KaAudioWriterPropertyPage = new Guid("182B002F-10D7-407B-8C37-390815C58FA9");
        public static readonly Guid LIBID_NorvAudioWriterLib = new Guid("3C13284D-DD7B-47D7-9D1A-D6422ECE8514");

        // RIFF/WAVE, sizes written at each Stop and at the finish (the default).
        public static readonly Guid WRITERFORMAT_WAV = new Guid("FAD40D11-DD16-4DBA-8B86-2E7910EB78F8");
        // MPEG audio as it comes, followed at the finish by the ID3v1 trailer.
        public static readonly Guid WRITERFORMAT_MP3 = new Guid("B2A21E65-AB7C-4A27-9A61-522C83121C19");
        // The sample bytes exactly as they come.
        public static readonly Guid WRITERFORMAT_RAW = new Guid("BCA934C5-8BF8-4240-B412-DD3B2C787E94");
        // Windows Media Audio, encoded by the Windows Media Format runtime.
        public static readonly Guid WRITERFORMAT_WMA = new Guid("1ED75155-991B-416A-B1DE-DAD4A62FF139");
        // The same bytes as WRITERFORMAT_RAW, reported as itself.
        public static readonly Guid WRITERFORMAT_RAW2 = new Guid("05B60ED3-8177-47BC-95C8-40CE835775A9");
        // WAV that becomes RF64 once it passes 4 GiB.
        public static readonly Guid WRITERFORMAT_RF64 = new Guid("DC289012-A00C-47A8-BABF-9C4E4896038E");
        // FLAC (lossless), encoded by the writer itself from integer PCM.
        public static readonly Guid WRITERFORMAT_FLAC = new Guid("9355473A-A14C-4D15-8CFE-1C76480AAB94");
    }

    // Metadata options (IKaAudioWriterMetadata.SetMetadataFlags), result codes
    // and graph events of the filter.
    public static class KaAudioWriterConstants
    {
        public const int KAWRITER_META_ID3V2 = 0x00000001;
        public const int KAWRITER_META_NO_ID3V1 = 0x00000002;
        public const int KAWRITER_META_RIFF_INFO = 0x00000004;
        public const int KAWRITER_META_XING = 0x00000008;
        public const int KAWRITER_META_ID3_CHUNK = 0x00000010;
        public const int KAWRITER_META_BEXT = 0x00000020;
        public const int KAWRITER_META_ALL = 0x0000003F;

        // What an output carries (IKaAudioWriterReport.GetWrittenParts).
        public const int KAWRITER_WROTE_ID3V2 = 0x00000001;
        public const int KAWRITER_WROTE_ID3V1 = 0x00000002;
        public const int KAWRITER_WROTE_RIFF_INFO = 0x00000004;
        public const int KAWRITER_WROTE_XING = 0x00000008;
        public const int KAWRITER_WROTE_ID3_CHUNK = 0x00000010;
        public const int KAWRITER_WROTE_RF64 = 0x00000020;
        public const int KAWRITER_WROTE_BEXT = 0x00000040;
        public const int KAWRITER_WROTE_CUE = 0x00000080;

        // Finalize: the ID3v2 tag written at the open was kept; the file is complete.
        public const int KAWRITER_S_ID3V2_KEPT = 0x00040201;
        // Finalize: a FLAC file's comment block written at the open was kept; the file is complete.
        public const int KAWRITER_S_COMMENTS_KEPT = 0x00040202;
        // FLAC compression level in settings value 4: this base plus the level 0-8 (0: level 5).
        public const int KAWRITER_FLAC_LEVEL_BASE = 0x00000100;

        // IPersistStream.Load: the stream was written by a later version.
        public const int KAWRITER_E_LATER_VERSION = unchecked((int)0x8007051A);
        // IPersistStream.Load: the stream is damaged or is not the filter's.
        public const int KAWRITER_E_BAD_STATE = unchecked((int)0x8007000D);
        // IPersistStream.Load: the stream ends before the state does.
        public const int KAWRITER_E_STATE_TRUNCATED = unchecked((int)0x80070026);
        // SetComment, SetCommentW and Load: the comments would pass the store's bounds.
        public const int KAWRITER_E_COMMENTS_FULL = unchecked((int)0x80070718);

        // Graph events of the file switch: param1 an HRESULT, param2 the cookie.
        public const int EC_KAWRITER_FILE_FINISHED = 0x8101;
        public const int EC_KAWRITER_FILE_OPEN_FAILED = 0x8102;
        // Samples of the same run after Finalize are not written: param1 the first
        // one's length in milliseconds, param2 0; sent once per run.
        public const int EC_KAWRITER_NOT_WRITING = 0x8103;
        // The output's volume fell below the free-space threshold and the file
        // was finished: param1 the free KiB, param2 the finish's result.
        public const int EC_KAWRITER_DISK_LOW = 0x8104;
    }

    // The filter's own control interface: output format, statistics, finish.
    [ComImport, Guid("D5F0AADD-EB7B-4ECE-A6AF-33D75CCDCB7A"),
     InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
    public interface IKaAudioWriter
    {
        // Chooses the output format; E_FAIL while an output is open or for an unknown GUID.
        [PreserveSig] int SetOutputFormat([In] Guid format);
        // The format last set; Guid.Empty after a failed SetOutputFormat.
        [PreserveSig] int GetOutputFormat(out Guid format);
        // wFormatTag of the pin's connection format; E_FAIL when not connected.
        [PreserveSig] int GetInputFormatTag(out int formatTag);
        // Sample bytes written since the output was opened (the file size for WMA).
        [PreserveSig] int GetBytesWritten(out long bytes);
        // Finishes the output: header patched or trailer appended, file closed.
        // (Named as in the native interface; it is not the object finaliser.)
        [PreserveSig] int Finalize();
    }

    // The raw trailer of MP3 output: 125 or 128 bytes, normally an ID3v1 tag.
    [ComImport, Guid("4859B9E1-F9C7-416B-8CB8-1876E7F63671"),
     InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
    public interface IKaMp3Tags
    {
        [PreserveSig] int SetTag125([In, MarshalAs(UnmanagedType.LPArray, SizeConst = 125)] byte[] tag);
        [PreserveSig] int SetTag128([In, MarshalAs(UnmanagedType.LPArray, SizeConst = 128)] byte[] tag);
        [PreserveSig] int GetTag125([Out, MarshalAs(UnmanagedType.LPArray, SizeConst = 125)] byte[] tag);
        [PreserveSig] int GetTag128([Out, MarshalAs(UnmanagedType.LPArray, SizeConst = 128)] byte[] tag);
    }

    // Text comments as ordered key/value pairs of narrow (ANSI code page) strings.
    [ComImport, Guid("6B82303A-B0C7-447E-820C-C82A7E34CE9E"),
     InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
    public interface IDSFCommonAudioComments
    {
        [PreserveSig] int SetComment([MarshalAs(UnmanagedType.LPStr)] string key,
                                     [MarshalAs(UnmanagedType.LPStr)] string value);
        // value gets at most capacity - 1 bytes and a zero; pass value.Capacity.
        [PreserveSig] int GetComment([MarshalAs(UnmanagedType.LPStr)] string key,
                                     [Out, MarshalAs(UnmanagedType.LPStr)] StringBuilder value,
                                     int capacity);
        [PreserveSig] int Reserved1(int dw1, int dw2);
        [PreserveSig] int Reserved2(int dw1, int dw2, int dw3);
        [PreserveSig] int ClearComments();
        [PreserveSig] int GetCommentCount(out int count);
        [PreserveSig] int GetCommentAt(int index,
                                       [Out, MarshalAs(UnmanagedType.LPStr)] StringBuilder key, int keyCapacity,
                                       [Out, MarshalAs(UnmanagedType.LPStr)] StringBuilder value, int valueCapacity);
    }

    // Encoder settings: ten 32-bit values, stored together by SetAllSettings,
    // in the order sample rate, channels, bits per sample, value 4, value 5,
    // bit rate, value 7, VBR mode, value 9, value 10. The single setters
    // answer E_NOTIMPL; use SetAllSettings with every value.
    [ComImport, Guid("C0E64BD3-F644-40E6-9239-1200237C762F"),
     InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
    public interface IDSFCommonAudioSettings
    {
        [PreserveSig] int GetAllSettings(out int sampleRate, out int channels, out int bitsPerSample,
                                         out int value4, out int value5, out int bitRate, out int value7,
                                         out int vbrMode, out int value9, out int value10);
        [PreserveSig] int SetAllSettings([In] ref int sampleRate, [In] ref int channels,
                                         [In] ref int bitsPerSample, [In] ref int value4,
                                         [In] ref int value5, [In] ref int bitRate, [In] ref int value7,
                                         [In] ref int vbrMode, [In] ref int value9, [In] ref int value10);
        [PreserveSig] int ValidateSettings();
        [PreserveSig] int GetSampleRate(out int value);
        [PreserveSig] int SetSampleRate(int value);
        [PreserveSig] int GetChannels(out int value);
        [PreserveSig] int SetChannels(int value);
        [PreserveSig] int GetBitsPerSample(out int value);
        [PreserveSig] int SetBitsPerSample(int value);
        [PreserveSig] int GetValue4(out int value);
        [PreserveSig] int SetValue4(int value);
        [PreserveSig] int GetValue5(out int value);
        [PreserveSig] int SetValue5(int value);
        [PreserveSig] int GetBitRate(out int value);
        [PreserveSig] int SetBitRate(int value);
        [PreserveSig] int GetValue7(out int value);
        [PreserveSig] int SetValue7(int value);
        [PreserveSig] int GetValue10(out int value);
        [PreserveSig] int SetValue10(int value);
    }

    // Unicode comments and the metadata options of the file formats.
    [ComImport, Guid("590BFB6E-376B-416F-AB33-85A94BF7F4D2"),
     InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
    public interface IKaAudioWriterMetadata
    {
        [PreserveSig] int SetCommentW([MarshalAs(UnmanagedType.LPWStr)] string key,
                                      [MarshalAs(UnmanagedType.LPWStr)] string value);
        // value gets at most capacity - 1 characters and a zero; pass value.Capacity.
        [PreserveSig] int GetCommentW([MarshalAs(UnmanagedType.LPWStr)] string key,
                                      [Out, MarshalAs(UnmanagedType.LPWStr)] StringBuilder value,
                                      int capacity);
        // KAWRITER_META_* options; they apply from the next output opened.
        [PreserveSig] int SetMetadataFlags(int flags);
        [PreserveSig] int GetMetadataFlags(out int flags);
        // Three-letter ISO 639-2 language of the ID3v2 comment frame.
        [PreserveSig] int SetCommentLanguage([MarshalAs(UnmanagedType.LPStr)] string language);
        // Pass a StringBuilder of capacity 4 (three letters and a zero).
        [PreserveSig] int GetCommentLanguage([Out, MarshalAs(UnmanagedType.LPStr)] StringBuilder language);
    }

    // Switching to the next file while the graph runs, with no sample lost or
    // doubled: the next sample that carries data finishes the current file and
    // opens the named one with the same format and comments.
    [ComImport, Guid("53F9E9E5-E0E9-419E-85CA-ED3289C7D2FD"),
     InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
    public interface IKaAudioWriterFileSwitch
    {
        // cookie (never 0) comes back in the EC_KAWRITER_FILE_* graph events; a
        // second call before a sample took the first replaces it.
        [PreserveSig] int SwitchToFile([MarshalAs(UnmanagedType.LPWStr)] string fileName, out int cookie);
    }

    // What the writer put into the output being written, or into the last one
    // it finished; reset when the next output opens.
    [ComImport, Guid("4FF0516D-4FD5-41B9-B499-06AD3B4CB4F3"),
     InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
    public interface IKaAudioWriterReport
    {
        // KAWRITER_WROTE_* of the output.
        [PreserveSig] int GetWrittenParts(out int parts);
        // The comments in the output's LIST/INFO chunk, one bit each: 1 title,
        // 2 artist, 4 album, 8 year, 16 comment, 32 track, 64 genre.
        [PreserveSig] int GetInfoFields(out int fields);
    }

    // Markers (cue points written at each file's finish), the bext time
    // reference and the free-space guard.
    [ComImport, Guid("047AF795-2266-4CFB-BA7A-52FB0EF6DBA4"),
     InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
    public interface IKaAudioWriterMarkers
    {
        // A marker at the current write position; frame: its frame in the file.
        [PreserveSig] int AddMarker([MarshalAs(UnmanagedType.LPWStr)] string label, out ulong frame);
        // A marker at a stream time of the current run (100 ns units).
        [PreserveSig] int AddMarkerAt(long streamTime, [MarshalAs(UnmanagedType.LPWStr)] string label);
        // The free bytes below which the file is finished (0: off).
        [PreserveSig] int SetMinFreeSpace(ulong minFree);
        [PreserveSig] int GetMinFreeSpace(out ulong minFree);
        // The bext origin of the next output: a local date and samples since its midnight.
        [PreserveSig] int SetTimeReference(short year, short month, short day, ulong samplesSinceMidnight);
    }

    // Write-behind: samples are copied into a bounded queue and written by a
    // thread of the output's own. Off in a new filter; the settings take effect
    // from the next output opened. boundMs 0: off; overflow 0 block, 1 drop.
    [ComImport, Guid("C02D49E0-E3C1-4388-A9DF-5E89E06E0436"),
     InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
    public interface IKaAudioWriterWriteBehind
    {
        [PreserveSig] int SetWriteBehind(int boundMs, int boundBytes, int overflow, int flushSeconds);
        [PreserveSig] int GetWriteBehind(out int boundMs, out int boundBytes, out int overflow,
                                         out int flushSeconds);
        // Bytes queued, the most queued (bytes, ms), samples dropped and their ms.
        [PreserveSig] int GetWriteBehindStats(out long queued, out long highWater,
                                              out int highWaterMs, out int drops,
                                              out long droppedMs);
    }

    // Multi-start control; both operations answer S_FALSE.
    [ComImport, Guid("7A6F1773-F5F0-4A4A-8053-48C56CA1D24E"),
     InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
    public interface IDSFCommonMultiStartContriol
    {
        [PreserveSig] int MultiStartOp1(int value);
        [PreserveSig] int MultiStartOp2(int value);
    }
}
