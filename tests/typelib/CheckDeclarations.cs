// Checks the C# declarations by reflection against identifiers, method
// orders and constants written out here: each interface's GUID, that it is
// an IUnknown-based COM import, its methods in vtable order with their
// HRESULTs kept, and the class, format and option values.
using System;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.InteropServices;
using NorvAudioWriter;

static class CheckDeclarations
{
    static int failures;

    static void Expect(bool ok, string what)
    {
        if (!ok)
        {
            Console.WriteLine("FAILED: " + what);
            failures++;
        }
    }

    struct Row
    {
        public Type Type;
        public string Iid;
        public string[] Methods;
        public Row(Type type, string iid, params string[] methods)
        {
            Type = type; Iid = iid; Methods = methods;
        }
    }

    static readonly Row[] Interfaces = {
        new Row(typeof(IKaAudioWriter), "D5F0AADD-EB7B-4ECE-A6AF-33D75CCDCB7A",
                "SetOutputFormat", "GetOutputFormat", "GetInputFormatTag", "GetBytesWritten", "Finalize"),
        new Row(typeof(IKaMp3Tags), "4859B9E1-F9C7-416B-8CB8-1876E7F63671",
                "SetTag125", "SetTag128", "GetTag125", "GetTag128"),
        new Row(typeof(IDSFCommonAudioComments), "6B82303A-B0C7-447E-820C-C82A7E34CE9E",
                "SetComment", "GetComment", "Reserved1", "Reserved2", "ClearComments",
                "GetCommentCount", "GetCommentAt"),
        new Row(typeof(IDSFCommonAudioSettings), "C0E64BD3-F644-40E6-9239-1200237C762F",
                "GetAllSettings", "SetAllSettings", "ValidateSettings",
                "GetSampleRate", "SetSampleRate", "GetChannels", "SetChannels",
                "GetBitsPerSample", "SetBitsPerSample", "GetValue4", "SetValue4",
                "GetValue5", "SetValue5", "GetBitRate", "SetBitRate",
                "GetValue7", "SetValue7", "GetValue10", "SetValue10"),
        new Row(typeof(IKaAudioWriterMetadata), "590BFB6E-376B-416F-AB33-85A94BF7F4D2",
                "SetCommentW", "GetCommentW", "SetMetadataFlags", "GetMetadataFlags",
                "SetCommentLanguage", "GetCommentLanguage"),
        new Row(typeof(IKaAudioWriterFileSwitch), "53F9E9E5-E0E9-419E-85CA-ED3289C7D2FD",
                "SwitchToFile"),
        new Row(typeof(IKaAudioWriterReport), "4FF0516D-4FD5-41B9-B499-06AD3B4CB4F3",
                "GetWrittenParts", "GetInfoFields"),
        new Row(typeof(IKaAudioWriterMarkers), "047AF795-2266-4CFB-BA7A-52FB0EF6DBA4",
                "AddMarker", "AddMarkerAt", "SetMinFreeSpace", "GetMinFreeSpace", "SetTimeReference"),
        new Row(typeof(IKaAudioWriterWriteBehind), "C02D49E0-E3C1-4388-A9DF-5E89E06E0436",
                "SetWriteBehind", "GetWriteBehind", "GetWriteBehindStats"),
        new Row(typeof(IDSFCommonMultiStartContriol), "7A6F1773-F5F0-4A4A-8053-48C56CA1D24E",
                "MultiStartOp1", "MultiStartOp2"),
    };

