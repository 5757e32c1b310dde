// The text of a file's fault: the action, the file (and where it stands when
// that is not the working folder), the reason.
#include "base/file_fault.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FileFault, TheTextNamesTheActionTheFileWhereItStandsAndTheReason) {
  const struct {
    const char* where;
    const char* text;
  } cases[] = {
      {"", "scrittura della nuova Relazione.csv: disco pieno"},
      {"archivio/vera.csv", "scrittura della nuova Relazione.csv (in archivio/vera.csv): disco pieno"},
  };
  for (const auto& c : cases) {
    char buffer[128];
    const std::size_t length = FormatFileFaultWithReason(buffer, sizeof buffer, "scrittura della nuova",
                                                         "Relazione.csv", c.where, "disco pieno");
    EXPECT_EQ(std::string(buffer, length), c.text);
  }
}

TEST(FileFault, AFolderRemovedIsTheReasonWhateverTheCode) {
  char buffer[128];
  EXPECT_EQ(std::string(FileFaultReasonText({.code = 0, .folderRemoved = true}, buffer, sizeof buffer)),
            "la cartella e' stata tolta");
}

TEST(FileFault, ATextTooLongForItsRoomIsCutAndEnded) {
  char buffer[16];
  const std::size_t length =
      FormatFileFaultWithReason(buffer, sizeof buffer, "scrittura della nuova", "Relazione.csv", "", "disco pieno");
  EXPECT_EQ(length, 15u);
  EXPECT_EQ(std::string(buffer), "scrittura della");
}

}  // namespace
