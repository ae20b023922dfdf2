// Plays a product's life through the Kestrin.Launch assembly as a host that
// took it from the NuGet package uses it, and checks every answer: the launch
// types, the launch facts, the JSON line, the installer's calls, the reset,
// a backup and its restore, and the failures with their statuses.
//
//     mono PackageCheck.exe life FOLDER VERSION [MACHINE_RECORDS]
//     mono PackageCheck.exe layout
//
// `life` uses stores under FOLDER only, and expects the library's version to
// be VERSION; with MACHINE_RECORDS (the folder that KESTRIN_MACHINE_RECORDS
// names, as root) it also records an installation for the machine. `layout`
// prints each native struct's size and each field's offset as marshalled,
// "struct.field offset" a line, for a check against a C compiler's.
// Exit status: 0 when every check held, 1 otherwise.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text;
using Kestrin;

static class PackageCheck
{
    const string Product = "Demo";
    static int failures;

    static void Check<T>(string what, T expected, T actual)
    {
        if (EqualityComparer<T>.Default.Equals(expected, actual)) return;
        Console.Error.WriteLine("FAIL: " + what + ": expected " + expected + ", got " + actual);
        ++failures;
    }

    static void Fail(string what)
    {
        Console.Error.WriteLine("FAIL: " + what);
        ++failures;
    }

    // One start of the life and what it must answer. Before it, `Before`
    // (an installation, a reset) runs on the same store.
    sealed class Step
    {
        public string Name;
        public Action<StoreOptions> Before;
        public string Application;
        public string Version;
        public LaunchType Product;
        public LaunchType ApplicationType;
        public long ProductCount;
        public long ApplicationCount;
        public string PreviousProductVersion;
        public string PreviousApplicationVersion;
        public string[] History;
        public bool FirstOfVersion;
        public bool Downgrade;
        public InstallationRecordSource Source;
        public string Record = "";
    }

    static readonly Step[] Life =
    {
        new Step { Name = "a fresh installation", Application = "Editor", Version = "1.4.2",
                   Product = LaunchType.JustInstalled, ApplicationType = LaunchType.JustInstalled,
                   ProductCount = 1, ApplicationCount = 1, PreviousProductVersion = "",
                   PreviousApplicationVersion = "", History = new[] { "1.4.2" },
                   FirstOfVersion = true },
        new Step { Name = "a usual start", Application = "Editor", Version = "1.4.2",
                   Product = LaunchType.UsualLaunch, ApplicationType = LaunchType.UsualLaunch,
                   ProductCount = 2, ApplicationCount = 2, PreviousProductVersion = "1.4.2",
                   PreviousApplicationVersion = "1.4.2", History = new[] { "1.4.2" } },
        new Step { Name = "an update", Application = "Editor", Version = "1.5.0",
                   Product = LaunchType.Updated, ApplicationType = LaunchType.Updated,
                   ProductCount = 3, ApplicationCount = 3, PreviousProductVersion = "1.4.2",
                   PreviousApplicationVersion = "1.4.2", History = new[] { "1.4.2", "1.5.0" },
                   FirstOfVersion = true },
        // A first start of another application takes the product's last
        // recorded launch type.
        new Step { Name = "another application after the update", Application = "Viewer",
                   Version = "1-5-0", Product = LaunchType.UsualLaunch,
                   ApplicationType = LaunchType.Updated, ProductCount = 4, ApplicationCount = 1,
                   PreviousProductVersion = "1.5.0", PreviousApplicationVersion = "",
                   History = new[] { "1.4.2", "1.5.0" } },
        new Step { Name = "a downgrade", Application = "Editor", Version = "1.4.2",
                   Product = LaunchType.Updated, ApplicationType = LaunchType.Updated,
                   ProductCount = 5, ApplicationCount = 4, PreviousProductVersion = "1.5.0",
                   PreviousApplicationVersion = "1.5.0", History = new[] { "1.4.2", "1.5.0" },
                   Downgrade = true },
        new Step { Name = "a reinstallation by the installer",
                   Before = store => Launch.Install(store, "2026-12-01T09:30:00Z"),
                   Application = "Editor", Version = "1.4.2", Product = LaunchType.Reinstalled,
                   ApplicationType = LaunchType.Reinstalled, ProductCount = 6,
                   ApplicationCount = 5, PreviousProductVersion = "1.4.2",
                   PreviousApplicationVersion = "1.4.2", History = new[] { "1.4.2", "1.5.0" },
                   Source = InstallationRecordSource.User, Record = "2026-12-01T09:30:00Z" },
        new Step { Name = "a usual start after a reset of the counts",
                   Before = store => Launch.ResetLaunchCounts(store), Application = "Editor",
                   Version = "1.4.2", Product = LaunchType.UsualLaunch,
                   ApplicationType = LaunchType.UsualLaunch, ProductCount = 1,
                   ApplicationCount = 1, PreviousProductVersion = "1.4.2",
                   PreviousApplicationVersion = "1.4.2", History = new[] { "1.4.2", "1.5.0" },
                   Source = InstallationRecordSource.User, Record = "2026-12-01T09:30:00Z" },
    };

