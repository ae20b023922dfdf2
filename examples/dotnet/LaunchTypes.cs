// A host of the launch-type processor in C#, over its C interface
// (LaunchTypeProcessorC), for mono or any .NET runtime.
//
//     mono LaunchTypes.exe STORE APP [VERSION [INSTALLATION_FILE]]
//     mono LaunchTypes.exe --reset-counts STORE
//     mono LaunchTypes.exe --library-version
//     mono LaunchTypes.exe --layout
//
// Starts the application APP of the product "LaunchHost" at VERSION (1.4.2
// unless given) on the durable store in the folder STORE (an empty STORE: the
// product's default store, as the library finds it), and prints the line
// that `launch-host start --json` prints. The line is written from the
// library's deliver callback, before the start is committed: when it cannot
// be written, nothing is recorded and the next start answers the same.
// INSTALLATION_FILE names a file of the installation, whose identity stands
// in for an installation record where the product has none. The line
// carries the launch facts as the struct brought them: the counts, times,
// first versions, the history, and the installation record with its source.
// --reset-counts sets the product's launch counts back to zero, keeping
// everything else, and prints nothing.
// --library-version prints the version of the library that was loaded, as
// "LaunchTypeProcessorC 1.0.0".
// --layout prints the size of each struct and the offset and size of each of
// its fields as marshalled here, one "struct.field offset size" a line, for
// a check against what a C compiler makes of the header.
// Exit status: 0 done, 1 failed (one line on standard error), 2 bad usage.
//
// The library is found by the runtime's own search: on Linux, mono maps
// "LaunchTypeProcessorC" to libLaunchTypeProcessorC.so (through
// LaunchTypes.exe.config, to the soname, libLaunchTypeProcessorC.so.1) in
// LD_LIBRARY_PATH and the loader's folders; on Windows, to
// LaunchTypeProcessorC.dll beside the program.
using System;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;

namespace Kestrin.Examples
{
    // The types and functions of launch_type_processor.h. Every struct is
    // laid out field by field in the header's order, with size_t as UIntPtr,
    // pointers as IntPtr and int32_t/uint32_t as int/uint, so that it has the
    // platform's plain C layout; every function and callback is cdecl, as on
    // 32-bit Windows the header declares them.
    static class Native
    {
        const string Library = "LaunchTypeProcessorC";

        public const int Ok = 0;
        public const int VersionTextSize = 64;
        public const int TimeTextSize = 32;
        public const int VersionHistorySize = 32;
        public const int RecordTextSize = 256;

        // Where the installation record that a start used came from.
        public const int RecordNone = 0;
        public const int RecordUser = 1;
        public const int RecordMachine = 2;
        public const int RecordFile = 3;

        [StructLayout(LayoutKind.Sequential)]
        public struct Version
        {
            // uint32_t components[4], spelt out so that the struct stays
            // blittable.
            public uint Component0;
            public uint Component1;
            public uint Component2;
            public uint Component3;
            public uint Count;
        }

