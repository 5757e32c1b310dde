// GoogleTest's main for the Windows test binaries: the C runtime's streams and
// every file it opens in binary mode first, as in the program, so that a test
// (and GoogleTest reading the standard error of a death test) sees the bytes
// as they were written.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  _fmode = _O_BINARY;
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
