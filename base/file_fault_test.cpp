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

// A path of any length is shown by its last 400 characters.
TEST(FileFault, ALongPathShowsItsEnd) {
  const std::string folders = std::string(600, 'a') + "/" + std::string(600, 'b') + "/vera.csv";
  char buffer[1024];
  const std::size_t length =
      FormatFileFaultWithReason(buffer, sizeof buffer, "scrittura di", "Relazione.csv", folders, "disco pieno");
  EXPECT_EQ(std::string(buffer, length),
            "scrittura di Relazione.csv (in ..." + folders.substr(folders.size() - 400) + "): disco pieno");
}

TEST(FileFault, ATextTooLongForItsRoomIsCutAndEnded) {
  char buffer[16];
  const std::size_t length =
      FormatFileFaultWithReason(buffer, sizeof buffer, "scrittura della nuova", "Relazione.csv", "", "disco pieno");
  EXPECT_EQ(length, 15u);
  EXPECT_EQ(std::string(buffer), "scrittura della");
}

}  // namespace
