/* Prints the version resource of each file given, one line per file:
 *   FILE|FileVersion|ProductVersion|CompanyName|FileDescription|OriginalFilename|ProductName
 * as Windows' own calls read it; a missing resource or value is "-". */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

/* The order here is the order of the columns after the file's name. */
static const wchar_t* const kNames[] = {L"FileVersion",     L"ProductVersion",   L"CompanyName",
                                        L"FileDescription", L"OriginalFilename", L"ProductName"};

/* The length of -1 converts the closing NUL too, so the buffer is a complete string. A text that
   needs more than 1024 bytes fails to convert and prints as "?". */
static void print_utf8(const wchar_t* text) {
    char buffer[1024];
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, NULL, NULL) > 0) {
        fputs(buffer, stdout);
    } else {
        fputs("?", stdout);
    }
}

int main(int argc, char** argv) {
    int i;
    int failures = 0;
    for (i = 1; i < argc; ++i) {
        wchar_t path[1024];
        DWORD handle = 0;
        DWORD size;
        void* data;
        size_t n;
        MultiByteToWideChar(CP_UTF8, 0, argv[i], -1, path, 1024);
        fputs(argv[i], stdout);
        size = GetFileVersionInfoSizeW(path, &handle);
        data = size ? malloc(size) : NULL;
        /* A size of 0 means there is no version resource to read; data is then NULL, and freeing
           it below does nothing. */
        if (!data || !GetFileVersionInfoW(path, 0, size, data)) {
            puts("|-");
            ++failures;
            free(data);
            continue;
        }
        for (n = 0; n < sizeof kNames / sizeof kNames[0]; ++n) {
            wchar_t query[128];
            wchar_t* value = NULL;
            UINT length = 0;
            /* Only this one string table is asked, so a value kept under another one prints as
               "-". */
            swprintf(query, 128, L"\\StringFileInfo\\040904B0\\%ls", kNames[n]);
            fputs("|", stdout);
            /* The value found points into data, which must therefore live until the row is
               finished. */
            if (VerQueryValueW(data, query, (void**)&value, &length) && length > 0) {
                print_utf8(value);
            } else {
                fputs("-", stdout);
            }
        }
        puts("");
        free(data);
    }
    /* A file without a resource does not stop the others but makes the exit code 1; a single
       missing value does not. */
    return failures ? 1 : 0;
}