    static bool IsFirst(LaunchType type)
    {
        return type == LaunchType.JustInstalled || type == LaunchType.Updated;
    }

    static string Text(string text)
    {
        return "\"" + text + "\"";
    }

    static string Flag(bool flag)
    {
        return flag ? "true" : "false";
    }

    // The JSON line is the library's, made from the struct that the typed
    // fields were read from: written again from them here (none of this
    // test's texts needs escaping), it is the same line, so that every field
    // is read from its own place.
    static void CheckLine(string name, StartResult result)
    {
        string expected = "{\"product\":" + Text(result.ProductLaunchType.ToString()) +
            ",\"application\":" + Text(result.ApplicationLaunchType.ToString()) +
            ",\"firstProductLaunch\":" + Flag(result.FirstProductLaunch) +
            ",\"firstApplicationLaunch\":" + Flag(result.FirstApplicationLaunch) +
            ",\"previousProductVersion\":" + Text(result.PreviousProductVersion) +
            ",\"previousApplicationVersion\":" + Text(result.PreviousApplicationVersion) +
            ",\"productLaunchCount\":" + result.ProductLaunchCount +
            ",\"applicationLaunchCount\":" + result.ApplicationLaunchCount +
            ",\"firstProductLaunchTime\":" + Text(result.FirstProductLaunchTime) +
            ",\"firstApplicationLaunchTime\":" + Text(result.FirstApplicationLaunchTime) +
            ",\"previousProductLaunchTime\":" + Text(result.PreviousProductLaunchTime) +
            ",\"previousApplicationLaunchTime\":" + Text(result.PreviousApplicationLaunchTime) +
            ",\"firstProductVersion\":" + Text(result.FirstProductVersion) +
            ",\"firstApplicationVersion\":" + Text(result.FirstApplicationVersion) +
            ",\"productVersionHistory\":[" +
            string.Join(",", result.ProductVersionHistory.Select(Text)) + "]" +
            ",\"firstLaunchOfThisVersion\":" + Flag(result.FirstLaunchOfThisVersion) +
            ",\"downgrade\":" + Flag(result.Downgrade) +
            ",\"installationRecord\":" + Text(result.InstallationRecord) +
            ",\"installationRecordSource\":" +
            Text(result.InstallationRecordSource.ToString().ToLowerInvariant()) + "}";
        Check(name + ": the line", expected, result.ToJson());
    }

