// The TypeScript declarations of kestrin-launch: the calls, the start's
// result and the errors, as index.js exports them.

/** The launch types that a result gives; "<UNKNOWN>" for a value that a store held and the library does not know. */
export type LaunchTypeText = 'JustInstalled' | 'Reinstalled' | 'Updated' | 'UsualLaunch' | '<UNKNOWN>';

export declare const LaunchType: Readonly<{
    JustInstalled: 'JustInstalled';
    Reinstalled: 'Reinstalled';
    Updated: 'Updated';
    UsualLaunch: 'UsualLaunch';
}>;

/** The C interface's status values. */
export declare const Status: Readonly<{
    OK: 0;
    NULL_ARGUMENT: 1;
    CALLBACK_FAILED: 2;
    INTERNAL_ERROR: 3;
    BUSY: 4;
    STORE_REFUSED: 5;
    DISK_FULL: 6;
    BAD_ARGUMENT: 7;
    IN_LOG_CALLBACK: 8;
    NESTED_START: 9;
    RECORDED_NOT_LASTING: 10;
    UNSUPPORTED: 11;
}>;

/** Where the installation record that a start's decision used came from. */
export type InstallationRecordSource = 'none' | 'user' | 'machine' | 'file';

/** What a start decided, the versions recorded before it, and its launch facts, under the keys of its JSON line. */
export declare class StartResult {
    private constructor();
    readonly product: LaunchTypeText;
    readonly application: LaunchTypeText;
    /** True when the product's launch type is JustInstalled or Updated. */
    readonly firstProductLaunch: boolean;
    readonly firstApplicationLaunch: boolean;
    /** The versions that the stores held before this start ("1.4.2"), "" where none. */
    readonly previousProductVersion: string;
    readonly previousApplicationVersion: string;
    /** The starts counted, this one included. */
    readonly productLaunchCount: number;
    readonly applicationLaunchCount: number;
    /** UTC, as 2026-12-22T14:33:58.123456Z; "" where none. */
    readonly firstProductLaunchTime: string;
    readonly firstApplicationLaunchTime: string;
    readonly previousProductLaunchTime: string;
    readonly previousApplicationLaunchTime: string;
    readonly firstProductVersion: string;
    readonly firstApplicationVersion: string;
    /** The product's versions that ran, in the order of their first start: the first and the 31 newest. */
    readonly productVersionHistory: readonly string[];
    /** This version of the product never ran before. */
    readonly firstLaunchOfThisVersion: boolean;
    /** The running version is lower than the previous one. */
    readonly downgrade: boolean;
    readonly installationRecord: string;
    readonly installationRecordSource: InstallationRecordSource;
    /** The line that `launch-host start --json` prints for this start, without its newline, as the library writes it. */
    toJsonLine(): string;
}

/** Where a product's durable store is. */
export interface StoreOptions {
    /** The product's name: non-empty, without NUL, slash or backslash, not "." or "..". */
    product: string;
    /**
     * The store: a folder on Linux, a registry key under HKCU or HKLM on Windows (a folder is
     * refused there); absent, null or "": the product's per-user default.
     */
    store?: string | null;
    /** How long to wait for another process's start, in milliseconds; 0 or absent: 30000. */
    busyTimeoutMs?: number;
}

export interface StartOptions extends StoreOptions {
    /** The application's name: non-empty, without NUL or backslash. */
    application: string;
    /** The running build's version: "1.4.2", or up to four integers. */
    version: string | readonly number[];
    /** A file of the installation, such as the executable, whose identity stands in for an installation record where the product has none. */
    installationFile?: string | null;
    /**
     * Receives the result before the start commits, on the main thread. When it throws, nothing of the start is
     * recorded and its exception is what the call throws or rejects with. It must not make a synchronous call of
     * this package (NestedStartError).
     */
    deliver?: ((result: StartResult) => void) | null;
}

export interface InstallOptions extends StoreOptions {
    /** The installation's timestamp; absent or "": now, in UTC. */
    dateTime?: string | null;
}

