// The DOOR32.SYS reader and the caller's folder name.

#include <gtest/gtest.h>

#include "console/door/drop_file.h"

namespace {

using door::CallerFolderName;
using door::ReadDoor32;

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

TEST(Door32, AsciiEmulationIsReadAsSuch) {
    const door::DropFileReading reading =
        ReadDoor32("0\r\n0\r\n0\r\nB\r\n1\r\nA B\r\nplain\r\n10\r\n5\r\n0\r\n1\r\n");
    ASSERT_TRUE(reading.file) << reading.error;
    EXPECT_EQ(reading.file->emulation, door::Emulation::Ascii);
    EXPECT_EQ(reading.file->comm, door::CommType::Local);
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
    };
    for (const auto &c : cases) {
        const door::DropFileReading reading = ReadDoor32(c.text);
        EXPECT_FALSE(reading.file) << c.reason;
        EXPECT_NE(reading.error.find(c.reason), std::string::npos) << "got: " << reading.error;
    }
}

TEST(CallerFolder, NameStaysInsideTheDoorsFolder) {
    const struct {
        std::string handle;
        std::string folder;
    } cases[] = {
        {"Vexa", "Vexa"},
        {"dark-lord_2", "dark-lord_2"},
        {"The Dude", "The_Dude"},
        {"../../etc", "______etc"},
        {"..", "__"},
        {".", "_"},
        {"/root", "_root"},
        {"a/b", "a_b"},
        {"J\x94rn", "J_rn"},
        {std::string(100, 'x'), std::string(64, 'x')},
        {"", "_"},
    };
    for (const auto &c : cases) {
        const std::string folder = CallerFolderName(c.handle);
        EXPECT_EQ(folder, c.folder) << "handle " << c.handle;
        EXPECT_EQ(folder.find('/'), std::string::npos);
        EXPECT_EQ(folder.find('.'), std::string::npos);
    }
}

} // namespace
