// Application file operations and their PC error codes, in a scratch folder.

#include "console/app_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/scratch_dir.h"

namespace {

class AppFileTest : public ::testing::Test {
  protected:
    testsupport::ScratchWorkingDir scratch{"appfile"};
};

TEST_F(AppFileTest, CreateReplaceAppendAndClose) {
    console::AppFile file;
    ASSERT_EQ(console::CreateAppFile(file, "ab-art.app"), 0);
    ASSERT_EQ(console::WriteAppFile(file, std::string_view("old contents\r\n")), 0);
    ASSERT_EQ(console::CloseAppFile(file), 0);

    ASSERT_EQ(console::CreateAppFile(file, "ab-art.app"), 0);
    ASSERT_EQ(console::WriteAppFile(file, std::string_view("x\r\n\x82\xff", 5)), 0);
    ASSERT_EQ(console::CloseAppFile(file), 0);
    EXPECT_EQ(scratch.File("ab-art.app"), std::string("x\r\n\x82\xff", 5));

    ASSERT_EQ(console::OpenAppFileForReading(file, "ab-art.app"), 0);
    ASSERT_EQ(console::CloseAppFile(file), 0);
    ASSERT_EQ(console::OpenAppFileForAppend(file, "ab-art.app"), 0);
    ASSERT_EQ(console::WriteAppFile(file, "!"), 0);
    ASSERT_EQ(console::CloseAppFile(file), 0);
    EXPECT_EQ(scratch.File("ab-art.app"), std::string("x\r\n\x82\xff!", 6));
}

TEST_F(AppFileTest, NamesAreStoredAsTheirGlyphs) {
    console::AppFile file;
    ASSERT_EQ(console::CreateAppFile(file, "\x82\xe1-art.app"), 0);
    ASSERT_EQ(console::CloseAppFile(file), 0);
    struct stat info;
    EXPECT_EQ(stat("\xc3\xa9\xc3\x9f-art.app", &info), 0) << "é and ß in UTF-8";
}

TEST_F(AppFileTest, FailuresGiveThePcErrorCodes) {
    ASSERT_EQ(mkdir("dir-art.app", 0755), 0);
    ASSERT_EQ(symlink("/dev/full", "full-art.app"), 0);
    console::AppFile file;
    EXPECT_EQ(console::CreateAppFile(file, "dir-art.app"), console::kAccessDenied) << "a folder in the way";
    EXPECT_EQ(console::OpenAppFileForReading(file, "none-art.app"), console::kFileNotFound);
    EXPECT_EQ(console::CreateAppFile(file, "no/such-art.app"), console::kPathNotFound);
    EXPECT_EQ(console::CreateAppFile(file, std::string(200, '\x82')), console::kPathNotFound)
        << "a name too long for the file system once written as UTF-8";

    ASSERT_EQ(console::CreateAppFile(file, "full-art.app"), 0);
    EXPECT_EQ(console::WriteAppFile(file, "handle:\r\n"), console::kDiskWriteError);
    EXPECT_EQ(console::CloseAppFile(file), 0);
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
}

TEST(PcErrorCode, MapsTheOperatingSystemErrors) {
    const struct {
        int error, code;
    } cases[] = {{ENOENT, 2}, {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EMFILE, 4}, {ENFILE, 4}, {EACCES, 5},
                 {EROFS, 5},  {EISDIR, 5},  {EPERM, 5},         {ENOSPC, 101}, {EDQUOT, 101}, {EIO, 162}};
    for (const auto &c : cases) EXPECT_EQ(console::PcErrorCode(c.error), c.code) << c.error;
}

} // namespace