        [StructLayout(LayoutKind.Sequential)]
        public struct StartResult
        {
            public UIntPtr Size;
            public int ProductLaunchType;
            public int ApplicationLaunchType;
            public int FirstProductLaunch;
            public int FirstApplicationLaunch;
            [MarshalAs(UnmanagedType.ByValArray, SizeConst = VersionTextSize)]
            public byte[] PreviousProductVersion;
            [MarshalAs(UnmanagedType.ByValArray, SizeConst = VersionTextSize)]
            public byte[] PreviousApplicationVersion;
            // The launch facts.
            public long ProductLaunchCount;
            public long ApplicationLaunchCount;
            [MarshalAs(UnmanagedType.ByValArray, SizeConst = TimeTextSize)]
            public byte[] FirstProductLaunchTime;
            [MarshalAs(UnmanagedType.ByValArray, SizeConst = TimeTextSize)]
            public byte[] FirstApplicationLaunchTime;
            [MarshalAs(UnmanagedType.ByValArray, SizeConst = TimeTextSize)]
            public byte[] PreviousProductLaunchTime;
            [MarshalAs(UnmanagedType.ByValArray, SizeConst = TimeTextSize)]
            public byte[] PreviousApplicationLaunchTime;
            [MarshalAs(UnmanagedType.ByValArray, SizeConst = VersionTextSize)]
            public byte[] FirstProductVersion;
            [MarshalAs(UnmanagedType.ByValArray, SizeConst = VersionTextSize)]
            public byte[] FirstApplicationVersion;
            public uint ProductVersionHistoryCount;
            // char[32][64], the entries one after another (HistoryEntry).
            [MarshalAs(UnmanagedType.ByValArray, SizeConst = VersionHistorySize * VersionTextSize)]
            public byte[] ProductVersionHistory;
            public int FirstLaunchOfThisVersion;
            public int Downgrade;
            [MarshalAs(UnmanagedType.ByValArray, SizeConst = RecordTextSize)]
            public byte[] InstallationRecord;
            public int InstallationRecordSource;
        }

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate int Deliver(IntPtr context, IntPtr result);

        [StructLayout(LayoutKind.Sequential)]
        public struct Options
        {
            public UIntPtr Size;
            public IntPtr Product;
            public UIntPtr ProductSize;
            public IntPtr Store;
            public UIntPtr StoreSize;
            public uint BusyTimeoutMs;
            public IntPtr Deliver;
            public IntPtr DeliverContext;
            public IntPtr InstallationFile;
            public UIntPtr InstallationFileSize;
        }

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kestrin_start(ref Options options, byte[] application,
                                               UIntPtr applicationSize, ref Version version,
                                               ref StartResult result);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kestrin_reset_launch_counts(ref Options options);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kestrin_last_error();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kestrin_parse_version(byte[] text, UIntPtr textSize,
                                                       out Version version);

        // Enough for the line of any result that this header's struct holds
        // (KESTRIN_START_JSON_SIZE).
        public const int StartJsonSize = 16560;

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kestrin_start_json(IntPtr result, byte[] line, UIntPtr lineSize,
                                                    out UIntPtr length);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kestrin_launch_type_text(int launchType);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kestrin_library_version(out int major, out int minor,
                                                            out int patch);

        // A NUL-terminated UTF-8 text that the library owns.
        public static string Text(IntPtr text)
        {
            if (text == IntPtr.Zero) return "";
            int size = 0;
            while (Marshal.ReadByte(text, size) != 0) ++size;
            var bytes = new byte[size];
            Marshal.Copy(text, bytes, 0, size);
            return Encoding.UTF8.GetString(bytes);
        }

        // A NUL-terminated text in a fixed field of a struct.
        public static string Text(byte[] field)
        {
            return Text(field, 0, field.Length);
        }

        static string Text(byte[] field, int offset, int length)
        {
            int end = Array.IndexOf(field, (byte)0, offset, length);
            return Encoding.UTF8.GetString(field, offset, (end < 0 ? offset + length : end) - offset);
        }

        // Entry `index` of ProductVersionHistory, below its count.
        public static string HistoryEntry(StartResult result, int index)
        {
            return Text(result.ProductVersionHistory, index * VersionTextSize, VersionTextSize);
        }
    }

    static class LaunchTypes
    {
        const string Program = "LaunchTypes";
        const string Product = "LaunchHost";
        const string DefaultVersion = "1.4.2";

        class UsageError : Exception
        {
            public UsageError(string message) : base(message) { }
        }

        // The version text as the library reads it, for launch-host and every
        // binding alike: a text that is no version is refused rather than
        // read as 0.
        static Native.Version ParseVersion(string text)
        {
            byte[] bytes;
            try
            {
                bytes = new UTF8Encoding(false, true).GetBytes(text);
            }
            catch (EncoderFallbackException)
            {
                throw new UsageError("the version is not UTF-8");
            }
            Native.Version version;
            if (Native.kestrin_parse_version(bytes, (UIntPtr)bytes.Length, out version) != Native.Ok)
            {
                throw new UsageError("\"" + text + "\": " +
                                     Native.Text(Native.kestrin_last_error()));
            }
            return version;
        }