    static void PlayLife(string folder)
    {
        var store = new StoreOptions { Product = Product, Store = Path.Combine(folder, "life") };
        string firstTime = null, lastTime = null;
        foreach (var step in Life)
        {
            if (step.Before != null) step.Before(store);
            var result = Launch.Start(new StartOptions {
                Product = Product, Store = store.Store, Application = step.Application,
                Version = step.Version });
            string name = step.Name;
            Check(name + ": product", step.Product, result.ProductLaunchType);
            Check(name + ": application", step.ApplicationType, result.ApplicationLaunchType);
            Check(name + ": first product launch", IsFirst(step.Product), result.FirstProductLaunch);
            Check(name + ": first application launch", IsFirst(step.ApplicationType),
                  result.FirstApplicationLaunch);
            Check(name + ": previous product version", step.PreviousProductVersion,
                  result.PreviousProductVersion);
            Check(name + ": previous application version", step.PreviousApplicationVersion,
                  result.PreviousApplicationVersion);
            Check(name + ": product launch count", step.ProductCount, result.ProductLaunchCount);
            Check(name + ": application launch count", step.ApplicationCount,
                  result.ApplicationLaunchCount);
            Check(name + ": history", string.Join(" ", step.History),
                  string.Join(" ", result.ProductVersionHistory));
            Check(name + ": first launch of this version", step.FirstOfVersion,
                  result.FirstLaunchOfThisVersion);
            Check(name + ": downgrade", step.Downgrade, result.Downgrade);
            Check(name + ": record source", step.Source, result.InstallationRecordSource);
            Check(name + ": record", step.Record, result.InstallationRecord);
            Check(name + ": first product version", "1.4.2", result.FirstProductVersion);
            Check(name + ": first application version",
                  step.Application == "Viewer" ? "1.5.0" : "1.4.2", result.FirstApplicationVersion);
            // The first start's time stays the first; the time before each
            // start after it is the first start's or a later one.
            if (firstTime == null)
            {
                firstTime = result.FirstProductLaunchTime;
                if (firstTime.Length == 0) Fail(name + ": no first launch time");
                Check(name + ": previous product launch time", "", result.PreviousProductLaunchTime);
            }
            else
            {
                Check(name + ": first product launch time", firstTime, result.FirstProductLaunchTime);
                string previous = result.PreviousProductLaunchTime;
                if (lastTime == null) Check(name + ": previous product launch time", firstTime, previous);
                if (previous.Length == 0 || string.CompareOrdinal(previous, lastTime ?? firstTime) < 0)
                {
                    Fail(name + ": previous product launch time " + previous + " before " +
                         (lastTime ?? firstTime));
                }
                lastTime = previous;
            }
            // An application's first start has no time before it.
            bool applicationsFirst = step.PreviousApplicationVersion.Length == 0;
            if (result.FirstApplicationLaunchTime.Length == 0)
            {
                Fail(name + ": no first application launch time");
            }
            Check(name + ": a previous application launch time", !applicationsFirst,
                  result.PreviousApplicationLaunchTime.Length != 0);
            CheckLine(name, result);
            Console.WriteLine("ok: " + name + ": " + result.ToJson());
        }
    }

    // A start that must fail with `status`, and record nothing.
    sealed class Refusal
    {
        public string Name;
        public string Product = PackageCheck.Product;
        public string Store;
        public string Application = "Editor";
        public string Version = "1.4.2";
        public Status Status;
        public string Reason;
    }

    static void PlayRefusals(string folder)
    {
        string refused = Path.Combine(folder, "refused");
        Directory.CreateDirectory(refused);
        File.WriteAllText(Path.Combine(refused, "settings.db"), "not a database, not ours");
        string store = Path.Combine(folder, "refusals");
        var refusals = new[] {
            new Refusal { Name = "a store that is not ours", Store = refused,
                          Status = Status.StoreRefused, Reason = "not ours" },
            new Refusal { Name = "a text that is no version", Store = store, Version = "1.x",
                          Status = Status.BadArgument },
            new Refusal { Name = "five components", Store = store, Version = "1.2.3.4.5",
                          Status = Status.BadArgument },
            new Refusal { Name = "no version", Store = store, Version = null,
                          Status = Status.BadArgument },
            new Refusal { Name = "an application's name with a backslash", Store = store,
                          Application = "Editor\\Tools", Status = Status.BadArgument },
            new Refusal { Name = "an empty application", Store = store, Application = "",
                          Status = Status.BadArgument },
            new Refusal { Name = "a product's name with a slash", Store = store,
                          Product = "Demo/Other", Status = Status.BadArgument },
            new Refusal { Name = "no application", Store = store, Application = null,
                          Status = Status.NullArgument },
        };
        foreach (var refusal in refusals)
        {
            try
            {
                Launch.Start(new StartOptions { Product = refusal.Product, Store = refusal.Store,
                                                Application = refusal.Application,
                                                Version = refusal.Version });
                Fail(refusal.Name + ": the start succeeded");
            }
            catch (KestrinException error)
            {
                Check(refusal.Name + ": status", refusal.Status, error.Status);
                Check(refusal.Name + ": reason", refusal.Reason, error.Reason);
                if (error.Message.Length == 0) Fail(refusal.Name + ": no message");
                Console.WriteLine("ok: " + refusal.Name + ": " + error.Status + ": " + error.Message);
            }
        }
        // None of them recorded anything: the first start is a fresh one.
        var first = Launch.Start(new StartOptions { Product = Product, Store = store,
                                                    Application = "Editor", Version = "1.4.2" });
        Check("after the refusals: product", LaunchType.JustInstalled, first.ProductLaunchType);
        Check("after the refusals: product launch count", 1L, first.ProductLaunchCount);
        try
        {
            Launch.ResetLaunchCounts(new StoreOptions { Product = Product, Store = refused });
            Fail("a reset of a store that is not ours succeeded");
        }
        catch (KestrinException error)
        {
            Check("a reset of a store that is not ours: status", Status.StoreRefused, error.Status);
        }
    }

