# The one place that chooses the platform's durable store: the registry on
# Windows, SQLite on POSIX systems (none when KESTRIN_BUILD_SQLITE_STORE is
# off). The stores' folders, targets and the per-platform files of the
# one-call start and launch-host all follow from the two names set here;
# without a durable store neither the one-call start nor the C interface,
# whose durable calls are the start's, is built.
#
#   KESTRIN_DURABLE_STORE     Registry or Sqlite (empty: no durable store);
#                             services/<lower case>/ builds Kestrin<it>Store
#   KESTRIN_DURABLE_PLATFORM  Windows or Posix: the suffix of the start's
#                             files that open the store and its machine record
if(WIN32)
    set(KESTRIN_DURABLE_STORE Registry)
    set(KESTRIN_DURABLE_PLATFORM Windows)
elseif(KESTRIN_BUILD_SQLITE_STORE)
    set(KESTRIN_DURABLE_STORE Sqlite)
    set(KESTRIN_DURABLE_PLATFORM Posix)
else()
    set(KESTRIN_DURABLE_STORE "")
    set(KESTRIN_DURABLE_PLATFORM "")
endif()
