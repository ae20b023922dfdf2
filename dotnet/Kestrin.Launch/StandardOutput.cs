// Whether the process was started with its standard output closed. mono puts
// /dev/null, opened for reading and writing, in the place of a closed
// standard stream before the program runs, and .NET on Windows gives
// Stream.Null for it, so that an answer written there goes nowhere while
// every write succeeds; a shell's redirection to /dev/null opens it for
// writing alone, and a terminal is no /dev/null.
using System;
using System.IO;
using System.Text.RegularExpressions;

namespace Kestrin
{
    /// <summary>What a host's <see cref="StartOptions.Deliver"/> asks before it writes the answer to standard output.</summary>
    public static class StandardOutput
    {
        const int AccessModes = 3;
        const int ReadWrite = 2;

        /// <summary>
        /// True when the process was started with its standard output closed, so that an answer
        /// written there would go nowhere: <see cref="StartOptions.Deliver"/> then throws, and the
        /// start is not recorded. False where the system cannot tell (without Linux's /proc).
        /// </summary>
        public static bool Closed
        {
            get
            {
                if (Environment.OSVersion.Platform == PlatformID.Win32NT)
                {
                    return Console.OpenStandardOutput() == Stream.Null;
                }
                string output = DescriptorInfo("1");
                if (output == null) return false;
                Match flags = Regex.Match(output, @"^flags:\s*([0-7]+)$", RegexOptions.Multiline);
                if (!flags.Success ||
                    (Convert.ToInt32(flags.Groups[1].Value, 8) & AccessModes) != ReadWrite)
                {
                    return false;
                }
                using (var nowhere = new FileStream("/dev/null", FileMode.Open, FileAccess.Read))
                {
                    string known = DescriptorInfo(nowhere.SafeFileHandle.DangerousGetHandle().ToString());
                    string identity = Identity(output);
                    return known != null && identity != null && identity == Identity(known);
                }
            }
        }

        // What /proc tells of this process's descriptor; null when it cannot.
        static string DescriptorInfo(string descriptor)
        {
            try
            {
                return File.ReadAllText("/proc/self/fdinfo/" + descriptor);
            }
            catch (IOException)
            {
                return null;
            }
            catch (UnauthorizedAccessException)
            {
                return null;
            }
        }

        // The file that a descriptor's information names: its mount and inode.
        static string Identity(string info)
        {
            Match mount = Regex.Match(info, @"^mnt_id:\s*(\d+)$", RegexOptions.Multiline);
            Match inode = Regex.Match(info, @"^ino:\s*(\d+)$", RegexOptions.Multiline);
            return mount.Success && inode.Success
                ? mount.Groups[1].Value + ":" + inode.Groups[1].Value
                : null;
        }
    }
}
