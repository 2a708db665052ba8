// Application file operations and their PC error codes, in a scratch folder:
// names replaced whole or not at all, whatever stood there, and never a
// byte written outside the folder.

#include "console/app_file.h"

#include "console/module_state.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/file_size_limit.h"
#include "tests/support/scratch_dir.h"

namespace {

class AppFileTest : public ::testing::Test {
  public:
    /* Writes a whole file under name and returns the result of the close. */
    static int Save(const char *name, std::string_view bytes) {
        console::AppFile file;
        if (const int code = console::CreateAppFile(file, name)) return code;
        if (const int code = console::WriteAppFile(file, bytes)) return code;
        return console::CloseAppFile(file);
    }

  protected:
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
}

TEST_F(AppFileTest, ANameTakenByAFileOrALinkIsNeverTheTemporaryFile) {
    // The temporary names are known here: the first two are taken.
    console::SeedTemporaryNames(0x00C0FFEE);
    std::ofstream(outside.Path() + "/theirs.txt", std::ios::binary) << "their bytes";
    ASSERT_EQ(symlink((outside.Path() + "/theirs.txt").c_str(), ".appfile-00c0ffee"), 0);
    std::ofstream(".appfile-00c0ffef", std::ios::binary) << "planted";
    const int code = Save("ab-art.app", "handle:Ada\r\n");
    console::ResetModuleStates();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(IsRegularFile("ab-art.app"));
    EXPECT_EQ(scratch.File("ab-art.app"), "handle:Ada\r\n");
    EXPECT_EQ(outside.File("theirs.txt"), "their bytes") << "written through the planted link";
    EXPECT_EQ(scratch.File(".appfile-00c0ffef"), "planted") << "the planted file was opened";
    EXPECT_EQ(scratch.Names(),
              (std::vector<std::string>{".appfile-00c0ffee", ".appfile-00c0ffef", "ab-art.app"}));
}

/* Runs body in a child process as a user that file permissions bind (root
   is not bound by them: as root the child becomes nobody, the owner of
   folder). body's report comes back: "" when all was as expected. */
std::string AsUnprivilegedUser(const std::string &folder, const std::function<std::string()> &body) {
    int ends[2];
    if (pipe(ends) != 0) return "no pipe";
    const pid_t child = fork();
    if (child < 0) return "no fork";
    if (child == 0) {
        close(ends[0]);
        std::string report;
        const passwd *nobody = getpwnam("nobody");
        if (geteuid() == 0 &&
            (!nobody || chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid) != 0 ||
             setgroups(0, nullptr) != 0 || setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0 ||
             setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0))
            report = "cannot become nobody";
        else if (chdir(folder.c_str()) != 0)
            report = "cannot enter " + folder;
        else
            report = body();
        ssize_t ignored = write(ends[1], report.data(), report.size());
        (void)ignored;
        _exit(0);
    }
    close(ends[1]);
    std::string report;
    char buffer[256];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status)) report += "the child ended by signal " + std::to_string(WTERMSIG(status));
    return report;
}

std::string FileText(const char *name) {
    std::ifstream file(name, std::ios::binary);
    if (!file) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

ino_t InodeOf(const char *name) {
    struct stat info {};
    lstat(name, &info);
    return info.st_ino;
}

/* What stands at the name, and whether the folder may be written. */
enum class Standing {
    ReadOnlyFile,
    WritableFileReadOnlyFolder,
    ReadOnlyFileReadOnlyFolder,
    NewNameReadOnlyFolder,
    LinkReadOnlyFolder
};

TEST(AppFilePermissions, ReadOnlyFilesAreRefusedAndFilesInReadOnlyFoldersWrittenInPlace) {
    const struct {
        const char *what;
        Standing standing;
        int code;
        const char *after; /* What the name holds after the save. */
    } cases[] = {
        {"a read-only file", Standing::ReadOnlyFile, console::kAccessDenied,
         "an earlier, longer application\r\n"},
        {"a writable file in a read-only folder: truncated and written in place",
         Standing::WritableFileReadOnlyFolder, 0, "handle:Ada\r\n"},
        {"a read-only file in a read-only folder", Standing::ReadOnlyFileReadOnlyFolder,
         console::kAccessDenied, "an earlier, longer application\r\n"},
        {"a new name in a read-only folder", Standing::NewNameReadOnlyFolder, console::kAccessDenied,
         "<missing>"},
        {"a link to a writable file, in a read-only folder", Standing::LinkReadOnlyFolder,
         console::kAccessDenied, "their bytes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ScratchDir scratch("appfile-permissions");
        const std::string report = AsUnprivilegedUser(scratch.Path(), [&]() -> std::string {
            const char *name = "ab-art.app";
            if (c.standing != Standing::NewNameReadOnlyFolder && c.standing != Standing::LinkReadOnlyFolder)
                std::ofstream(name, std::ios::binary) << "an earlier, longer application\r\n";
            if (c.standing == Standing::LinkReadOnlyFolder) {
                std::ofstream("theirs.txt", std::ios::binary) << "their bytes";
                if (symlink("theirs.txt", name) != 0) return "no link";
            }
            if ((c.standing == Standing::ReadOnlyFile ||
                 c.standing == Standing::ReadOnlyFileReadOnlyFolder) &&
                chmod(name, 0444) != 0)
                return "no chmod";
            const ino_t before = InodeOf(name);
            const bool folderReadOnly = c.standing != Standing::ReadOnlyFile;
            if (folderReadOnly && chmod(".", 0555) != 0) return "no chmod of the folder";
            const int code = AppFileTest::Save(name, "handle:Ada\r\n");
            chmod(".", 0755);
            std::string found;
            if (code != c.code)
                found += "code " + std::to_string(code) + " instead of " + std::to_string(c.code) + "; ";
            if (FileText(name) != c.after) found += "the name holds \"" + FileText(name) + "\"; ";
            if (c.standing == Standing::WritableFileReadOnlyFolder && InodeOf(name) != before)
                found += "not written in place; ";
            if (c.standing == Standing::LinkReadOnlyFolder && FileText("theirs.txt") != "their bytes")
                found += "written through the link; ";
            return found;
        });
        EXPECT_EQ(report, "");
        const std::vector<std::string> names = scratch.Names();
        EXPECT_TRUE(std::none_of(names.begin(), names.end(), [](const std::string &n) {
            return n.rfind(".appfile-", 0) == 0;
        })) << "a temporary file left";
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
