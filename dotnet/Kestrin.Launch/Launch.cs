// The calls a .NET host makes: one start per launch, the installer's records,
// the reset of the launch counts, backups and restores, and the library's
// version, each one call of the C interface, its failure thrown as a
// KestrinException.
using System;
using System.Runtime.ExceptionServices;
using System.Runtime.InteropServices;
using System.Text;

namespace Kestrin
{
    /// <summary>
    /// The launch-type processor over its C interface (LaunchTypeProcessorC).
    /// Every call may be made from any thread; a failure throws a
    /// <see cref="KestrinException"/> carrying the library's status.
    /// </summary>
    public static class Launch
    {
        /// <summary>
        /// One start of <see cref="StartOptions.Application"/> at
        /// <see cref="StartOptions.Version"/> on the product's durable store:
        /// opens it (creating it when missing), waits for the product's turn,
        /// decides, records and commits. Concurrent starts of the product's
        /// applications, in any process, take turns. On any failure nothing
        /// of the start is recorded.
        /// </summary>
        /// <param name="options">The product, its store, the application and its version.</param>
        /// <returns>What the start decided and its launch facts.</returns>
        /// <exception cref="ArgumentNullException"><paramref name="options"/> is null.</exception>
        /// <exception cref="System.Text.EncoderFallbackException">A text is no UTF-16 (a lone surrogate), so it has no UTF-8 form.</exception>
        /// <exception cref="KestrinException">The library refused or failed the start.</exception>
        public static StartResult Start(StartOptions options)
        {
            if (options == null) throw new ArgumentNullException("options");
            using (var texts = new PinnedTexts())
            {
                var native = NativeOptions(options, texts);
                UIntPtr applicationSize;
                IntPtr application = texts.Pin(options.Application, out applicationSize);
                UIntPtr fileSize;
                native.InstallationFile = texts.Pin(options.InstallationFile, out fileSize);
                native.InstallationFileSize = fileSize;
                var version = ParseVersion(options.Version, texts);

                Exception undelivered = null;
                StartResult delivered = null;
                NativeMethods.Deliver deliver = null;
                if (options.Deliver != null)
                {
                    var host = options.Deliver;
                    deliver = (context, pointer) =>
                    {
                        // No exception may unwind through the library's frames:
                        // it is kept, and thrown once the library has returned.
                        try
                        {
                            delivered = ResultAt(pointer);
                            host(delivered);
                            return 0;
                        }
                        catch (Exception error)
                        {
                            undelivered = error;
                            return 1;
                        }
                    };
                    native.Deliver = Marshal.GetFunctionPointerForDelegate(deliver);
                }

                int size = Marshal.SizeOf(typeof(NativeMethods.StartResult));
                IntPtr result = Marshal.AllocHGlobal(size);
                try
                {
                    // The library fills what the size covers; the rest stays
                    // zero, as an older library would leave it.
                    for (int i = 0; i < size; ++i) Marshal.WriteByte(result, i, 0);
                    Marshal.WriteIntPtr(result, (IntPtr)size);
                    int status = NativeMethods.kestrin_start(ref native, application,
                                                             applicationSize, ref version, result);
                    // The collector must not take the delegate while the
                    // library may still call it.
                    GC.KeepAlive(deliver);
                    if (undelivered != null) ExceptionDispatchInfo.Capture(undelivered).Throw();
                    ThrowOnFailure(status);
                    return delivered ?? ResultAt(result);
                }
                finally
                {
                    Marshal.FreeHGlobal(result);
                }
            }
        }

        /// <summary>
        /// Records an installation of the product in the user's store, as its
        /// installer must at every installation, the first, a reinstallation
        /// and an update alike.
        /// </summary>
        /// <param name="options">The product and its store.</param>
        /// <param name="dateTime">The installation's timestamp; null or empty: now in UTC.</param>
        /// <exception cref="ArgumentNullException"><paramref name="options"/> is null.</exception>
        /// <exception cref="System.Text.EncoderFallbackException">A text is no UTF-16 (a lone surrogate), so it has no UTF-8 form.</exception>
        /// <exception cref="KestrinException">The library refused or failed the record.</exception>
        public static void Install(StoreOptions options, string dateTime = null)
        {
            Record(options, dateTime, NativeMethods.kestrin_install);
        }

