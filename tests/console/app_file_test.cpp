// Application file operations and their PC error codes, in a scratch folder:
// names replaced whole or not at all, whatever stood there, and never a
// byte written outside the folder.

#include "console/app_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/file_size_limit.h"
#include "tests/support/scratch_dir.h"

namespace {

class AppFileTest : public ::testing::Test {
  protected:
    /* Writes a whole file under name and returns the result of the close. */
    static int Save(const char *name, std::string_view bytes) {
        console::AppFile file;
        if (const int code = console::CreateAppFile(file, name)) return code;
        if (const int code = console::WriteAppFile(file, bytes)) return code;
        return console::CloseAppFile(file);
    }

    static bool IsRegularFile(const char *name) {
        struct stat info;
        return lstat(name, &info) == 0 && S_ISREG(info.st_mode);
    }

    testsupport::ScratchWorkingDir scratch{"appfile"};
    testsupport::ScratchDir outside{"appfile-outside"};
};

TEST_F(AppFileTest, ANameIsReplacedOnlyAtTheClose) {
    ASSERT_EQ(Save("ab-art.app", "old contents\r\n"), 0);

    console::AppFile file;
    ASSERT_EQ(console::CreateAppFile(file, "ab-art.app"), 0);
    ASSERT_EQ(console::WriteAppFile(file, std::string_view("x\r\n\x82\xff", 5)), 0);
    EXPECT_EQ(scratch.File("ab-art.app"), "old contents\r\n") << "the earlier file until the close";
    ASSERT_EQ(console::ReopenAppFileForReading(file), 0);
    ASSERT_EQ(console::ReopenAppFileForAppend(file), 0);
    ASSERT_EQ(console::WriteAppFile(file, "!"), 0);
    ASSERT_EQ(console::CloseAppFile(file), 0);
    EXPECT_EQ(scratch.File("ab-art.app"), std::string("x\r\n\x82\xff!", 6));
    EXPECT_EQ(scratch.Names(), std::vector<std::string>{"ab-art.app"}) << "no temporary file left";

    EXPECT_EQ(console::CloseAppFile(file), console::kFileNotOpen);
    EXPECT_EQ(console::WriteAppFile(file, "late"), console::kFileNotOpen);
    EXPECT_EQ(console::ReopenAppFileForAppend(file), console::kFileNotOpen);
    EXPECT_EQ(scratch.File("ab-art.app"), std::string("x\r\n\x82\xff!", 6));
}

TEST_F(AppFileTest, NamesAreStoredAsTheirGlyphs) {
    ASSERT_EQ(Save("\x82\xe1-art.app", ""), 0);
    EXPECT_TRUE(IsRegularFile("\xc3\xa9\xc3\x9f-art.app")) << "é and ß in UTF-8";
}

TEST_F(AppFileTest, TheModeIsTheUsualOneLessTheUmask) {
    const mode_t masks[] = {022, 077, 0};
    for (const mode_t mask : masks) {
        const mode_t previous = umask(mask);
        EXPECT_EQ(Save("ab-art.app", "x"), 0);
        umask(previous);
        struct stat info;
        ASSERT_EQ(stat("ab-art.app", &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << "umask " << std::oct << mask;
    }
}

/* What stands at the name before the save; the save replaces it with a
   regular file and touches nothing it pointed to. */
enum class AtTheName { LinkToOutsideFile, DanglingLink, LinkToFolder, LinkToFullDisk, Fifo };

TEST_F(AppFileTest, WhateverStandsAtTheNameIsReplacedNotFollowed) {
    const std::string outsideFile = outside.Path() + "/theirs.txt";
    const std::string missing = outside.Path() + "/missing.txt";
    const struct {
        const char *what;
        AtTheName at;
    } cases[] = {
        {"a link to a file outside", AtTheName::LinkToOutsideFile},
        {"a link to nothing", AtTheName::DanglingLink},
        {"a link to a folder", AtTheName::LinkToFolder},
        {"a link to a device", AtTheName::LinkToFullDisk},
        {"a FIFO", AtTheName::Fifo},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        scratch.Empty();
        outside.Empty();
        std::ofstream(outsideFile, std::ios::binary) << "their bytes";
        switch (c.at) {
        case AtTheName::LinkToOutsideFile:
            ASSERT_EQ(symlink(outsideFile.c_str(), "ab-art.app"), 0);
            break;
        case AtTheName::DanglingLink:
            ASSERT_EQ(symlink(missing.c_str(), "ab-art.app"), 0);
            break;
        case AtTheName::LinkToFolder:
            ASSERT_EQ(symlink(outside.Path().c_str(), "ab-art.app"), 0);
            break;
        case AtTheName::LinkToFullDisk:
            ASSERT_EQ(symlink("/dev/full", "ab-art.app"), 0);
            break;
        case AtTheName::Fifo:
            ASSERT_EQ(mkfifo("ab-art.app", 0644), 0);
            break;
        }
        // Opening the FIFO would wait for a reader forever: end the test
        // loudly instead.
        alarm(10);
        EXPECT_EQ(Save("ab-art.app", "handle:Ada\r\n\r\n"), 0);
        alarm(0);

        EXPECT_TRUE(IsRegularFile("ab-art.app"));
        EXPECT_EQ(scratch.File("ab-art.app"), "handle:Ada\r\n\r\n");
        EXPECT_EQ(scratch.Names(), std::vector<std::string>{"ab-art.app"});
        EXPECT_EQ(outside.File("theirs.txt"), "their bytes");
        EXPECT_EQ(outside.Names(), std::vector<std::string>{"theirs.txt"}) << "nothing made outside";
    }
}

TEST_F(AppFileTest, FailuresGiveThePcErrorCodes) {
    ASSERT_EQ(mkdir("dir-art.app", 0755), 0);
    ASSERT_EQ(symlink("dir-art.app", "link-art.app"), 0);
    console::AppFile file;
    EXPECT_EQ(console::CreateAppFile(file, "dir-art.app"), console::kAccessDenied) << "a folder in the way";
    EXPECT_EQ(console::CreateAppFile(file, "no/such-art.app"), console::kPathNotFound);
    EXPECT_EQ(console::CreateAppFile(file, ""), console::kPathNotFound);
    EXPECT_EQ(console::CreateAppFile(file, std::string(200, '\x82')), console::kPathNotFound)
        << "a name too long for the file system once written as UTF-8";
    EXPECT_EQ(scratch.Names(), (std::vector<std::string>{"dir-art.app", "link-art.app"}));

    if (geteuid() != 0) { // Root may write any file.
        ASSERT_EQ(Save("ro-art.app", "kept"), 0);
        ASSERT_EQ(chmod("ro-art.app", 0444), 0);
        EXPECT_EQ(console::CreateAppFile(file, "ro-art.app"), console::kAccessDenied) << "a read-only file";
        EXPECT_EQ(scratch.File("ro-art.app"), "kept");
    }
}

/* How a save fails once the file is under way. */
enum class Failure { FileSizeLimit, FolderAppearsAtTheName, DroppedUnclosed };

TEST_F(AppFileTest, AFailedSaveLeavesTheEarlierFileByteForByte) {
    const std::string earlier(3000, '#');
    const struct {
        const char *what;
        Failure failure;
        int writeCode, closeCode;
    } cases[] = {
        {"the disk fills up (a file-size limit)", Failure::FileSizeLimit, console::kDiskWriteError,
         console::kFileNotOpen},
        {"a folder takes the name before the close", Failure::FolderAppearsAtTheName, 0,
         console::kAccessDenied},
        {"the file is dropped without a close", Failure::DroppedUnclosed, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        scratch.Empty();
        const char *name = c.failure == Failure::FolderAppearsAtTheName ? "new-art.app" : "ab-art.app";
        if (c.failure != Failure::FolderAppearsAtTheName) {
            ASSERT_EQ(Save(name, earlier), 0);
        }
        {
            console::AppFile file;
            ASSERT_EQ(console::CreateAppFile(file, name), 0);
            {
                std::optional<testsupport::FileSizeLimit> limit;
                if (c.failure == Failure::FileSizeLimit) limit.emplace(100);
                EXPECT_EQ(console::WriteAppFile(file, std::string(150, 'x')), c.writeCode);
            }
            if (c.failure == Failure::FolderAppearsAtTheName) {
                ASSERT_EQ(mkdir(name, 0755), 0);
                ASSERT_EQ(mkdir((std::string(name) + "/inside").c_str(), 0755), 0);
            }
            if (c.failure != Failure::DroppedUnclosed) {
                EXPECT_EQ(console::CloseAppFile(file), c.closeCode);
            }
        }
        if (c.failure == Failure::FolderAppearsAtTheName) {
            EXPECT_EQ(scratch.Names(), std::vector<std::string>{name});
            struct stat info;
            EXPECT_EQ(stat((std::string(name) + "/inside").c_str(), &info), 0) << "the folder as it was";
        } else {
            EXPECT_EQ(scratch.File(name), earlier);
            EXPECT_EQ(scratch.Names(), std::vector<std::string>{name}) << "no temporary file left";
        }
    }
}

TEST_F(AppFileTest, TwoSavesOfOneNameAtOnceNeverMix) {
    console::AppFile first, second;
    ASSERT_EQ(console::CreateAppFile(first, "ab-art.app"), 0);
    ASSERT_EQ(console::CreateAppFile(second, "ab-art.app"), 0);
    for (int line = 0; line < 50; ++line) {
        ASSERT_EQ(console::WriteAppFile(first, "first line\r\n"), 0);
        ASSERT_EQ(console::WriteAppFile(second, "second\r\n"), 0);
    }
    ASSERT_EQ(console::CloseAppFile(second), 0);
    std::string expected;
    for (int line = 0; line < 50; ++line)
        expected += "second\r\n";
    EXPECT_EQ(scratch.File("ab-art.app"), expected);

    ASSERT_EQ(console::CloseAppFile(first), 0);
    expected.clear();
    for (int line = 0; line < 50; ++line)
        expected += "first line\r\n";
    EXPECT_EQ(scratch.File("ab-art.app"), expected) << "the last close wins, whole";
    EXPECT_EQ(scratch.Names(), std::vector<std::string>{"ab-art.app"});
}

TEST_F(AppFileTest, ANameWithASlashCreatesNothingAnywhere) {
    ASSERT_EQ(mkdir("sub", 0755), 0);
    const char *names[] = {"sub/x-art.app", "/tmp-art.app", "../up-art.app"};
    for (const char *name : names) {
        console::AppFile file;
        EXPECT_EQ(console::CreateAppFile(file, name), console::kPathNotFound) << name;
        EXPECT_EQ(file.descriptor, -1);
    }
    struct stat info;
    EXPECT_NE(stat("sub/x-art.app", &info), 0);
    EXPECT_NE(stat("../up-art.app", &info), 0);
    EXPECT_NE(stat("/tmp-art.app", &info), 0);
    EXPECT_EQ(scratch.Names(), std::vector<std::string>{"sub"});
}

TEST(PcErrorCode, MapsTheOperatingSystemErrors) {
    const struct {
        int error, code;
    } cases[] = {{ENOENT, 2},   {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EMFILE, 4}, {ENFILE, 4},
                 {EACCES, 5},   {EROFS, 5},   {EISDIR, 5},       {EPERM, 5},  {ENOSPC, 101},
                 {EDQUOT, 101}, {EFBIG, 101}, {EIO, 162}};
    for (const auto &c : cases)
        EXPECT_EQ(console::PcErrorCode(c.error), c.code) << c.error;
}

} // namespace
