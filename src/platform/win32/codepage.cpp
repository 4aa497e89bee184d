/*
 * Converts text between UTF-16 and the bytes of a Windows code page, and probes whether a page
 * keeps ASCII as single bytes. Both conversions ask the system twice, first for the size and then
 * for the data, and give an empty string when the size query fails.
 */
#include "platform/codepage.h"

bool WritesAsciiAlone(UINT codePage) {
  // The ISO-2022 pages (5022x) and others of 5xxxx keep shift states between
  // characters; every ASCII character alone is still written as itself there.
  if (codePage >= 50000 && codePage < 60000) return false;
  OLECHAR ascii[127];
  for (int c = 1; c < 128; ++c) ascii[c - 1] = static_cast<OLECHAR>(c);
  // Room for four bytes a character lets a longer form be written and then rejected by the count,
  // which must be exactly 127.
  char bytes[4 * 127];
  if (WideCharToMultiByte(codePage, 0, ascii, 127, bytes, sizeof bytes, nullptr, nullptr) != 127)
    return false;
  for (int c = 1; c < 128; ++c) {
    if (bytes[c - 1] != static_cast<char>(c)) return false;  // an EBCDIC page
  }
  return true;
}

std::string ToAnsi(OleStringView wide, UINT codePage) {
  // The system call rejects a zero length, so empty text is answered here.
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  const int size =
      WideCharToMultiByte(codePage, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), length, bytes.data(), size, nullptr, nullptr);
  return bytes;
}

OleString FromAnsi(std::string_view bytes, UINT codePage) {
  if (bytes.empty()) return {};
  const int length = static_cast<int>(bytes.size());
  const int size = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
  if (size <= 0) return {};
  OleString wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), length, wide.data(), size);
  return wide;
}