        /// <summary>
        /// Records an installation of the product for every user of the
        /// machine, as a per-machine installer must: run as root or an
        /// administrator. <see cref="StoreOptions.Store"/> is not used.
        /// </summary>
        /// <param name="options">The product.</param>
        /// <param name="dateTime">The installation's timestamp; null or empty: now in UTC.</param>
        /// <exception cref="ArgumentNullException"><paramref name="options"/> is null.</exception>
        /// <exception cref="System.Text.EncoderFallbackException">A text is no UTF-16 (a lone surrogate), so it has no UTF-8 form.</exception>
        /// <exception cref="KestrinException">The library refused or failed the record.</exception>
        public static void InstallMachine(StoreOptions options, string dateTime = null)
        {
            Record(options, dateTime, NativeMethods.kestrin_install_machine);
        }

        // kestrin_install, kestrin_install_machine, kestrin_backup and
        // kestrin_restore take the same arguments: the store and one text.
        delegate int RecordCall(ref NativeMethods.Options options, IntPtr text, UIntPtr size);

        static void Record(StoreOptions options, string text, RecordCall call)
        {
            if (options == null) throw new ArgumentNullException("options");
            using (var texts = new PinnedTexts())
            {
                var native = NativeOptions(options, texts);
                UIntPtr size;
                IntPtr bytes = texts.Pin(text, out size);
                ThrowOnFailure(call(ref native, bytes, size));
            }
        }

        /// <summary>
        /// Sets the launch counts of the product and of every application in
        /// its store back to zero, in one transaction, keeping everything
        /// else: the launch types the next starts are told, the times, the
        /// versions and their history.
        /// </summary>
        /// <param name="options">The product and its store.</param>
        /// <exception cref="ArgumentNullException"><paramref name="options"/> is null.</exception>
        /// <exception cref="System.Text.EncoderFallbackException">A text is no UTF-16 (a lone surrogate), so it has no UTF-8 form.</exception>
        /// <exception cref="KestrinException">The library refused or failed the reset.</exception>
        public static void ResetLaunchCounts(StoreOptions options)
        {
            if (options == null) throw new ArgumentNullException("options");
            using (var texts = new PinnedTexts())
            {
                var native = NativeOptions(options, texts);
                ThrowOnFailure(NativeMethods.kestrin_reset_launch_counts(ref native));
            }
        }

        /// <summary>
        /// Writes a consistent copy of the product's store, every start
        /// committed when it begins, into the new file
        /// <paramref name="file"/>, owner-only; starts go on meanwhile. It
        /// never replaces nor follows what is at that name
        /// (<see cref="Status.StoreRefused"/>, "refused for safety").
        /// </summary>
        /// <param name="options">The product and its store.</param>
        /// <param name="file">The new file; null is <see cref="Status.NullArgument"/>, empty <see cref="Status.BadArgument"/>.</param>
        /// <exception cref="ArgumentNullException"><paramref name="options"/> is null.</exception>
        /// <exception cref="System.Text.EncoderFallbackException">A text is no UTF-16 (a lone surrogate), so it has no UTF-8 form.</exception>
        /// <exception cref="KestrinException">The library refused or failed the backup; <see cref="Status.Unsupported"/> on Windows, whose registry store has none.</exception>
        public static void Backup(StoreOptions options, string file)
        {
            Record(options, file, NativeMethods.kestrin_backup);
        }

        /// <summary>
        /// Replaces everything that the product's store holds with what the
        /// backup <paramref name="file"/> holds, in one step through the
        /// store's own log; the next start answers from the backup's state.
        /// A file that is not a whole store of this library's, or not the
        /// user's own, is refused (<see cref="Status.StoreRefused"/>) and the
        /// store left as it was.
        /// </summary>
        /// <param name="options">The product and its store.</param>
        /// <param name="file">The backup; null is <see cref="Status.NullArgument"/>, empty <see cref="Status.BadArgument"/>.</param>
        /// <exception cref="ArgumentNullException"><paramref name="options"/> is null.</exception>
        /// <exception cref="System.Text.EncoderFallbackException">A text is no UTF-16 (a lone surrogate), so it has no UTF-8 form.</exception>
        /// <exception cref="KestrinException">The library refused or failed the restore; <see cref="Status.Unsupported"/> on Windows, whose registry store has none.</exception>
        public static void Restore(StoreOptions options, string file)
        {
            Record(options, file, NativeMethods.kestrin_restore);
        }

