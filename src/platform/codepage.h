// ANSI code pages: the system one follows the locale's language as Windows
// does (VARKEL_ACP overrides it); each thread may set its own for CP_THREAD_ACP.
#pragma once

#include <string>
#include <string_view>

#include "platform/com.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF8 = 65001;

// The system ANSI code page (936 for zh_CN, 1252 for most Western locales...).
UINT GetACP();
// The calling thread's ANSI code page: the system one unless the thread set its own.
UINT GetThreadACP();
// Sets the calling thread's code page; 0 returns it to the system one.
void SetThreadACP(UINT codePage);

// Win32-shaped conversions. A length of -1 converts up to and including the
// terminating zero. With outSize 0 they return the size needed. Characters the
// code page lacks become '?' (or *defaultChar). Return 0 on failure.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCOLESTR wide, int wideLength, char* out,
                        int outSize, const char* defaultChar, BOOL* usedDefault);
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* bytes, int length, OLECHAR* out,
                        int outSize);

// Convenience forms over the two above (no terminator in the result).
std::string ToAnsi(std::u16string_view wide, UINT codePage = CP_ACP);
std::u16string FromAnsi(std::string_view bytes, UINT codePage = CP_ACP);
