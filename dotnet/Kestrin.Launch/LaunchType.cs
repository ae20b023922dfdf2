// How a start relates to the installation, for the product and for the
// application: the values that the stores hold and the C interface returns.
namespace Kestrin
{
    /// <summary>
    /// How a start relates to the installation. The values are those that the
    /// stores record, so an application's launch type may be any integer that
    /// the product store held; <see cref="Launch.LaunchTypeText"/> names it.
    /// </summary>
    public enum LaunchType
    {
        /// <summary>No launch type was decided.</summary>
        Undetermined = 0,
        /// <summary>The first start after a fresh installation.</summary>
        JustInstalled = 1,
        /// <summary>The first start after an installation over an existing one of the same version.</summary>
        Reinstalled = 2,
        /// <summary>The first start of another version than the one that ran before, a downgrade included.</summary>
        Updated = 3,
        /// <summary>Any other start.</summary>
        UsualLaunch = 4,
    }
}
