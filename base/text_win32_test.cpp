// Names between the program's bytes and the system's UTF-16, and the
// system's error texts.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "base/win32.h"

namespace {

TEST(Win32WideName, Utf8OrElseTheAnsiCodePage) {
  wchar_t wide[16];
  ASSERT_TRUE(Win32WideName("d\xC3\xA0ti.dat", 9, wide, 16));  // UTF-8
  EXPECT_EQ(std::wstring(wide), L"d\u00E0ti.dat");
  ASSERT_TRUE(Win32WideName("\xE8.txt", 5, wide, 16));  // not UTF-8: the ANSI code page
  wchar_t ansi = 0;
  const char e = '\xE8';
  MultiByteToWideChar(CP_ACP, 0, &e, 1, &ansi, 1);
  EXPECT_EQ(std::wstring(wide), std::wstring(1, ansi) + L".txt");
  ASSERT_TRUE(Win32WideName("", 0, wide, 16));
  EXPECT_EQ(std::wstring(wide), L"");
}

TEST(Win32WideName, RefusesAZeroByteAndANameTooLong) {
  wchar_t wide[8];
  EXPECT_FALSE(Win32WideName("a\0b", 3, wide, 8));
  EXPECT_FALSE(Win32WideName("abcdefgh", 8, wide, 8));  // no room for the ending zero
  EXPECT_TRUE(Win32WideName("abcdefg", 7, wide, 8));
}

}  // namespace
