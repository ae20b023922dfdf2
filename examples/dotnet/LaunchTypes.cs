// A host of the launch-type processor in C#, over its C interface
// (LaunchTypeProcessorC), for mono or any .NET runtime.
//
//     mono LaunchTypes.exe STORE APP [VERSION]
//     mono LaunchTypes.exe --library-version
//
// Starts the application APP of the product "LaunchHost" at VERSION (1.4.2
// unless given) on the durable store in the folder STORE (an empty STORE: the
// product's default store, as the library finds it), and prints the line
// that `launch-host start --json` prints. The line is written from the
// library's deliver callback, before the start is committed: when it cannot
// be written, nothing is recorded and the next start answers the same.
// --library-version prints the version of the library that was loaded, as
// "LaunchTypeProcessorC 1.0.0".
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
        }

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kestrin_start(ref Options options, byte[] application,
                                               UIntPtr applicationSize, ref Version version,
                                               ref StartResult result);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kestrin_last_error();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kestrin_parse_version(byte[] text, UIntPtr textSize,
                                                       out Version version);

        // Enough for the line of any result that this header's struct holds.
        public const int StartJsonSize = 1024;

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
            int size = Array.IndexOf(field, (byte)0);
            return Encoding.UTF8.GetString(field, 0, size < 0 ? field.Length : size);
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
            Native.Version version;
            try
            {
                if (arguments.Length < 2 || arguments.Length > 3)
                {
                    throw new UsageError("usage: " + Program +
                                         " STORE APP [VERSION] | --library-version");
                }
                if (arguments[1].Length == 0) throw new UsageError("the application must not be empty");
                version = ParseVersion(arguments.Length == 3 ? arguments[2] : DefaultVersion);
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
            GCHandle productHandle = GCHandle.Alloc(product, GCHandleType.Pinned);
            GCHandle storeHandle = GCHandle.Alloc(store, GCHandleType.Pinned);
            try
            {
                var options = new Native.Options
                {
                    Size = (UIntPtr)Marshal.SizeOf(typeof(Native.Options)),
                    Product = productHandle.AddrOfPinnedObject(),
                    ProductSize = (UIntPtr)product.Length,
                    Store = storeHandle.AddrOfPinnedObject(),
                    StoreSize = (UIntPtr)store.Length,
                    BusyTimeoutMs = 0,
                    Deliver = Marshal.GetFunctionPointerForDelegate(deliver),
                    DeliverContext = IntPtr.Zero,
                };
                var result = new Native.StartResult
                {
                    Size = (UIntPtr)Marshal.SizeOf(typeof(Native.StartResult)),
                    PreviousProductVersion = new byte[Native.VersionTextSize],
                    PreviousApplicationVersion = new byte[Native.VersionTextSize],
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
                productHandle.Free();
                storeHandle.Free();
            }
        }
    }
}
