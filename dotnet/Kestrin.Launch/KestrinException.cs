// The one exception that a failed call of the library throws, with the status
// it returned and its message.
using System;

namespace Kestrin
{
    /// <summary>
    /// A call of the library failed. <see cref="Status"/> tells how, and the
    /// message is the library's own (<c>kestrin_last_error</c>). Nothing of a
    /// failed start is recorded.
    /// </summary>
    public class KestrinException : Exception
    {
        /// <summary>Makes the exception for a status and the library's message.</summary>
        /// <param name="status">What the library returned.</param>
        /// <param name="message">The library's message.</param>
        public KestrinException(Status status, string message) : this(status, message, null)
        {
        }

        /// <summary>Makes the exception for a status, the library's message and the reason of a refused store.</summary>
        /// <param name="status">What the library returned.</param>
        /// <param name="message">The library's message.</param>
        /// <param name="reason">The refusal's reason, or null.</param>
        public KestrinException(Status status, string message, string reason) : base(message)
        {
            Status = status;
            Reason = reason;
        }

        /// <summary>What the library returned; never <see cref="Kestrin.Status.Ok"/>.</summary>
        public Status Status { get; private set; }

        /// <summary>
        /// For <see cref="Kestrin.Status.StoreRefused"/>, the library's reason
        /// (<c>kestrin_last_error_reason</c>): "not ours", "newer schema",
        /// "damaged", "refused for safety", "input/output" or "not found";
        /// null for every other status.
        /// </summary>
        public string Reason { get; private set; }
    }
}
