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
        public KestrinException(Status status, string message) : base(message)
        {
            Status = status;
        }

        /// <summary>What the library returned; never <see cref="Kestrin.Status.Ok"/>.</summary>
        public Status Status { get; private set; }
    }
}
