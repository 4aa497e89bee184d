// ANSI code pages and our string forms over them. On Windows the platform's
// own. Here the system one follows the locale's language as Windows does
// (VARKEL_ACP overrides it); each thread may set its own for CP_THREAD_ACP.
// Conversions are thread-safe. The pages the platform converts by table
// convert as its own tables do; 54936 and pages the platform lacks that iconv
// knows (as CPnnn or ISO-8859-n) go through iconv; CP_UTF8 is always there.
#pragma once

#include <string>
#include <string_view>

#include "platform/com.h"

#ifndef _WIN32
constexpr UINT CP_ACP = 0;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF8 = 65001;

// The system ANSI code page: VARKEL_ACP when it names a code page we convert
// (else a warning on stderr), otherwise from the language of LC_ALL, LC_CTYPE
// or LANG (the first set): 936 for zh_CN, 950 for zh_TW, 932 for ja, 1251 for
// ru, 1252 for most Western locales and for C/POSIX.
UINT GetACP();
// The calling thread's ANSI code page: the system one unless the thread set its own.
UINT GetThreadACP();
// Sets the calling thread's code page; 0 returns it to the system one.
void SetThreadACP(UINT codePage);

// Win32-shaped conversions. The flags are accepted and ignored (the default
// behaviour is the only one). A length of -1 converts up to and including the
// terminating zero; an explicit length passes zeros through. With outSize 0
// they return the size needed; a buffer too small fails. A character the code
// page lacks becomes its best fit where the platform has one (U+0101 to 'a'
// in 1252), else the page's default character (or *defaultChar, *usedDefault
// set), one per UTF-16 unit, so a surrogate pair gives two. Bytes decode as
// the platform's tables say (0xFF in 936 is U+F8F5). CP_UTF8 takes no
// defaultChar or usedDefault (it fails with them) and gives U+FFFD for a lone
// surrogate or an ill-formed byte sequence. Return 0 on failure (bad
// arguments, unknown code page, too small).
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCOLESTR wide, int wideLength, char* out,
                        int outSize, const char* defaultChar, BOOL* usedDefault);
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* bytes, int length, OLECHAR* out,
                        int outSize);
#endif

// Whether the page writes every ASCII character as that byte, alone: never
// inside a multi-byte sequence or after a shift code. Such a page's form of
// a text is its ASCII runs as they are and the form of each run between.
bool WritesAsciiAlone(UINT codePage);

// Over WideCharToMultiByte and MultiByteToWideChar (no terminator in the
// result); empty for an unknown code page. Throw std::bad_alloc when memory
// runs out.
std::string ToAnsi(OleStringView wide, UINT codePage = CP_ACP);
OleString FromAnsi(std::string_view bytes, UINT codePage = CP_ACP);
