/* The launch-type processor's C interface, for hosts of any compiler and
 * language. It compiles as C99 and as C++. Every function is exported with
 * the prefix kestrin_; on 32-bit Windows every function and callback is
 * __cdecl, and every type below has the platform's plain C layout, built only
 * of fixed-size integers, pointers and size_t, so that an MSVC host, a C host
 * and a foreign-function interface agree with the DLL.
 *
 * A host describes its services as tables of callbacks, each with a context
 * pointer of its own, and calls kestrin_decide_launch once per start. No C++
 * exception crosses this interface: every failure comes back as a status,
 * with a message that kestrin_last_error gives. */
#ifndef KESTRIN_LAUNCH_TYPE_PROCESSOR_H
#define KESTRIN_LAUNCH_TYPE_PROCESSOR_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define KESTRIN_CALL __cdecl
#if defined(LAUNCHTYPEPROCESSORC_BUILD)
#define KESTRIN_C_API __declspec(dllexport)
#else
#define KESTRIN_C_API __declspec(dllimport)
#endif
#else
#define KESTRIN_CALL
#define KESTRIN_C_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What a function returns. */
typedef int32_t kestrin_status;
#define KESTRIN_OK 0
/* A required argument, or a required callback of a table, was null. */
#define KESTRIN_NULL_ARGUMENT 1
/* A host callback reported a failure (returned non-zero). */
#define KESTRIN_CALLBACK_FAILED 2
/* Anything else that failed inside the library, memory exhaustion included. */
#define KESTRIN_INTERNAL_ERROR 3

/* The launch types, as the signed 32-bit integers that stores hold. An
 * application launch type may be any integer that the product store held. */
#define KESTRIN_UNDETERMINED 0
#define KESTRIN_JUST_INSTALLED 1
#define KESTRIN_REINSTALLED 2
#define KESTRIN_UPDATED 3
#define KESTRIN_USUAL_LAUNCH 4

/* A text that a callback hands back to the library. The callback passes its
 * bytes to kestrin_text_set, which copies them before it returns: neither
 * side ever frees the other's memory, and a text may hold any bytes,
 * NUL bytes included. */
typedef struct kestrin_text kestrin_text;

/* Copies `size` bytes at `data` into `text`, replacing what it held.
 * Returns KESTRIN_NULL_ARGUMENT for a null `text`, or a null `data` with a
 * non-zero size. */
KESTRIN_C_API kestrin_status KESTRIN_CALL kestrin_text_set(kestrin_text* text, const char* data,
                                                           size_t size);

/* A settings store: the product's or the application's. Keys and texts are
 * byte strings passed as pointer and size, not NUL-terminated. Each callback
 * returns 0 on success and any other value to report a failure, which ends
 * the start with KESTRIN_CALLBACK_FAILED. All four are required. */
typedef struct kestrin_settings_store {
    void* context;
    /* Sets *found to 1 and hands the text under the key to `value`, or sets
     * *found to 0 when the key holds no text. */
    int32_t(KESTRIN_CALL* get_string)(void* context, const char* key, size_t key_size,
                                      kestrin_text* value, int32_t* found);
    /* Sets *found to 1 and *value to the integer under the key, or sets
     * *found to 0 when the key holds no integer. */
    int32_t(KESTRIN_CALL* get_int)(void* context, const char* key, size_t key_size, int32_t* value,
                                   int32_t* found);
    int32_t(KESTRIN_CALL* set_string)(void* context, const char* key, size_t key_size,
                                      const char* value, size_t value_size);
    int32_t(KESTRIN_CALL* set_int)(void* context, const char* key, size_t key_size, int32_t value);
} kestrin_settings_store;

/* The version of the running build: `count` components (0 to 4), most
 * significant first; 1.4.2 is {{1, 4, 2, 0}, 3}. */
typedef struct kestrin_version {
    uint32_t components[4];
    uint32_t count;
} kestrin_version;

/* The clock: sets *seconds to the current time as seconds since
 * 1970-01-01 00:00:00 UTC. Returns 0 on success. Required. */
typedef struct kestrin_clock {
    void* context;
    int32_t(KESTRIN_CALL* now)(void* context, int64_t* seconds);
} kestrin_clock;

/* What one start decided. The first-launch answers are 1 or 0. */
typedef struct kestrin_launch_result {
    int32_t product_launch_type;
    int32_t application_launch_type;
    int32_t first_product_launch;
    int32_t first_application_launch;
} kestrin_launch_result;

/* Decides the launch types of this start from the two stores, the version
 * and the clock, writes its one log record, and records the start in the
 * stores so that the next one is a usual launch. On KESTRIN_OK, `result`
 * holds the answers. On any other status `result` is left as it was, and the
 * stores hold what was written before the failure, as with the C++
 * interface. */
KESTRIN_C_API kestrin_status KESTRIN_CALL kestrin_decide_launch(
    const kestrin_settings_store* product, const kestrin_settings_store* application,
    const kestrin_version* version, const kestrin_clock* clock, kestrin_launch_result* result);

/* The message of the last failure of a kestrin_ call on this thread, as a
 * NUL-terminated UTF-8 text owned by the library and valid until the next
 * kestrin_ call on the thread; "" when the last call succeeded. */
KESTRIN_C_API const char* KESTRIN_CALL kestrin_last_error(void);

/* The text of a launch type, as the log record gives it: "JustInstalled",
 * "Reinstalled", "Updated", "UsualLaunch", or "<UNKNOWN>" for any other
 * value. A static NUL-terminated text. */
KESTRIN_C_API const char* KESTRIN_CALL kestrin_launch_type_text(int32_t launch_type);

/* Receives each log record instead of glog's own output while it is set:
 * its severity (0 information, 1 warning, 2 error, 3 fatal) and its message,
 * without a prefix, as pointer and size. */
typedef void(KESTRIN_CALL* kestrin_log_callback)(void* context, int32_t severity,
                                                 const char* message, size_t size);

/* Sets the receiver of log records, replacing the previous one; a null
 * `callback` restores glog's own output. */
KESTRIN_C_API kestrin_status KESTRIN_CALL kestrin_set_log_callback(kestrin_log_callback callback,
                                                                   void* context);

#ifdef __cplusplus
}
#endif

#endif
