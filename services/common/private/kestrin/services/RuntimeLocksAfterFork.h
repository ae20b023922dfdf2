#pragma once

// What a child of fork() needs of the C and C++ runtimes inside a start,
// taken once before its first transaction.
//
// The C runtime converts a time under a time-zone lock of its own, and the
// C++ library makes a string stream under its locale lock; neither is reset
// in a child, so a child whose parent had another thread inside one of them
// at the fork would wait for it for ever. The library's own threads are
// inside the fork gate while they convert a time (ForkGate.h), so only a
// host's thread can leave such a lock held. A child therefore passes both
// locks before it takes anything of a store's: if one is held for good, the
// child stops here, with the store free for every other start, instead of
// inside its transaction with the store's write lock held. Once through, only
// the child's own threads can hold them, and never for long.

namespace Kestrin::App {

// In a child of fork() that has not yet passed them, takes and leaves both
// locks as a start does (local and UTC calendar time, a string stream); in
// the process that loaded the library, and on Windows, it does nothing.
void passRuntimeLocksAfterFork();

}  // namespace Kestrin::App
