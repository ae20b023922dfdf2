// Where the installation record that a start's decision used came from.
namespace Kestrin
{
    /// <summary>
    /// Where the installation record that a start's decision used came from
    /// (<see cref="StartResult.InstallationRecord"/>).
    /// </summary>
    public enum InstallationRecordSource
    {
        /// <summary>There was none.</summary>
        None = 0,
        /// <summary>The user's product store, written by <see cref="Launch.Install"/>.</summary>
        User = 1,
        /// <summary>The machine's record, written by <see cref="Launch.InstallMachine"/>.</summary>
        Machine = 2,
        /// <summary>The identity of the installation's file (<see cref="StartOptions.InstallationFile"/>).</summary>
        File = 3,
    }
}
