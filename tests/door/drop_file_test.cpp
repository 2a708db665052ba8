// The DOOR32.SYS reader and the caller's folder name.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "console/door/drop_file.h"
#include "tests/support/scratch_dir.h"

namespace {

using door::CallerFolderName;
using door::LoadDoor32;
using door::ReadDoor32;

std::string WithMinutes(const std::string &minutes) {
    return "2\r\n7\r\n38400\r\nB\r\n12\r\nR\r\nV\r\n20\r\n" + minutes + "\r\n1\r\n3\r\n";
}

constexpr char kValid[] =
    "2\r\n7\r\n38400\r\nBoard 1.0\r\n12\r\nRen Marlow\r\nVexa\r\n20\r\n45\r\n1\r\n3\r\n";

TEST(Door32, ValidFileGivesTheCallersRecord) {
    for (const std::string &text :
         {std::string(kValid), std::string("2\n7\n38400\nBoard 1.0\n12\nRen Marlow\nVexa\n20\n45\n1\n3")}) {
        const door::DropFileReading reading = ReadDoor32(text);
        ASSERT_TRUE(reading.file) << reading.error;
        EXPECT_EQ(reading.file->comm, door::CommType::Telnet);
        EXPECT_EQ(reading.file->commHandle, 7);
        EXPECT_EQ(reading.file->realName, "Ren Marlow");
        EXPECT_EQ(reading.file->handle, "Vexa");
        EXPECT_EQ(reading.file->minutesLeft, 45);
        EXPECT_EQ(reading.file->emulation, door::Emulation::Ansi);
        EXPECT_EQ(reading.file->node, 3);
    }
}

TEST(Door32, EveryEmulationIsReadAsSuch) {
    const struct {
        char line;
        door::Emulation emulation;
    } cases[] = {{'0', door::Emulation::Ascii},
                 {'2', door::Emulation::Avatar},
                 {'3', door::Emulation::Rip},
                 {'4', door::Emulation::MaxGraphics}};
    for (const auto &c : cases) {
        const door::DropFileReading reading = ReadDoor32(
            std::string("0\r\n0\r\n0\r\nB\r\n1\r\nA B\r\nplain\r\n10\r\n5\r\n") + c.line + "\r\n1\r\n");
        ASSERT_TRUE(reading.file) << c.line << ": " << reading.error;
        EXPECT_EQ(reading.file->emulation, c.emulation) << c.line;
        EXPECT_EQ(reading.file->comm, door::CommType::Local);
    }
}

TEST(Door32, MalformedFilesAreRefusedWithTheReason) {
    using namespace std::string_literals;
    const struct {
        std::string text;
        const char *reason;
    } cases[] = {
        {"", "has 0 lines"},
        {"2\r\n", "has 1 line,"},
        {"2\r\n7\r\n38400\r\nBoard\r\n12\r\nRen\r\nVexa\r\n20\r\n45\r\n1\r\n", "has 10 lines"},
        {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR garbage\n\n\n\n\n\n\n\n\n\n"s, "line 1 is not the comm type"},
        {"3\r\n7\r\n38400\r\nB\r\n12\r\nR\r\nV\r\n20\r\n45\r\n1\r\n3\r\n", "line 1 is not the comm type"},
        {"2\r\nsock\r\n38400\r\nB\r\n12\r\nR\r\nV\r\n20\r\n45\r\n1\r\n3\r\n",
         "line 2 is not the comm handle"},
        {"2\r\n7\r\n38400\r\nB\r\n12\r\nR\r\nV\r\n20\r\n-5\r\n1\r\n3\r\n", "line 9 is not the minutes left"},
        {"2\r\n7\r\n38400\r\nB\r\n12\r\nR\r\nV\r\n20\r\n45\r\n7\r\n3\r\n", "line 10 is not the emulation"},
        {"2\r\n7\r\n38400\r\nB\r\n12\r\nR\r\nV\r\n20\r\n45\r\n1\r\nnode\r\n",
         "line 11 is not the node number"},
        {"2\r\n7\r\n38400\r\nB\r\n12\r\nR\r\n   \r\n20\r\n45\r\n1\r\n3\r\n", "line 7 holds no handle"},
        {"2\r\n7\r\n38400\r\nB\r\n12\r\nR\r\nV\x1b[2J\r\n20\r\n45\r\n1\r\n3\r\n",
         "line 7 holds control codes"},
        {"2\r\n7\r\n38400\r\nB\r\n12\r\nR\r\nV\x1f\r\n20\r\n45\r\n1\r\n3\r\n", "line 7 holds control codes"},
    };
    for (const auto &c : cases) {
        const door::DropFileReading reading = ReadDoor32(c.text);
        EXPECT_FALSE(reading.file) << c.reason;
        EXPECT_NE(reading.error.find(c.reason), std::string::npos) << "got: " << reading.error;
    }
}

TEST(Door32, LargeMinutesLeftAreAYear) {
    const struct {
        const char *minutes;
        int left;
    } cases[] = {
        {"45", 45},
        {"527040", door::kMaxMinutesLeft},
        {"527041", door::kMaxMinutesLeft},
        {"153722868", door::kMaxMinutesLeft}, // minutes in nanoseconds pass 2^63
        {"99999999999999999999", door::kMaxMinutesLeft},
    };
    for (const auto &c : cases) {
        const door::DropFileReading reading = ReadDoor32(WithMinutes(c.minutes));
        ASSERT_TRUE(reading.file) << c.minutes << ": " << reading.error;
        EXPECT_EQ(reading.file->minutesLeft, c.left) << c.minutes;
    }
}

TEST(Door32, HandleLongerThanAFolderNameTakesIsRefused) {
    const std::string longest(door::kMaxHandleBytes, '.');
    const std::string text = "2\r\n7\r\n38400\r\nB\r\n12\r\nR\r\n" + longest + "\r\n20\r\n45\r\n1\r\n3\r\n";
    ASSERT_TRUE(ReadDoor32(text).file);
    EXPECT_LE(CallerFolderName(longest).size(), 255u);
    const door::DropFileReading reading =
        ReadDoor32("2\r\n7\r\n38400\r\nB\r\n12\r\nR\r\n" + longest + "x\r\n20\r\n45\r\n1\r\n3\r\n");
    EXPECT_FALSE(reading.file);
    EXPECT_NE(reading.error.find("line 7 holds a handle of more than 80 bytes"), std::string::npos)
        << reading.error;
}

TEST(CallerFolder, NameStaysInsideTheDoorsFolder) {
    const struct {
        std::string handle;
        std::string folder;
    } cases[] = {
        {"Vexa", "Vexa"},
        {"dark-lord2", "dark-lord2"},
        {"dark_lord", "dark_5Flord"},
        {"The Dude", "The_20Dude"},
        {"../../etc", "_2E_2E_2F_2E_2E_2Fetc"},
        {"..", "_2E_2E"},
        {".", "_2E"},
        {"/root", "_2Froot"},
        {"J\x94rn", "J_94rn"},
        {std::string(100, 'x'), std::string(100, 'x')},
        {"", "_"},
    };
    for (const auto &c : cases) {
        const std::string folder = CallerFolderName(c.handle);
        EXPECT_EQ(folder, c.folder) << "handle " << c.handle;
        EXPECT_EQ(folder.find('/'), std::string::npos);
        EXPECT_EQ(folder.find('.'), std::string::npos);
    }
}

TEST(LoggedText, NoHandleCanForgeOrColourALogLine) {
    const struct {
        std::string handle;
        std::string logged;
    } cases[] = {
        {"Quill Pen", "Quill Pen"},
        {"x: saved ../../etc/passwd", "x\\x3A saved ../../etc/passwd"},
        {"a\ncrewapp: node 1, handle b", "a\\x0Acrewapp\\x3A node 1\\x2C handle b"},
        {"\x1b[31mred\x9b"
         "2J",
         "\\x1B[31mred\\x9B2J"},
        {"J\x94rn\x7f", "J\\x94rn\\x7F"},
        {"back\\x41slash", "back\\x5Cx41slash"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(door::LoggedText(c.handle), c.logged) << "handle " << c.handle;
}

TEST(CallerFolder, DistinctHandlesNeverShareAFolder) {
    // Handles that one replacement character would merge, and handles that
    // look like another's escape.
    const std::string handles[] = {
        "Dark Angel",
        "Dark.Angel",
        "Dark_Angel",
        "Dark*Angel",
        "Dark_20Angel",
        "Dark_2EAngel",
        "_",
        "__",
        "_5F",
        "_5F5F",
        ".",
        "*",
        "",
        "a b",
        "a_20b",
        "a\xff",
        "a_FF",
        std::string(81, 'x'),
    };
    std::set<std::string> folders;
    for (const std::string &handle : handles)
        EXPECT_TRUE(folders.insert(CallerFolderName(handle)).second)
            << "handle " << handle << " got the folder of another: " << CallerFolderName(handle);
}

/* A drop file at a path that is not a regular file is refused at once,
   neither read whole nor waited for. */
TEST(Door32Loading, OnlyARegularFileOfBoundedSizeIsRead) {
    testsupport::ScratchDir folder("door32-load");
    const std::string valid = WithMinutes("45");
    const auto write = [&](const std::string &name, const std::string &bytes) {
        std::ofstream(folder.Path() + "/" + name, std::ios::binary) << bytes;
    };
    write("DOOR32.SYS", valid);
    write("huge.sys", valid + std::string(door::kMaxDropFileBytes, '\n'));
    ASSERT_EQ(mkfifo((folder.Path() + "/fifo.sys").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (folder.Path() + "/zero.sys").c_str()), 0);
    ASSERT_EQ(mkdir((folder.Path() + "/node2").c_str(), 0700), 0);
    write("node2/door32.sys", valid);

    const struct {
        std::string given;
        const char *error; /* nullptr: read. */
    } cases[] = {
        {folder.Path() + "/DOOR32.SYS", nullptr},
        {folder.Path(), nullptr},
        {folder.Path() + "/node2", nullptr},
        {folder.Path() + "/node2/DOOR32.SYS", nullptr},
        {"/dev/zero", "the drop file /dev/zero is not a regular file"},
        {folder.Path() + "/zero.sys", "zero.sys is not a regular file"},
        {folder.Path() + "/fifo.sys", "fifo.sys is not a regular file"},
        {folder.Path() + "/huge.sys", "huge.sys is larger than 64 KiB"},
        {folder.Path() + "/none.sys", "none.sys: No such file or directory"},
    };
    for (const auto &c : cases) {
        const door::DropFileReading reading = LoadDoor32(c.given);
        if (c.error == nullptr) {
            EXPECT_TRUE(reading.file) << c.given << ": " << reading.error;
        } else {
            EXPECT_FALSE(reading.file) << c.given;
            EXPECT_NE(reading.error.find(c.error), std::string::npos) << "got: " << reading.error;
        }
    }
}

} // namespace
