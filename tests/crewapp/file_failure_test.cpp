// Application files that cannot be written: the run-time error report at
// the cursor, its code as the exit code, and the screen otherwise as it
// stood at the last key.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/crewapp/scenario.h"
#include "tests/support/file_size_limit.h"

namespace {

using namespace scenario;

/* An earlier application of the name, and a disk that fills up after 100 bytes. */
enum class Obstacle { FolderInTheWay, FullDisk, FolderForThePath };

const std::string kEarlierFile(1000, '#');

struct FailureCase {
    const char *name;
    Obstacle obstacle;
    const char *obstacleName; /* What the obstacle is called in the scratch folder. */
    std::string keys;
    int exitCode;
    const char *report;
    int reportRow; /* Where the cursor stood when the write failed. */
    std::vector<std::string> folderAfter;
};

const FailureCase kFailureCases[] = {
    {"a folder of the file's name",
     Obstacle::FolderInTheWay,
     "ab-art.app",
     "<enter>" + Enters(10) + Answers({"ab"}),
     5,
     "Runtime error 005 at 0001:02A4.",
     18,
     {"ab-art.app"}},
    {"a disk that is full",
     Obstacle::FullDisk,
     "ab-modd.app",
     "<down><down><enter>" + Enters(12) + Answers({"ab"}),
     101,
     "Runtime error 101 at 0001:02A4.",
     18,
     {"ab-modd.app"}},
    {"a path in the abbreviation",
     Obstacle::FolderForThePath,
     "a",
     "<down><enter>" + Enters(11) + Answers({"a/"}),
     3,
     "Runtime error 003 at 0001:02A4.",
     18,
     {"a"}},
    // With the abbreviation known, the file is written straight after the
    // last answer, and the report lands on the row below the field.
    {"a later questionnaire's file",
     Obstacle::FolderInTheWay,
     "ab-dist.app",
     "<enter>" + Enters(10) + Answers({"ab"}) + "<down><enter>" + Enters(11),
     5,
     "Runtime error 005 at 0001:02A4.",
     19,
     {"ab-art.app", "ab-dist.app"}},
};

using FileFailureTest = CrewappScenario;

TEST_F(FileFailureTest, AFailedFileOperationEndsTheProgramWithItsCode) {
    for (const FailureCase &test : kFailureCases) {
        SCOPED_TRACE(test.name);
        Restart();
        ClearFolder();
        switch (test.obstacle) {
        case Obstacle::FolderInTheWay:
        case Obstacle::FolderForThePath:
            ASSERT_EQ(mkdir(test.obstacleName, 0755), 0);
            break;
        case Obstacle::FullDisk:
            std::ofstream(test.obstacleName, std::ios::binary) << kEarlierFile;
            break;
        }
        Keys(test.keys);

        std::optional<testsupport::FileSizeLimit> limit;
        if (test.obstacle == Obstacle::FullDisk) limit.emplace(100);
        EXPECT_EQ(Run(), test.exitCode);
        limit.reset();
        EXPECT_FALSE(Stopped()) << machine().failure;
        const Waited before = LastKeyRead();
        const Waited end = End();

        // The report at the cursor, the cursor on the row below it.
        EXPECT_EQ(end.Trimmed(test.reportRow), test.report);
        EXPECT_EQ(end.cursorColumn, 1);
        EXPECT_EQ(end.cursorRow, test.reportRow + 1);
        // Every other row as the last key left it (after the abbreviation the
        // prompt row was cleared, and the report took it); no closing screen.
        for (int row = 1; row <= 25; ++row) {
            if (row != test.reportRow) {
                EXPECT_EQ(end.RowText(row), before.RowText(row)) << "row " << row;
            }
        }
        // Nothing made but what stood in the way, which is as it was; the
        // path led nowhere.
        EXPECT_EQ(Folder(), test.folderAfter);
        if (test.obstacle == Obstacle::FullDisk) {
            EXPECT_EQ(File(test.obstacleName), kEarlierFile);
        }
        EXPECT_EQ(File("a/-dist.app"), "<missing>");
        EXPECT_EQ(end.time, before.time) << "nothing paused after the last key";
    }
}

} // namespace
