// RecordFile.cs: records an audio file through the KA Audio Writer filter into WAV, RF64, MP3
// or FLAC, with a title and a comment, and reports the bytes written (the C# twin of
// examples/record-file). Build it with the filter's declarations:
//   csc RecordFile.cs ..\..\dotnet\NorvAudioWriter.cs      (or: mcs, or add both to a project)
// Usage: RecordFile INPUT OUTPUT [wav|rf64|mp3|flac]
// The process must be as wide as the .ax it loads: x64 for x64\, x86 for x86\.
using System;
using System.IO;
using System.Runtime.InteropServices;
using NorvAudioWriter;

namespace NorvAudioWriter.Examples
{
    // The few DirectShow and COM interfaces the program calls, declared here so it needs no
    // interop library. A COM interface is a table of methods, so each declaration lists the
    // methods in their native order up to the last one used; the rest may be left out.
    [ComImport, Guid("00000001-0000-0000-C000-000000000046"),
     InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
    interface IClassFactory
    {
        [PreserveSig] int CreateInstance([MarshalAs(UnmanagedType.IUnknown)] object outer,
                                         [In] ref Guid iid,
                                         [MarshalAs(UnmanagedType.IUnknown)] out object created);
    }

    [ComImport, Guid("56a86891-0ad4-11ce-b03a-0020af0ba770"),
     InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
    interface IPin
    {
        [PreserveSig] int Connect(IPin receiver, IntPtr mediaType);
        [PreserveSig] int ReceiveConnection(IPin connector, IntPtr mediaType);
        [PreserveSig] int Disconnect();
        [PreserveSig] int ConnectedTo(out IPin other);
        [PreserveSig] int ConnectionMediaType(IntPtr mediaType);
        [PreserveSig] int QueryPinInfo(IntPtr info);
        [PreserveSig] int QueryDirection(out int direction); // 0 input, 1 output
    }

    [ComImport, Guid("56a86892-0ad4-11ce-b03a-0020af0ba770"),
     InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
    interface IEnumPins
    {
        [PreserveSig] int Next(int count, [Out, MarshalAs(UnmanagedType.LPArray, SizeParamIndex = 0)] IPin[] pins,
                               IntPtr fetched);
    }

    // IBaseFilter: IPersist, then IMediaFilter, then its own methods.
    [ComImport, Guid("56a86895-0ad4-11ce-b03a-0020af0ba770"),
     InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
    interface IBaseFilter
    {
        [PreserveSig] int GetClassID(out Guid clsid);
        [PreserveSig] int Stop();
        [PreserveSig] int Pause();
        [PreserveSig] int Run(long start);
        [PreserveSig] int GetState(int timeoutMs, out int state);
        [PreserveSig] int SetSyncSource(IntPtr clock);
        [PreserveSig] int GetSyncSource(out IntPtr clock);
        [PreserveSig] int EnumPins(out IEnumPins pins);
    }

    // The graph's IMediaFilter: SetSyncSource(null) lets it run as fast as the file is read.
    [ComImport, Guid("56a86899-0ad4-11ce-b03a-0020af0ba770"),
     InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
    interface IMediaFilter
    {
        [PreserveSig] int GetClassID(out Guid clsid);
        [PreserveSig] int Stop();
        [PreserveSig] int Pause();
        [PreserveSig] int Run(long start);
        [PreserveSig] int GetState(int timeoutMs, out int state);
        [PreserveSig] int SetSyncSource(IntPtr clock);
    }

    // IGraphBuilder: IFilterGraph, then its own methods.
    [ComImport, Guid("56a868a9-0ad4-11ce-b03a-0020af0ba770"),
     InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
    interface IGraphBuilder
    {
        [PreserveSig] int AddFilter(IBaseFilter filter, [MarshalAs(UnmanagedType.LPWStr)] string name);
        [PreserveSig] int RemoveFilter(IBaseFilter filter);
        [PreserveSig] int EnumFilters(out IntPtr filters);
        [PreserveSig] int FindFilterByName([MarshalAs(UnmanagedType.LPWStr)] string name, out IBaseFilter filter);
        [PreserveSig] int ConnectDirect(IPin output, IPin input, IntPtr mediaType);
        [PreserveSig] int Reconnect(IPin pin);
        [PreserveSig] int Disconnect(IPin pin);
        [PreserveSig] int SetDefaultSyncSource();
        [PreserveSig] int Connect(IPin output, IPin input);
        [PreserveSig] int Render(IPin output);
        [PreserveSig] int RenderFile([MarshalAs(UnmanagedType.LPWStr)] string file,
                                     [MarshalAs(UnmanagedType.LPWStr)] string playList);
        [PreserveSig] int AddSourceFilter([MarshalAs(UnmanagedType.LPWStr)] string file,
                                          [MarshalAs(UnmanagedType.LPWStr)] string name,
                                          out IBaseFilter source);
    }

    [ComImport, Guid("a2104830-7c70-11cf-8bce-00aa00a3f1a6"),
     InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
    interface IFileSinkFilter
    {
        [PreserveSig] int SetFileName([MarshalAs(UnmanagedType.LPWStr)] string file, IntPtr mediaType);
    }

    // IMediaControl and IMediaEvent are dual interfaces: IDispatch's methods come first.
    [ComImport, Guid("56a868b1-0ad4-11ce-b03a-0020af0ba770"),
     InterfaceType(ComInterfaceType.InterfaceIsDual)]
    interface IMediaControl
    {
        [PreserveSig] int Run();
        [PreserveSig] int Pause();
        [PreserveSig] int Stop();
    }

    [ComImport, Guid("56a868b6-0ad4-11ce-b03a-0020af0ba770"),
     InterfaceType(ComInterfaceType.InterfaceIsDual)]
    interface IMediaEvent
    {
        [PreserveSig] int GetEventHandle(out IntPtr handle);
        [PreserveSig] int GetEvent(out int code, out IntPtr param1, out IntPtr param2, int timeoutMs);
        [PreserveSig] int WaitForCompletion(int timeoutMs, out int code);
        [PreserveSig] int CancelDefaultHandling(int code);
        [PreserveSig] int RestoreDefaultHandling(int code);
        [PreserveSig] int FreeEventParams(int code, IntPtr param1, IntPtr param2);
    }

    static class RecordFile
    {
        static readonly Guid CLSID_FilterGraph = new Guid("e436ebb3-524f-11ce-9f53-0020af0ba770");
        static readonly Guid CLSID_MPEG1Splitter = new Guid("336475d0-942a-11ce-a870-00aa002feab5");
        const int EC_COMPLETE = 0x01, EC_ERRORABORT = 0x03, EC_STREAM_ERROR_STOPPED = 0x06;
        const int E_ABORT = unchecked((int)0x80004004);
        const int REGDB_E_CLASSNOTREG = unchecked((int)0x80040154);

        // A failed HRESULT ends the program with the system's words for it.
        class Failure : Exception
        {
            public Failure(string message) : base(message) { }
        }

        static void Check(int hr, string what)
        {
            if (hr < 0)
                throw new Failure(string.Format("{0}: 0x{1:X8} {2}", what, hr,
                                                Marshal.GetExceptionForHR(hr).Message));
        }

        [DllImport("kernel32", CharSet = CharSet.Unicode, SetLastError = true)]
        static extern IntPtr LoadLibraryW(string path);
        [DllImport("kernel32", CharSet = CharSet.Ansi, SetLastError = true)]
        static extern IntPtr GetProcAddress(IntPtr module, string name);
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        delegate int DllGetClassObject([In] ref Guid clsid, [In] ref Guid iid,
                                       [MarshalAs(UnmanagedType.IUnknown)] out object factory);

        // The writer from its registered class or, when the class is not registered, from
        // NorvAudioWriter.ax in the program's folder through the module's own class factory.
        static IBaseFilter CreateWriter()
        {
            try
            {
                return (IBaseFilter)new KaAudioWriter();
            }
            catch (COMException e) when (e.ErrorCode == REGDB_E_CLASSNOTREG)
            {
            }
            string path = Path.Combine(AppDomain.CurrentDomain.BaseDirectory, "NorvAudioWriter.ax");
            IntPtr module = LoadLibraryW(path); // stays loaded while the program runs
            if (module == IntPtr.Zero)
                Check(Marshal.GetHRForLastWin32Error(), "cannot load " + path);
            IntPtr entry = GetProcAddress(module, "DllGetClassObject");
            if (entry == IntPtr.Zero)
                Check(Marshal.GetHRForLastWin32Error(), path + " has no DllGetClassObject");
            var get = (DllGetClassObject)Marshal.GetDelegateForFunctionPointer(entry, typeof(DllGetClassObject));
            Guid clsid = KaAudioWriterGuids.CLSID_KaAudioWriter, iidFactory = typeof(IClassFactory).GUID;
            Guid iidFilter = typeof(IBaseFilter).GUID;
            object factory, writer;
            Check(get(ref clsid, ref iidFactory, out factory), "the module has no class factory");
            Check(((IClassFactory)factory).CreateInstance(null, ref iidFilter, out writer),
                  "cannot create the writer filter");
            return (IBaseFilter)writer;
        }

        // The first pin of a filter that goes the wanted way (0 input, 1 output).
        static IPin FindPin(IBaseFilter filter, int wanted)
        {
            IEnumPins pins;
            Check(filter.EnumPins(out pins), "cannot list the pins");
            var pin = new IPin[1];
            while (pins.Next(1, pin, IntPtr.Zero) == 0)
            {
                int direction;
                if (pin[0].QueryDirection(out direction) == 0 && direction == wanted)
                    return pin[0];
            }
            throw new Failure("a filter has no " + (wanted == 0 ? "input" : "output") + " pin");
        }

        static void Record(string input, string output, string format)
        {
            bool mp3 = format == "mp3", flac = format == "flac";
            Guid guid = mp3 ? KaAudioWriterGuids.WRITERFORMAT_MP3
                      : flac ? KaAudioWriterGuids.WRITERFORMAT_FLAC
                      : format == "rf64" ? KaAudioWriterGuids.WRITERFORMAT_RF64
                      : format == "wav" ? KaAudioWriterGuids.WRITERFORMAT_WAV
                      : throw new Failure("unknown format '" + format + "' (wav, rf64, mp3 or flac)");
            // 1. The filter graph manager holds the filters and moves the data between them.
            var graph = (IGraphBuilder)Activator.CreateInstance(Type.GetTypeFromCLSID(CLSID_FilterGraph));
            // 2. The writer: a renderer filter with one input pin that writes what it receives.
            IBaseFilter writer = CreateWriter();
            var control = (IKaAudioWriter)writer;
            var meta = (IKaAudioWriterMetadata)writer;
            // 3. The output format, before the file opens. A writer without FLAC refuses it.
            int hr = control.SetOutputFormat(guid);
            if (flac && hr < 0)
                throw new Failure(string.Format("this writer has no FLAC output (0x{0:X8})", hr));
            Check(hr, "the writer refused the format");
            // 4. Comments, and the tags that carry them: ID3v2 and an Info/Xing frame for MP3,
            //    a LIST/INFO chunk for WAV and RF64 (flags apply from the next file opened).
            Check(meta.SetCommentW("title", "Example recording"), "cannot set the title");
            Check(meta.SetCommentW("comment", "made by RecordFile"), "cannot set a comment");
            int flags = mp3 ? KaAudioWriterConstants.KAWRITER_META_ID3V2 | KaAudioWriterConstants.KAWRITER_META_XING
                      : flac ? 0 : KaAudioWriterConstants.KAWRITER_META_RIFF_INFO;
            Check(meta.SetMetadataFlags(flags), "cannot choose the tags");
            // 5. The writer joins the graph, with a source filter that reads the input, and the
            //    source is connected to the writer's pin: through the MPEG-1 splitter for MP3
            //    (the frames as they are), else through whatever parser and decoder Connect
            //    finds to make PCM.
            Check(graph.AddFilter(writer, "KA Audio Writer"), "cannot add the writer");
            IBaseFilter source;
            Check(graph.AddSourceFilter(Path.GetFullPath(input), "Source", out source), "cannot open the input");
            IPin writerIn = FindPin(writer, 0);
            if (mp3)
            {
                var splitter = (IBaseFilter)Activator.CreateInstance(Type.GetTypeFromCLSID(CLSID_MPEG1Splitter));
                Check(graph.AddFilter(splitter, "MPEG-1 splitter"), "cannot add the splitter");
                Check(graph.ConnectDirect(FindPin(source, 1), FindPin(splitter, 0), IntPtr.Zero), "not MPEG audio");
                // the splitter's output pin exists once it has read the stream's header
                Check(graph.ConnectDirect(FindPin(splitter, 1), writerIn, IntPtr.Zero),
                      "the writer refused the MPEG audio");
            }
            else
            {
                Check(graph.Connect(FindPin(source, 1), writerIn), "cannot connect to the writer");
            }
            // 6. The output file's name, last, so that nothing before leaves an empty file behind
            //    (the writer tries the name at once; the file begins at the first sample).
            Check(((IFileSinkFilter)writer).SetFileName(Path.GetFullPath(output), IntPtr.Zero),
                  "cannot use the output name");
            // 7. Without a reference clock the graph runs as fast as the file can be read.
            Check(((IMediaFilter)graph).SetSyncSource(IntPtr.Zero), "cannot drop the clock");
            var run = (IMediaControl)graph;
            var events = (IMediaEvent)graph;
            Check(run.Run(), "cannot run the graph");
            // 8. Wait for EC_COMPLETE, or an error event whose first parameter is the HRESULT.
            //    After a failure the writer, once released, finishes the file with what it took.
            for (int code = 0; code != EC_COMPLETE;)
            {
                IntPtr param1, param2;
                hr = events.GetEvent(out code, out param1, out param2, 250);
                if (hr == E_ABORT) // no event within the time-out
                    continue;
                Check(hr, "cannot read the graph's events");
                events.FreeEventParams(code, param1, param2);
                if (code == EC_ERRORABORT || code == EC_STREAM_ERROR_STOPPED)
                    Check((int)param1.ToInt64(), "the recording failed, the file ends there");
            }
            // 9. Stop, read how many audio bytes the file took, and finish the file.
            long bytes;
            Check(run.Stop(), "cannot stop the graph");
            Check(control.GetBytesWritten(out bytes), "cannot read the byte count");
            Check(hr = control.Finalize(), "cannot finish the file");
            if (hr == KaAudioWriterConstants.KAWRITER_S_ID3V2_KEPT) // complete, with the ID3v2 tag of the file's start
                Console.WriteLine("RecordFile: the comments outgrew the ID3v2 tag's room; the first tag stays");
            Console.WriteLine("RecordFile: wrote {0} bytes of audio to {1}", bytes, output);
        }

        [STAThread] // DirectShow objects live in the COM apartment of this thread
        static int Main(string[] args)
        {
            if (args.Length < 2 || args.Length > 3)
            {
                Console.Error.WriteLine("usage: RecordFile INPUT OUTPUT [wav|rf64|mp3|flac]");
                return 2;
            }
            try
            {
                Record(args[0], args[1], args.Length == 3 ? args[2] : "wav");
                return 0;
            }
            catch (Failure e)
            {
                Console.Error.WriteLine("RecordFile: " + e.Message);
                return 1;
            }
            finally
            {
                // The writer finishes its file when its last reference goes; collect now
                // rather than at some later moment.
                GC.Collect();
                GC.WaitForPendingFinalizers();
            }
        }
    }
}