        // The line that launch-host prints, as the library writes it, with
        // its newline.
        static byte[] Line(IntPtr result)
        {
            var line = new byte[Native.StartJsonSize];
            UIntPtr length;
            if (Native.kestrin_start_json(result, line, (UIntPtr)line.Length, out length) !=
                Native.Ok)
            {
                throw new InvalidOperationException(Native.Text(Native.kestrin_last_error()));
            }
            int size = (int)length;
            Array.Resize(ref line, size + 1);
            line[size] = (byte)'\n';
            return line;
        }

        // "ProductLaunchCount" as the header names it, "product_launch_count".
        static string HeaderName(string name)
        {
            var header = new StringBuilder();
            foreach (char c in name)
            {
                if (char.IsUpper(c) && header.Length > 0) header.Append('_');
                header.Append(char.ToLowerInvariant(c));
            }
            return header.ToString();
        }

        static void PrintLayout(Type type, string header)
        {
            Console.WriteLine(header + " " + Marshal.SizeOf(type));
            foreach (var field in type.GetFields())
            {
                Console.WriteLine(header + "." + HeaderName(field.Name) + " " +
                                  Marshal.OffsetOf(type, field.Name));
            }
        }

        // The product's options on `store`, its texts pinned until `pinned`
        // are freed.
        static Native.Options OptionsOf(byte[] product, byte[] store, GCHandle[] pinned)
        {
            pinned[0] = GCHandle.Alloc(product, GCHandleType.Pinned);
            pinned[1] = GCHandle.Alloc(store, GCHandleType.Pinned);
            return new Native.Options
            {
                Size = (UIntPtr)Marshal.SizeOf(typeof(Native.Options)),
                Product = pinned[0].AddrOfPinnedObject(),
                ProductSize = (UIntPtr)product.Length,
                Store = pinned[1].AddrOfPinnedObject(),
                StoreSize = (UIntPtr)store.Length,
            };
        }

        static void Free(GCHandle[] pinned)
        {
            foreach (var handle in pinned)
            {
                if (handle.IsAllocated) handle.Free();
            }
        }

        static int ResetCounts(string storeFolder)
        {
            var encoding = new UTF8Encoding(false, true);
            var pinned = new GCHandle[2];
            try
            {
                var options = OptionsOf(encoding.GetBytes(Product), encoding.GetBytes(storeFolder),
                                        pinned);
                if (Native.kestrin_reset_launch_counts(ref options) != Native.Ok)
                {
                    return Fail(Native.Text(Native.kestrin_last_error()));
                }
                return 0;
            }
            catch (DllNotFoundException error)
            {
                return Fail("cannot load the LaunchTypeProcessorC library: " + error.Message);
            }
            finally
            {
                Free(pinned);
            }
        }

        static int Fail(string message)
        {
            try
            {
                Console.Error.WriteLine(Program + ": " + message);
            }
            catch (IOException)
            {
                // No standard error either: the exit status says it.
            }
            return 1;
        }

