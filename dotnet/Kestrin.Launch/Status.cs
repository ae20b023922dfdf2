// The statuses that the C interface returns, which a KestrinException carries.
namespace Kestrin
{
    /// <summary>What a call of the library returned; <see cref="KestrinException.Status"/> carries it.</summary>
    public enum Status
    {
        /// <summary>The call succeeded.</summary>
        Ok = 0,
        /// <summary>A required argument was null: the application (a null product or version is refused as <see cref="BadArgument"/>, as an empty one).</summary>
        NullArgument = 1,
        /// <summary>A host callback reported a failure.</summary>
        CallbackFailed = 2,
        /// <summary>Anything else that failed inside the library.</summary>
        InternalError = 3,
        /// <summary>Another process held the product's store for longer than the busy timeout; nothing was recorded, and the start may be tried again.</summary>
        Busy = 4,
        /// <summary>The store was refused: not ours, of a newer format, damaged, or not trusted. The message names the reason and the store; <see cref="KestrinException.Reason"/> gives the reason alone.</summary>
        StoreRefused = 5,
        /// <summary>The file system or the registry had no room; nothing was recorded.</summary>
        DiskFull = 6,
        /// <summary>An argument was out of its range: a name that breaks its rule, a text that is no version, a version of more than four components.</summary>
        BadArgument = 7,
        /// <summary>A call made from inside the library's log callback.</summary>
        InLogCallback = 8,
        /// <summary>A start of the same product made while the calling thread already has one open, from inside <see cref="StartOptions.Deliver"/>; nothing of it was recorded.</summary>
        NestedStart = 9,
        /// <summary>The start or the installation was recorded, and the answer delivered stands, but the disk did not confirm that the record lasts: a loss of power may still take it.</summary>
        RecordedNotLasting = 10,
        /// <summary>The platform's store does not offer the call: the registry store (Windows) has no <see cref="Launch.Backup"/> nor <see cref="Launch.Restore"/>. Nothing was changed.</summary>
        Unsupported = 11,
    }
}