        /// <summary>
        /// Where a product's store is when <see cref="StoreOptions.Store"/> is
        /// null or empty, in the library's words, PRODUCT standing for the
        /// product's name ("$XDG_STATE_HOME/kestrin/PRODUCT or
        /// ~/.local/state/kestrin/PRODUCT" on Linux): for a host's help.
        /// </summary>
        public static string DefaultStoreRule
        {
            get { return Utf8.FromLibrary(NativeMethods.kestrin_default_store_rule()); }
        }

        /// <summary>
        /// The version of the library that was loaded ("1.2.3"), for a host
        /// that checks what it ships with.
        /// </summary>
        public static string LibraryVersion
        {
            get
            {
                int major, minor, patch;
                return Utf8.FromLibrary(
                    NativeMethods.kestrin_library_version(out major, out minor, out patch));
            }
        }

        /// <summary>
        /// Whether the library reads <paramref name="text"/> as a version, as
        /// <see cref="StartOptions.Version"/> must be: one to four components
        /// of decimal digits, each at most 4294967295, separated by dots or
        /// hyphens. For a host that checks a version before its first start.
        /// </summary>
        /// <param name="text">The text; null is no version.</param>
        public static bool IsVersion(string text)
        {
            if (text == null) return false;
            using (var texts = new PinnedTexts())
            {
                UIntPtr size;
                IntPtr bytes;
                try
                {
                    bytes = texts.Pin(text, out size);
                }
                catch (ArgumentException)
                {
                    return false; // no UTF-16: a lone surrogate
                }
                NativeMethods.Version version;
                return NativeMethods.kestrin_parse_version(bytes, size, out version) ==
                       (int)Status.Ok;
            }
        }

        /// <summary>
        /// The text of a launch type as the library's log record gives it:
        /// "JustInstalled", "Reinstalled", "Updated", "UsualLaunch", or
        /// "&lt;UNKNOWN&gt;" for any other value.
        /// </summary>
        /// <param name="launchType">A launch type, named or not.</param>
        public static string LaunchTypeText(LaunchType launchType)
        {
            return Utf8.FromLibrary(NativeMethods.kestrin_launch_type_text((int)launchType));
        }

        static NativeMethods.Options NativeOptions(StoreOptions options, PinnedTexts texts)
        {
            UIntPtr productSize, storeSize;
            var native = new NativeMethods.Options
            {
                Size = (UIntPtr)Marshal.SizeOf(typeof(NativeMethods.Options)),
                Product = texts.Pin(options.Product, out productSize),
                Store = texts.Pin(options.Store, out storeSize),
                BusyTimeoutMs = options.BusyTimeoutMilliseconds,
            };
            native.ProductSize = productSize;
            native.StoreSize = storeSize;
            return native;
        }

        // The version text as the library reads it for every client: a text
        // that is no version, null included, is refused, never read as 0.
        static NativeMethods.Version ParseVersion(string text, PinnedTexts texts)
        {
            UIntPtr size;
            IntPtr bytes = texts.Pin(text, out size);
            NativeMethods.Version version;
            ThrowOnFailure(NativeMethods.kestrin_parse_version(bytes, size, out version),
                           "the version \"" + text + "\": ");
            return version;
        }

        static StartResult ResultAt(IntPtr pointer)
        {
            var raw = (NativeMethods.StartResult)Marshal.PtrToStructure(
                pointer, typeof(NativeMethods.StartResult));
            var line = new byte[NativeMethods.StartJsonSize];
            UIntPtr length;
            ThrowOnFailure(NativeMethods.kestrin_start_json(pointer, line, (UIntPtr)line.Length,
                                                            out length));
            return new StartResult(raw, Encoding.UTF8.GetString(line, 0, (int)length));
        }

        // Reads the library's message and a refusal's reason before any other
        // call, which would clear them.
        static void ThrowOnFailure(int status, string prefix = null)
        {
            if (status == (int)Status.Ok) return;
            string message = (prefix ?? "") + Utf8.FromLibrary(NativeMethods.kestrin_last_error());
            string reason = Utf8.FromLibrary(NativeMethods.kestrin_last_error_reason());
            throw new KestrinException((Status)status, message, reason.Length == 0 ? null : reason);
        }
    }
}
