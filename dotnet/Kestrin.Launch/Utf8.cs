// The texts that cross the C interface: managed strings handed over as pinned
// UTF-8 bytes with their size, and the NUL-terminated UTF-8 texts the library
// hands back, in its own memory or in a field of a struct.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Text;

namespace Kestrin
{
    // The texts of one call, pinned until it is disposed: the library reads
    // them through the pointers while the call runs.
    internal sealed class PinnedTexts : IDisposable
    {
        // Throws on a string that is no UTF-16 (a lone surrogate), which
        // would otherwise reach the store as U+FFFD.
        static readonly UTF8Encoding Strict = new UTF8Encoding(false, true);

        readonly List<GCHandle> handles = new List<GCHandle>();

        // The bytes of `text`, pinned; a null pointer and size 0 for null,
        // which the library reads as "none" or refuses as a missing argument.
        internal IntPtr Pin(string text, out UIntPtr size)
        {
            size = UIntPtr.Zero;
            if (text == null) return IntPtr.Zero;
            byte[] bytes = Strict.GetBytes(text);
            size = (UIntPtr)bytes.Length;
            // An empty array still pins to a valid pointer, so an empty text
            // is told from a null one.
            var handle = GCHandle.Alloc(bytes.Length == 0 ? new byte[1] : bytes,
                                        GCHandleType.Pinned);
            handles.Add(handle);
            return handle.AddrOfPinnedObject();
        }

        public void Dispose()
        {
            foreach (var handle in handles) handle.Free();
            handles.Clear();
        }
    }

    internal static class Utf8
    {
        // A NUL-terminated text that the library owns; "" for null.
        internal static string FromLibrary(IntPtr text)
        {
            if (text == IntPtr.Zero) return "";
            int size = 0;
            while (Marshal.ReadByte(text, size) != 0) ++size;
            var bytes = new byte[size];
            Marshal.Copy(text, bytes, 0, size);
            return Encoding.UTF8.GetString(bytes);
        }

        // The NUL-terminated text in `length` bytes of a struct's field from
        // `offset`; the whole span when it has no NUL.
        internal static string FromField(byte[] field, int offset, int length)
        {
            int end = Array.IndexOf(field, (byte)0, offset, length);
            return Encoding.UTF8.GetString(field, offset, (end < 0 ? offset + length : end) - offset);
        }

        internal static string FromField(byte[] field)
        {
            return FromField(field, 0, field.Length);
        }
    }
}