    static void CheckInterface(Row row)
    {
        string name = row.Type.Name;
        Expect(row.Type.IsInterface && row.Type.IsImport, name + " is a COM import interface");
        Expect(row.Type.GUID == new Guid(row.Iid), name + " IID " + row.Type.GUID + ", expected " + row.Iid);
        var kind = (InterfaceTypeAttribute)Attribute.GetCustomAttribute(row.Type, typeof(InterfaceTypeAttribute));
        Expect(kind != null && kind.Value == ComInterfaceType.InterfaceIsIUnknown,
               name + " derives from IUnknown");
        Expect(row.Type.GetInterfaces().Length == 0, name + " inherits no other interface");

        // Reflection lists methods in declaration order, which is the vtable order.
        MethodInfo[] methods = row.Type.GetMethods();
        Expect(methods.Length == row.Methods.Length,
               name + " has " + methods.Length + " methods, expected " + row.Methods.Length);
        for (int i = 0; i < methods.Length && i < row.Methods.Length; i++)
        {
            MethodInfo m = methods[i];
            Expect(m.Name == row.Methods[i], name + " method " + i + " is " + m.Name + ", expected " + row.Methods[i]);
            Expect((m.GetMethodImplementationFlags() & MethodImplAttributes.PreserveSig) != 0,
                   name + "." + m.Name + " keeps its HRESULT");
            Expect(m.ReturnType == typeof(int), name + "." + m.Name + " returns the HRESULT as int");
        }
    }

    static void CheckGuid(Guid actual, string text, string what)
    {
        Expect(actual == new Guid(text), what + " is " + actual + ", expected " + text);
    }

    static void CheckValue(int actual, int expected, string what)
    {
        Expect(actual == expected, what + " is 0x" + actual.ToString("X8") + ", expected 0x" + expected.ToString("X8"));
    }