export interface BackupOptions extends StoreOptions {
    /** The backup's file: for backup(), a new one, which must not exist; for restore(), the backup to take. */
    file: string;
}

/** One start, on a worker thread: the event loop runs on while the start waits for the store. */
export declare function start(options: StartOptions): Promise<StartResult>;
/** One start on the calling thread, which it blocks for up to the busy timeout. */
export declare function startSync(options: StartOptions): StartResult;
/** Records an installation of the product in its store, as its installer must at every installation. */
export declare function install(options: InstallOptions): Promise<void>;
export declare function installSync(options: InstallOptions): void;
/** Records an installation for every user of the machine, as root or an administrator; `store` is not used. */
export declare function installMachine(options: InstallOptions): Promise<void>;
export declare function installMachineSync(options: InstallOptions): void;
/** Sets the launch counts of the product and of every application back to zero, keeping everything else. */
export declare function resetLaunchCounts(options: StoreOptions): Promise<void>;
export declare function resetLaunchCountsSync(options: StoreOptions): void;
/** Writes a consistent copy of the store, every start in it, into the new file `file`, owner-only; never replaces nor follows what is there. */
export declare function backup(options: BackupOptions): Promise<void>;
export declare function backupSync(options: BackupOptions): void;
/** Replaces what the store holds with the backup `file`, in one step; a file that is not a whole store of ours is refused and the store left as it was. */
export declare function restore(options: BackupOptions): Promise<void>;
export declare function restoreSync(options: BackupOptions): void;

/** Hands each log record of the library to `receive` (severity 0 information to 3 fatal); null stops. */
export declare function setLogCallback(receive: ((severity: number, message: string) => void) | null): void;

export interface LibraryVersion {
    major: number;
    minor: number;
    patch: number;
    text: string;
}
/**
 * Whether the process was started with its standard output closed, where Node put /dev/null in
 * its place: a deliver callback that writes there throws instead, so that the start is not
 * recorded. False where the system cannot tell (off Linux).
 */
export declare function standardOutputClosed(): boolean;

/**
 * Where a product's store is when `store` is absent, in the library's words, PRODUCT standing
 * for the product's name ("$XDG_STATE_HOME/kestrin/PRODUCT or ~/.local/state/kestrin/PRODUCT").
 */
export declare function defaultStoreRule(): string;
/** The loaded library's version. */
export declare function libraryVersion(): LibraryVersion;
/** Where the loaded library came from: a path, or the name that the system's loader resolved. */
export declare function libraryPath(): string;

/** This package's version, the project's. */
export declare const version: string;

/** A call of the library failed; `status` is the C interface's status value, the message the library's own. */
export declare class KestrinError extends Error {
    constructor(status: number, message: string, options?: { cause?: unknown });
    readonly status: number;
}
/** Another process held the store for longer than the busy timeout; nothing was recorded. */
export declare class BusyError extends KestrinError {}
/** The store is not ours, of a newer format, damaged, or not trusted; it was left as it was. */
export declare class StoreRefusedError extends KestrinError {
    /** The library's reason ("not ours", "newer schema", "damaged", "refused for safety", "input/output", "not found"), or null. */
    readonly reason: string | null;
}
/** The file system had no room; nothing was recorded. */
export declare class DiskFullError extends KestrinError {}
/** An argument was out of its range. */
export declare class BadArgumentError extends KestrinError {}
/** A callback reported a failure. */
export declare class CallbackFailedError extends KestrinError {}
/** A call made from inside the log callback. */
export declare class InLogCallbackError extends KestrinError {}
/** A start while this thread has one open on the same store, or a synchronous call while an asynchronous one is in flight. */
export declare class NestedStartError extends KestrinError {}
/** The platform's store has no such call: the registry store (Windows) has no backup nor restore. Nothing was changed. */
export declare class UnsupportedError extends KestrinError {}
/**
 * The library could not be found or loaded, or is not the one this package needs; thrown by the
 * package's require itself on a platform that has no package of its library.
 */
export declare class LibraryNotFoundError extends Error {}