    // The deliver callback sees the answer before the commit: an exception
    // from it records nothing and comes out of Start as it was thrown.
    static void PlayDelivery(string folder)
    {
        var options = new StartOptions { Product = Product, Store = Path.Combine(folder, "deliver"),
                                         Application = "Editor", Version = "1.4.2" };
        var failure = new IOException("the answer cannot be written");
        options.Deliver = result => { throw failure; };
        try
        {
            Launch.Start(options);
            Fail("a start whose delivery failed succeeded");
        }
        catch (IOException error)
        {
            Check("a failed delivery: the exception is the host's", (Exception)failure,
                  (Exception)error);
        }

        StartResult seen = null;
        options.Deliver = result => { seen = result; };
        var answer = Launch.Start(options);
        Check("the delivery that failed, delivered: product", LaunchType.JustInstalled,
              answer.ProductLaunchType);
        Check("the delivery that failed, delivered: count", 1L, answer.ProductLaunchCount);
        Check("the delivered answer is the returned one", seen == null ? "" : seen.ToJson(),
              answer.ToJson());

        // A start of the same product from inside the delivery would wait
        // for itself.
        options.Deliver = result => Launch.Start(new StartOptions {
            Product = Product, Store = options.Store, Application = "Viewer", Version = "1.4.2" });
        try
        {
            Launch.Start(options);
            Fail("a start nested in its delivery succeeded");
        }
        catch (KestrinException error)
        {
            Check("a start nested in its delivery: status", Status.NestedStart, error.Status);
        }
        options.Deliver = null;
        Check("after the nested start: count", 2L, Launch.Start(options).ProductLaunchCount);
        Console.WriteLine("ok: the deliver callback");
    }

    // A portable installation names its file: with no record, its identity
    // stands in for one.
    static void PlayInstallationFile(string folder, string file)
    {
        var options = new StartOptions { Product = Product, Store = Path.Combine(folder, "portable"),
                                         Application = "Editor", Version = "1.4.2",
                                         InstallationFile = file };
        var result = Launch.Start(options);
        Check("a portable start: record source", InstallationRecordSource.File,
              result.InstallationRecordSource);
        if (!result.InstallationRecord.StartsWith("file:"))
        {
            Fail("a portable start: record " + result.InstallationRecord);
        }
        CheckLine("a portable start", result);
        Check("a portable start again: product", LaunchType.UsualLaunch,
              Launch.Start(options).ProductLaunchType);
        Console.WriteLine("ok: an installation file: " + result.InstallationRecord);
    }

    // A call that must fail with `status`, its message holding `text`.
    static void CheckRefused(string name, Action call, Status status, string text)
    {
        try
        {
            call();
            Fail(name + ": it succeeded");
        }
        catch (KestrinException error)
        {
            Check(name + ": status", status, error.Status);
            if (!error.Message.Contains(text)) Fail(name + ": the message " + error.Message);
            // A refused store's reason is the words that its message names.
            Check(name + ": reason", status == Status.StoreRefused ? text : null, error.Reason);
        }
    }

    // A restore brings back what the backup held; what the library refuses
    // leaves the store and the file as they were.
    static void PlayBackup(string folder)
    {
        var store = new StoreOptions { Product = Product, Store = Path.Combine(folder, "backed-up") };
        Func<string, StartResult> start = version => Launch.Start(new StartOptions {
            Product = Product, Store = store.Store, Application = "Editor", Version = version });
        string file = Path.Combine(folder, "backup.db");
        start("1.4.2");
        start("1.4.2");
        Launch.Backup(store, file);
        Check("an update after the backup", LaunchType.Updated, start("1.5.0").ProductLaunchType);
        Launch.Restore(store, file);
        var restored = start("1.4.2");
        Check("after the restore: product", LaunchType.UsualLaunch, restored.ProductLaunchType);
        Check("after the restore: count", 3L, restored.ProductLaunchCount);
        Check("after the restore: history", "1.4.2", string.Join(" ", restored.ProductVersionHistory));

        byte[] backup = File.ReadAllBytes(file);
        string notAStore = Path.Combine(folder, "not-a-store.db");
        File.WriteAllText(notAStore, new string('x', 8192));
        CheckRefused("a backup onto a file that is there", () => Launch.Backup(store, file),
                     Status.StoreRefused, "refused for safety");
        CheckRefused("a restore from a file that is no store", () => Launch.Restore(store, notAStore),
                     Status.StoreRefused, "not ours");
        CheckRefused("a backup into no file", () => Launch.Backup(store, null),
                     Status.NullArgument, "file");
        CheckRefused("a restore from an empty name", () => Launch.Restore(store, ""),
                     Status.BadArgument, "file");
        Check("the backup after the refusals", Convert.ToBase64String(backup),
              Convert.ToBase64String(File.ReadAllBytes(file)));
        var after = start("1.4.2");
        Check("after the refusals: product", LaunchType.UsualLaunch, after.ProductLaunchType);
        Check("after the refusals: count", 4L, after.ProductLaunchCount);
        Console.WriteLine("ok: a backup and its restore");
    }

