#include "model/reader.h"
// Stub: to be written.
bool OpenInputDataFile(std::string_view) { return false; }
void OpenInputDataMemory(std::string_view, std::string_view) {}
void CloseInputDataFile() {}
bool ReadDataHeader() { return true; }
void ReadNodeRecords() {}
void ReadSupportsAndOption() {}
int ReadText(char*, int) { return 0; }
void SkipRestOfLine() {}
std::int32_t ReadInteger() { return 0; }
Real ReadReal() { return 0; }
bool ConvertIntegerToken(std::string_view, std::int32_t*) { return false; }
bool ConvertRealToken(std::string_view, Real*) { return false; }
