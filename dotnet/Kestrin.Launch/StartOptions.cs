// What one start names beside the product's store: the application, its
// version, the installation's file and the host's deliver callback.
using System;

namespace Kestrin
{
    /// <summary>What <see cref="Launch.Start"/> takes.</summary>
    public class StartOptions : StoreOptions
    {
        /// <summary>
        /// The application that starts: non-empty, without NUL or backslash.
        /// Required.
        /// </summary>
        public string Application { get; set; }

        /// <summary>
        /// The running version: one to four components of decimal digits, each
        /// at most 4294967295, separated by dots or hyphens ("1.4.2",
        /// "1-4-2"), read by the library as every client reads it. Required.
        /// </summary>
        public string Version { get; set; }

        /// <summary>
        /// Optional: a file of the installation, such as the executable. When
        /// the product has no installation record, the file's identity stands
        /// in for one, so that a fresh copy of a portable installation is told
        /// <see cref="LaunchType.Reinstalled"/>.
        /// </summary>
        public string InstallationFile { get; set; }

        /// <summary>
        /// Optional: called with the answer before the start is committed. When
        /// it throws (the host could not pass the answer on), nothing of the
        /// start is recorded, the next start gives the same answer, and
        /// <see cref="Launch.Start"/> throws the same exception. A start of the
        /// same product from inside it throws a <see cref="KestrinException"/>
        /// with <see cref="Status.NestedStart"/>.
        /// </summary>
        public Action<StartResult> Deliver { get; set; }
    }
}