        static int Main(string[] arguments)
        {
            if (arguments.Length == 1 && arguments[0] == "--library-version")
            {
                int major, minor, patch;
                string text = Native.Text(Native.kestrin_library_version(out major, out minor,
                                                                         out patch));
                Console.WriteLine("LaunchTypeProcessorC " + text);
                return 0;
            }
            if (arguments.Length == 1 && arguments[0] == "--layout")
            {
                PrintLayout(typeof(Native.StartResult), "kestrin_start_result");
                PrintLayout(typeof(Native.Options), "kestrin_options");
                return 0;
            }
            if (arguments.Length == 2 && arguments[0] == "--reset-counts")
            {
                return ResetCounts(arguments[1]);
            }
            Native.Version version;
            try
            {
                if (arguments.Length < 2 || arguments.Length > 4)
                {
                    throw new UsageError("usage: " + Program +
                                         " STORE APP [VERSION [INSTALLATION_FILE]] | " +
                                         "--reset-counts STORE | --library-version | --layout");
                }
                if (arguments[1].Length == 0) throw new UsageError("the application must not be empty");
                version = ParseVersion(arguments.Length >= 3 ? arguments[2] : DefaultVersion);
            }
            catch (UsageError error)
            {
                Console.Error.WriteLine(Program + ": " + error.Message);
                return 2;
            }
            catch (DllNotFoundException error)
            {
                return Fail("cannot load the LaunchTypeProcessorC library: " + error.Message);
            }

            var encoding = new UTF8Encoding(false, true);
            byte[] product = encoding.GetBytes(Product);
            byte[] store = encoding.GetBytes(arguments[0]);
            byte[] application = encoding.GetBytes(arguments[1]);
            byte[] installationFile =
                encoding.GetBytes(arguments.Length == 4 ? arguments[3] : "");
            string undelivered = null;

            // Written past Console.Out's buffer and encoding: the line goes
            // out whole, as UTF-8, or the start is not committed.
            Native.Deliver deliver = (context, pointer) =>
            {
                try
                {
                    byte[] line = Line(pointer);
                    using (Stream output = Console.OpenStandardOutput())
                    {
                        output.Write(line, 0, line.Length);
                        output.Flush();
                    }
                    return 0;
                }
                catch (Exception error)
                {
                    undelivered = error.Message;
                    return 1;
                }
            };

            // Pinned for the call: the library reads the texts through the
            // options' pointers.
            var pinned = new GCHandle[3];
            try
            {
                var options = OptionsOf(product, store, pinned);
                options.Deliver = Marshal.GetFunctionPointerForDelegate(deliver);
                if (installationFile.Length > 0)
                {
                    pinned[2] = GCHandle.Alloc(installationFile, GCHandleType.Pinned);
                    options.InstallationFile = pinned[2].AddrOfPinnedObject();
                    options.InstallationFileSize = (UIntPtr)installationFile.Length;
                }
                var result = new Native.StartResult
                {
                    Size = (UIntPtr)Marshal.SizeOf(typeof(Native.StartResult)),
                    PreviousProductVersion = new byte[Native.VersionTextSize],
                    PreviousApplicationVersion = new byte[Native.VersionTextSize],
                    FirstProductLaunchTime = new byte[Native.TimeTextSize],
                    FirstApplicationLaunchTime = new byte[Native.TimeTextSize],
                    PreviousProductLaunchTime = new byte[Native.TimeTextSize],
                    PreviousApplicationLaunchTime = new byte[Native.TimeTextSize],
                    FirstProductVersion = new byte[Native.VersionTextSize],
                    FirstApplicationVersion = new byte[Native.VersionTextSize],
                    ProductVersionHistory =
                        new byte[Native.VersionHistorySize * Native.VersionTextSize],
                    InstallationRecord = new byte[Native.RecordTextSize],
                };
                int status = Native.kestrin_start(ref options, application,
                                                  (UIntPtr)application.Length, ref version,
                                                  ref result);
                // Read before any other call into the library, which clears it.
                string message = Native.Text(Native.kestrin_last_error());
                // The collector must not take the delegate while the library
                // may still call it.
                GC.KeepAlive(deliver);
                if (status == Native.Ok) return 0;
                if (undelivered != null)
                {
                    return Fail("cannot write to standard output: " + undelivered +
                                "; nothing of the start was recorded");
                }
                return Fail(message);
            }
            catch (DllNotFoundException error)
            {
                return Fail("cannot load the LaunchTypeProcessorC library: " + error.Message);
            }
            finally
            {
                Free(pinned);
            }
        }
    }
}
