// What one start decided, the versions recorded before it and its launch
// facts: every field of the C interface's start result, read once from the
// library's struct, with the JSON line that the library writes for it.
using System;
using System.Collections.Generic;
using System.Collections.ObjectModel;

namespace Kestrin
{
    /// <summary>
    /// The answer of <see cref="Launch.Start"/>. Texts are "" where the store
    /// holds none; versions are written with full stops ("1.4.2") and times
    /// in UTC as an installation's time is written
    /// (2026-12-22T14:33:58.123456Z).
    /// </summary>
    public sealed class StartResult
    {
        readonly string json;

        internal StartResult(NativeMethods.StartResult raw, string json)
        {
            this.json = json;
            ProductLaunchType = (LaunchType)raw.ProductLaunchType;
            ApplicationLaunchType = (LaunchType)raw.ApplicationLaunchType;
            FirstProductLaunch = raw.FirstProductLaunch != 0;
            FirstApplicationLaunch = raw.FirstApplicationLaunch != 0;
            PreviousProductVersion = Utf8.FromField(raw.PreviousProductVersion);
            PreviousApplicationVersion = Utf8.FromField(raw.PreviousApplicationVersion);
            ProductLaunchCount = raw.ProductLaunchCount;
            ApplicationLaunchCount = raw.ApplicationLaunchCount;
            FirstProductLaunchTime = Utf8.FromField(raw.FirstProductLaunchTime);
            FirstApplicationLaunchTime = Utf8.FromField(raw.FirstApplicationLaunchTime);
            PreviousProductLaunchTime = Utf8.FromField(raw.PreviousProductLaunchTime);
            PreviousApplicationLaunchTime = Utf8.FromField(raw.PreviousApplicationLaunchTime);
            FirstProductVersion = Utf8.FromField(raw.FirstProductVersion);
            FirstApplicationVersion = Utf8.FromField(raw.FirstApplicationVersion);
            // The library never fills more than the array holds; the bound
            // keeps a damaged count from reading past it.
            int count = (int)Math.Min(raw.ProductVersionHistoryCount,
                                      (uint)NativeMethods.VersionHistorySize);
            var history = new string[count];
            for (int i = 0; i < count; ++i)
            {
                history[i] = Utf8.FromField(raw.ProductVersionHistory,
                                            i * NativeMethods.VersionTextSize,
                                            NativeMethods.VersionTextSize);
            }
            ProductVersionHistory = new ReadOnlyCollection<string>(history);
            FirstLaunchOfThisVersion = raw.FirstLaunchOfThisVersion != 0;
            Downgrade = raw.Downgrade != 0;
            InstallationRecord = Utf8.FromField(raw.InstallationRecord);
            InstallationRecordSource = (InstallationRecordSource)raw.InstallationRecordSource;
        }

        /// <summary>The product's launch type.</summary>
        public LaunchType ProductLaunchType { get; private set; }

        /// <summary>The application's launch type: any integer that the product store held.</summary>
        public LaunchType ApplicationLaunchType { get; private set; }

        /// <summary>True when the product's launch type is <see cref="LaunchType.JustInstalled"/> or <see cref="LaunchType.Updated"/>.</summary>
        public bool FirstProductLaunch { get; private set; }

        /// <summary>True when the application's launch type is <see cref="LaunchType.JustInstalled"/> or <see cref="LaunchType.Updated"/>.</summary>
        public bool FirstApplicationLaunch { get; private set; }

        /// <summary>The version that the product's store held before this start; "" where none.</summary>
        public string PreviousProductVersion { get; private set; }

        /// <summary>The version that the application's store held before this start; "" where none.</summary>
        public string PreviousApplicationVersion { get; private set; }

        /// <summary>The product's launch count, this start included.</summary>
        public long ProductLaunchCount { get; private set; }

        /// <summary>The application's launch count, this start included.</summary>
        public long ApplicationLaunchCount { get; private set; }

        /// <summary>The time of the product's first recorded start.</summary>
        public string FirstProductLaunchTime { get; private set; }

        /// <summary>The time of the application's first recorded start.</summary>
        public string FirstApplicationLaunchTime { get; private set; }

        /// <summary>The time of the product's start before this one; "" where none.</summary>
        public string PreviousProductLaunchTime { get; private set; }

        /// <summary>The time of the application's start before this one; "" where none.</summary>
        public string PreviousApplicationLaunchTime { get; private set; }

        /// <summary>The version of the product's first recorded start.</summary>
        public string FirstProductVersion { get; private set; }

        /// <summary>The version of the application's first recorded start.</summary>
        public string FirstApplicationVersion { get; private set; }

        /// <summary>
        /// The versions of the product that ran, in the order of their first
        /// start: the first one and the 31 newest.
        /// </summary>
        public IReadOnlyList<string> ProductVersionHistory { get; private set; }

        /// <summary>True when this version of the product never ran before; false after a downgrade back to a version that ran.</summary>
        public bool FirstLaunchOfThisVersion { get; private set; }

        /// <summary>True when the running version is lower than the previous one.</summary>
        public bool Downgrade { get; private set; }

        /// <summary>The installation record that the decision used; "" where none.</summary>
        public string InstallationRecord { get; private set; }

        /// <summary>Where <see cref="InstallationRecord"/> came from.</summary>
        public InstallationRecordSource InstallationRecordSource { get; private set; }

        /// <summary>
        /// The answer as one line of JSON without a newline, as the library
        /// writes it: the same bytes, as UTF-8, that <c>launch-host start
        /// --json</c> prints for the same start.
        /// </summary>
        public string ToJson()
        {
            return json;
        }
    }
}
