// The C interface of LaunchTypeProcessorC as P/Invoke sees it: the structs of
// launch_type_processor.h field by field, and the functions the assembly calls.
// Nothing here is public; Launch wraps it.
using System;
using System.Runtime.InteropServices;

namespace Kestrin
{
    // Every struct is laid out in the header's order with size_t as UIntPtr,
    // pointers as IntPtr and the fixed-size integers as their C# equals, so
    // that it has the platform's plain C layout on 32 and 64 bits alike; every
    // function and callback is cdecl, as the header declares them on 32-bit
    // Windows. The tests compare each offset with what a C compiler makes of
    // the header.
    internal static class NativeMethods
    {
        // "libLaunchTypeProcessorC.so" on Linux, "LaunchTypeProcessorC.dll"
        // on Windows, as each runtime's own search forms the name.
        internal const string Library = "LaunchTypeProcessorC";

        internal const int VersionTextSize = 64;
        internal const int TimeTextSize = 32;
        internal const int VersionHistorySize = 32;
        internal const int RecordTextSize = 256;
        // KESTRIN_START_JSON_SIZE: enough for the line of any result of this
        // header's struct.
        internal const int StartJsonSize = 16806;

        [StructLayout(LayoutKind.Sequential)]
        internal struct Version
        {
            // uint32_t components[4], spelt out so that the struct stays
            // blittable.
            internal uint Component0;
            internal uint Component1;
            internal uint Component2;
            internal uint Component3;
            internal uint Count;
        }

        [StructLayout(LayoutKind.Sequential)]
        internal struct StartResult
        {
            internal UIntPtr Size;
            internal int ProductLaunchType;
            internal int ApplicationLaunchType;
            internal int FirstProductLaunch;
            internal int FirstApplicationLaunch;
            [MarshalAs(UnmanagedType.ByValArray, SizeConst = VersionTextSize)]
            internal byte[] PreviousProductVersion;
            [MarshalAs(UnmanagedType.ByValArray, SizeConst = VersionTextSize)]
            internal byte[] PreviousApplicationVersion;
            internal long ProductLaunchCount;
            internal long ApplicationLaunchCount;
            [MarshalAs(UnmanagedType.ByValArray, SizeConst = TimeTextSize)]
            internal byte[] FirstProductLaunchTime;
            [MarshalAs(UnmanagedType.ByValArray, SizeConst = TimeTextSize)]
            internal byte[] FirstApplicationLaunchTime;
            [MarshalAs(UnmanagedType.ByValArray, SizeConst = TimeTextSize)]
            internal byte[] PreviousProductLaunchTime;
            [MarshalAs(UnmanagedType.ByValArray, SizeConst = TimeTextSize)]
            internal byte[] PreviousApplicationLaunchTime;
            [MarshalAs(UnmanagedType.ByValArray, SizeConst = VersionTextSize)]
            internal byte[] FirstProductVersion;
            [MarshalAs(UnmanagedType.ByValArray, SizeConst = VersionTextSize)]
            internal byte[] FirstApplicationVersion;
            internal uint ProductVersionHistoryCount;
            // char[32][64], the entries one after another.
            [MarshalAs(UnmanagedType.ByValArray, SizeConst = VersionHistorySize * VersionTextSize)]
            internal byte[] ProductVersionHistory;
            internal int FirstLaunchOfThisVersion;
            internal int Downgrade;
            [MarshalAs(UnmanagedType.ByValArray, SizeConst = RecordTextSize)]
            internal byte[] InstallationRecord;
            internal int InstallationRecordSource;
        }

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate int Deliver(IntPtr context, IntPtr result);

        [StructLayout(LayoutKind.Sequential)]
        internal struct Options
        {
            internal UIntPtr Size;
            internal IntPtr Product;
            internal UIntPtr ProductSize;
            internal IntPtr Store;
            internal UIntPtr StoreSize;
            internal uint BusyTimeoutMs;
            internal IntPtr Deliver;
            internal IntPtr DeliverContext;
            internal IntPtr InstallationFile;
            internal UIntPtr InstallationFileSize;
            // A call's own log callback: unused here, where every record
            // goes to the process's callback.
            internal IntPtr Log;
            internal IntPtr LogContext;
        }

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int kestrin_start(ref Options options, IntPtr application,
                                                 UIntPtr applicationSize, ref Version version,
                                                 IntPtr result);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int kestrin_install(ref Options options, IntPtr dateTime,
                                                   UIntPtr dateTimeSize);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int kestrin_install_machine(ref Options options, IntPtr dateTime,
                                                           UIntPtr dateTimeSize);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int kestrin_reset_launch_counts(ref Options options);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int kestrin_backup(ref Options options, IntPtr file,
                                                  UIntPtr fileSize);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int kestrin_restore(ref Options options, IntPtr file,
                                                   UIntPtr fileSize);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr kestrin_last_error();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr kestrin_last_error_reason();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr kestrin_launch_type_text(int launchType);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr kestrin_default_store_rule();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int kestrin_parse_version(IntPtr text, UIntPtr textSize,
                                                         out Version version);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int kestrin_start_json(IntPtr result, byte[] line, UIntPtr lineSize,
                                                      out UIntPtr length);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr kestrin_library_version(out int major, out int minor,
                                                              out int patch);
    }
}
