// A host of the launch-type processor in C#, a user of the Kestrin.Launch
// assembly of the NuGet package, for mono or any .NET runtime.
//
//     mono LaunchTypes.exe STORE APP [VERSION [INSTALLATION_FILE]]
//     mono LaunchTypes.exe --reset-counts STORE
//     mono LaunchTypes.exe --library-version
//
// Starts the application APP of the product "LaunchHost" at VERSION (1.4.2
// unless given) on the durable store in the folder STORE (an empty STORE: the
// product's default store, as the library finds it), and prints the line
// that `launch-host start --json` prints. The line is written from the
// start's Deliver callback, before the start is committed: when it cannot be
// written, nothing is recorded and the next start answers the same.
// INSTALLATION_FILE names a file of the installation, whose identity stands
// in for an installation record where the product has none.
// --reset-counts sets the product's launch counts back to zero, keeping
// everything else, and prints nothing.
// --library-version prints the version of the library that was loaded, as
// "LaunchTypeProcessorC 1.0.0".
// Exit status: 0 done, 1 failed (one line on standard error), 2 bad usage.
//
// Build it against the package's assembly and run it with the package's
// library beside it (dotnet/Kestrin.Launch/README.md has the commands):
//     mcs -r:app/Kestrin.Launch.dll -out:app/LaunchTypes.exe LaunchTypes.cs
using System;
using System.IO;
using System.Text;
using Kestrin;

namespace Kestrin.Examples
{
    static class LaunchTypes
    {
        const string Program = "LaunchTypes";
        const string Product = "LaunchHost";
        const string DefaultVersion = "1.4.2";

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

        static int Usage(string message)
        {
            Console.Error.WriteLine(Program + ": " + message);
            return 2;
        }

        // Written past Console.Out's buffer and encoding: the line goes out
        // whole, as UTF-8, or the start is not committed.
        static void Print(StartResult start)
        {
            // mono writes a closed output's answer to /dev/null, and says so.
            if (StandardOutput.Closed) throw new IOException("standard output is closed");
            byte[] line = new UTF8Encoding(false).GetBytes(start.ToJson() + "\n");
            using (Stream output = Console.OpenStandardOutput())
            {
                output.Write(line, 0, line.Length);
                output.Flush();
            }
        }

        static int Run(string[] arguments)
        {
            if (arguments.Length == 1 && arguments[0] == "--library-version")
            {
                Console.WriteLine("LaunchTypeProcessorC " + Launch.LibraryVersion);
                return 0;
            }
            if (arguments.Length == 2 && arguments[0] == "--reset-counts")
            {
                Launch.ResetLaunchCounts(new StoreOptions { Product = Product, Store = arguments[1] });
                return 0;
            }
            if (arguments.Length < 2 || arguments.Length > 4)
            {
                return Usage("usage: " + Program + " STORE APP [VERSION [INSTALLATION_FILE]] | " +
                             "--reset-counts STORE | --library-version");
            }
            if (arguments[1].Length == 0) return Usage("the application must not be empty");
            string version = arguments.Length >= 3 ? arguments[2] : DefaultVersion;
            if (!Launch.IsVersion(version))
            {
                return Usage("\"" + version + "\" is no version: one to four numbers separated " +
                             "by dots or hyphens, like 1.4.2");
            }
            try
            {
                Launch.Start(new StartOptions
                {
                    Product = Product,
                    Store = arguments[0],
                    Application = arguments[1],
                    Version = version,
                    InstallationFile = arguments.Length == 4 ? arguments[3] : null,
                    Deliver = Print,
                });
            }
            catch (IOException error)
            {
                return Fail("cannot write to standard output: " + error.Message +
                            "; nothing of the start was recorded");
            }
            return 0;
        }

        static int Main(string[] arguments)
        {
            try
            {
                return Run(arguments);
            }
            catch (KestrinException error)
            {
                return Fail(error.Message);
            }
            catch (DllNotFoundException error)
            {
                return Fail("cannot load the LaunchTypeProcessorC library: " + error.Message);
            }
        }
    }
}