    static int Main()
    {
        foreach (Row row in Interfaces)
            CheckInterface(row);

        CheckGuid(typeof(KaAudioWriter).GUID, "E6228C35-5373-4824-BC22-0D9696E53DFE", "class KaAudioWriter");
        Expect(typeof(KaAudioWriter).IsImport, "class KaAudioWriter is a COM import");
        CheckGuid(typeof(KaAudioWriterPropertyPage).GUID, "182B002F-10D7-407B-8C37-390815C58FA9", "class KaAudioWriterPropertyPage");
        CheckGuid(KaAudioWriterGuids.CLSID_KaAudioWriter, "E6228C35-5373-4824-BC22-0D9696E53DFE", "CLSID_KaAudioWriter");
        CheckGuid(KaAudioWriterGuids.CLSID_KaAudioWriterPropertyPage, "182B002F-10D7-407B-8C37-390815C58FA9", "CLSID_KaAudioWriterPropertyPage");
        CheckGuid(KaAudioWriterGuids.LIBID_NorvAudioWriterLib, "3C13284D-DD7B-47D7-9D1A-D6422ECE8514", "LIBID_NorvAudioWriterLib");
        CheckGuid(KaAudioWriterGuids.WRITERFORMAT_WAV, "FAD40D11-DD16-4DBA-8B86-2E7910EB78F8", "WRITERFORMAT_WAV");
        CheckGuid(KaAudioWriterGuids.WRITERFORMAT_MP3, "B2A21E65-AB7C-4A27-9A61-522C83121C19", "WRITERFORMAT_MP3");
        CheckGuid(KaAudioWriterGuids.WRITERFORMAT_RAW, "BCA934C5-8BF8-4240-B412-DD3B2C787E94", "WRITERFORMAT_RAW");
        CheckGuid(KaAudioWriterGuids.WRITERFORMAT_WMA, "1ED75155-991B-416A-B1DE-DAD4A62FF139", "WRITERFORMAT_WMA");
        CheckGuid(KaAudioWriterGuids.WRITERFORMAT_RAW2, "05B60ED3-8177-47BC-95C8-40CE835775A9", "WRITERFORMAT_RAW2");
        CheckGuid(KaAudioWriterGuids.WRITERFORMAT_RF64, "DC289012-A00C-47A8-BABF-9C4E4896038E", "WRITERFORMAT_RF64");

        CheckValue(KaAudioWriterConstants.KAWRITER_META_ID3V2, 0x1, "KAWRITER_META_ID3V2");
        CheckValue(KaAudioWriterConstants.KAWRITER_META_NO_ID3V1, 0x2, "KAWRITER_META_NO_ID3V1");
        CheckValue(KaAudioWriterConstants.KAWRITER_META_RIFF_INFO, 0x4, "KAWRITER_META_RIFF_INFO");
        CheckValue(KaAudioWriterConstants.KAWRITER_META_XING, 0x8, "KAWRITER_META_XING");
        CheckValue(KaAudioWriterConstants.KAWRITER_META_ID3_CHUNK, 0x10, "KAWRITER_META_ID3_CHUNK");
        CheckValue(KaAudioWriterConstants.KAWRITER_META_BEXT, 0x20, "KAWRITER_META_BEXT");
        CheckValue(KaAudioWriterConstants.KAWRITER_META_ALL, 0x3F, "KAWRITER_META_ALL");
        CheckValue(KaAudioWriterConstants.KAWRITER_WROTE_ID3V2, 0x1, "KAWRITER_WROTE_ID3V2");
        CheckValue(KaAudioWriterConstants.KAWRITER_WROTE_ID3V1, 0x2, "KAWRITER_WROTE_ID3V1");
        CheckValue(KaAudioWriterConstants.KAWRITER_WROTE_RIFF_INFO, 0x4, "KAWRITER_WROTE_RIFF_INFO");
        CheckValue(KaAudioWriterConstants.KAWRITER_WROTE_XING, 0x8, "KAWRITER_WROTE_XING");
        CheckValue(KaAudioWriterConstants.KAWRITER_WROTE_ID3_CHUNK, 0x10, "KAWRITER_WROTE_ID3_CHUNK");
        CheckValue(KaAudioWriterConstants.KAWRITER_WROTE_RF64, 0x20, "KAWRITER_WROTE_RF64");
        CheckValue(KaAudioWriterConstants.KAWRITER_WROTE_BEXT, 0x40, "KAWRITER_WROTE_BEXT");
        CheckValue(KaAudioWriterConstants.KAWRITER_WROTE_CUE, 0x80, "KAWRITER_WROTE_CUE");
        CheckValue(KaAudioWriterConstants.KAWRITER_S_ID3V2_KEPT, 0x00040201, "KAWRITER_S_ID3V2_KEPT");
        CheckValue(KaAudioWriterConstants.KAWRITER_S_COMMENTS_KEPT, 0x00040202, "KAWRITER_S_COMMENTS_KEPT");
        CheckValue(KaAudioWriterConstants.KAWRITER_FLAC_LEVEL_BASE, 0x100, "KAWRITER_FLAC_LEVEL_BASE");
        CheckValue(KaAudioWriterConstants.KAWRITER_E_LATER_VERSION, unchecked((int)0x8007051A), "KAWRITER_E_LATER_VERSION");
        CheckValue(KaAudioWriterConstants.KAWRITER_E_BAD_STATE, unchecked((int)0x8007000D), "KAWRITER_E_BAD_STATE");
        CheckValue(KaAudioWriterConstants.KAWRITER_E_STATE_TRUNCATED, unchecked((int)0x80070026), "KAWRITER_E_STATE_TRUNCATED");
        CheckValue(KaAudioWriterConstants.EC_KAWRITER_FILE_FINISHED, 0x8101, "EC_KAWRITER_FILE_FINISHED");
        CheckValue(KaAudioWriterConstants.EC_KAWRITER_FILE_OPEN_FAILED, 0x8102, "EC_KAWRITER_FILE_OPEN_FAILED");
        CheckValue(KaAudioWriterConstants.KAWRITER_E_COMMENTS_FULL, unchecked((int)0x80070718), "KAWRITER_E_COMMENTS_FULL");
        CheckValue(KaAudioWriterConstants.EC_KAWRITER_NOT_WRITING, 0x8103, "EC_KAWRITER_NOT_WRITING");
        CheckValue(KaAudioWriterConstants.EC_KAWRITER_DISK_LOW, 0x8104, "EC_KAWRITER_DISK_LOW");

        if (failures == 0)
            Console.WriteLine("C# declarations agree with the interface text");
        return failures == 0 ? 0 : 1;
    }
}
