// Which product's durable store a call works on, and how long it waits for
// another process's start: what every call of Launch takes.
namespace Kestrin
{
    /// <summary>
    /// The product and its durable store, for <see cref="Launch.Install"/>,
    /// <see cref="Launch.InstallMachine"/>,
    /// <see cref="Launch.ResetLaunchCounts"/>, <see cref="Launch.Backup"/>
    /// and <see cref="Launch.Restore"/>; <see cref="StartOptions"/>
    /// adds what a start needs.
    /// </summary>
    public class StoreOptions
    {
        /// <summary>
        /// The product's name: non-empty, without NUL, slash or backslash, not
        /// "." or "..". Required.
        /// </summary>
        public string Product { get; set; }

        /// <summary>
        /// The product's store: a folder on Linux (the database is settings.db
        /// in it), a registry key such as HKCU\Software\Vendor\Product on
        /// Windows. Null or empty: the product's per-user default, as every
        /// other client finds it, by the rule that
        /// <see cref="Launch.DefaultStoreRule"/> gives in words.
        /// </summary>
        public string Store { get; set; }

        /// <summary>
        /// How long to wait for another process's start, in milliseconds; 0,
        /// the default, means 30000.
        /// </summary>
        public uint BusyTimeoutMilliseconds { get; set; }
    }
}