    static void PlayMachineInstallation(string folder)
    {
        var options = new StartOptions { Product = Product, Store = Path.Combine(folder, "machine"),
                                         Application = "Editor", Version = "1.4.2" };
        Launch.Start(options);
        Launch.InstallMachine(options, "2026-12-02T10:00:00Z");
        var result = Launch.Start(options);
        Check("after a machine's installation: product", LaunchType.Reinstalled,
              result.ProductLaunchType);
        Check("after a machine's installation: source", InstallationRecordSource.Machine,
              result.InstallationRecordSource);
        Check("after a machine's installation: record", "2026-12-02T10:00:00Z",
              result.InstallationRecord);
        CheckLine("after a machine's installation", result);
        Console.WriteLine("ok: a machine's installation");
    }

    // A start without a store goes where the rule's words say: its second
    // form, under the home of its own that the program runs with and no
    // $XDG_STATE_HOME.
    static void PlayDefaultStore()
    {
        string rule = Launch.DefaultStoreRule;
        string[] forms = rule.Split(new[] { " or " }, StringSplitOptions.None);
        if (forms.Length != 2 || !forms[1].StartsWith("~/") || !forms[1].EndsWith("/PRODUCT"))
        {
            Fail("the default store's rule is " + rule);
            return;
        }
        Launch.Start(new StartOptions { Product = "Rule Test", Application = "Editor",
                                        Version = "1.4.2" });
        string store = Environment.GetEnvironmentVariable("HOME") +
                       forms[1].Substring(1).Replace("PRODUCT", "Rule Test");
        Check("a start without a store made " + store, true,
              File.Exists(Path.Combine(store, "settings.db")));
        Console.WriteLine("ok: the default store's rule");
    }

    static int Main(string[] arguments)
    {
        if (arguments.Length == 1 && arguments[0] == "layout") return Layout();
        if (arguments.Length < 3 || arguments.Length > 4 || arguments[0] != "life")
        {
            Console.Error.WriteLine("usage: PackageCheck.exe life FOLDER VERSION [MACHINE_RECORDS]" +
                                    " | layout");
            return 2;
        }
        string folder = arguments[1];
        Check("the library's version", arguments[2], Launch.LibraryVersion);
        Check("the text of a launch type", "Reinstalled", Launch.LaunchTypeText(LaunchType.Reinstalled));
        Check("the text of another value", "<UNKNOWN>", Launch.LaunchTypeText((LaunchType)99));
        PlayLife(folder);
        PlayRefusals(folder);
        PlayDelivery(folder);
        PlayInstallationFile(folder, typeof(PackageCheck).Assembly.Location);
        PlayBackup(folder);
        PlayDefaultStore();
        if (arguments.Length == 4) PlayMachineInstallation(folder);
        if (failures != 0)
        {
            Console.Error.WriteLine(failures + " checks failed");
            return 1;
        }
        Console.WriteLine("all checks held");
        return 0;
    }

    // "ProductLaunchCount" as the header names it, "product_launch_count".
    static string HeaderName(string name)
    {
        var header = new StringBuilder();
        foreach (char c in name)
        {
            if (char.IsUpper(c) && header.Length > 0) header.Append('_');
            header.Append(char.ToLowerInvariant(c));
        }
        return header.ToString();
    }

    // The assembly's mirrors are internal: a host never names them, but
    // their layout is what the library reads.
    static int Layout()
    {
        var assembly = typeof(Launch).Assembly;
        foreach (var pair in new[] { new[] { "StartResult", "kestrin_start_result" },
                                     new[] { "Options", "kestrin_options" } })
        {
            var type = assembly.GetType("Kestrin.NativeMethods+" + pair[0], true);
            Console.WriteLine(pair[1] + " " + Marshal.SizeOf(type));
            foreach (var field in type.GetFields(BindingFlags.Instance | BindingFlags.NonPublic |
                                                 BindingFlags.Public))
            {
                Console.WriteLine(pair[1] + "." + HeaderName(field.Name) + " " +
                                  Marshal.OffsetOf(type, field.Name));
            }
        }
        return 0;
    }
}
