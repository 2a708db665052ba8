// The form screen image: what the field table and the form's layout fix,
// checked cell by cell; the logo, signature and credit box by their rules.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "console/coded.h"
#include "console/console.h"
#include "console/headless/headless.h"
#include "zindle/form.h"

namespace {

using zindle::FormFields;
using zindle::FormImage;

constexpr std::uint8_t kHorizontal = 0xC4, kVertical = 0xB3;
constexpr std::uint8_t kTopLeft = 0xDA, kTopRight = 0xBF, kBottomLeft = 0xC0, kBottomRight = 0xD9;

std::uint8_t Char(int column, int row) { return FormImage[console::CellOffset(column, row)]; }
std::uint8_t Attr(int column, int row) { return FormImage[console::CellOffset(column, row) + 1]; }

/* Cells that the checks below account for; every other one must be blank on black. */
struct Covered {
    bool cells[26][81] = {};
    void Mark(int column, int row) { cells[row][column] = true; }
};

void CheckFrame(Covered &covered) {
    for (int column = 2; column <= 79; ++column) {
        const std::uint8_t top = column == 2 ? kTopLeft : column == 79 ? kTopRight : kHorizontal;
        const std::uint8_t bottom = column == 2 ? kBottomLeft : column == 79 ? kBottomRight : kHorizontal;
        EXPECT_EQ(Char(column, 10), top) << "row 10, column " << column;
        EXPECT_EQ(Attr(column, 10), column <= 43 ? 0x01 : 0x09) << "row 10, column " << column;
        EXPECT_EQ(Char(column, 24), bottom) << "row 24, column " << column;
        EXPECT_EQ(Attr(column, 24), column <= 29 ? 0x09 : 0x01) << "row 24, column " << column;
        covered.Mark(column, 10);
        covered.Mark(column, 24);
    }
    for (int row = 11; row <= 23; ++row) {
        EXPECT_EQ(Char(2, row), kVertical) << "left side, row " << row;
        EXPECT_EQ(Attr(2, row), row <= 18 ? 0x01 : 0x09) << "left side, row " << row;
        EXPECT_EQ(Char(79, row), kVertical) << "right side, row " << row;
        EXPECT_EQ(Attr(79, row), row <= 17 ? 0x09 : 0x01) << "right side, row " << row;
        covered.Mark(2, row);
        covered.Mark(79, row);
    }
}

void CheckLabelsAndDots(Covered &covered) {
    for (const zindle::FormField &field : FormFields) {
        const int colon = field.labelColumn + static_cast<int>(field.label.size()) - 1;
        ASSERT_EQ(colon + 1, field.inputColumn) << field.label << ": the input place follows the label";
        for (int k = 0; k + 1 < static_cast<int>(field.label.size()); ++k) {
            EXPECT_EQ(Char(field.labelColumn + k, field.row), static_cast<std::uint8_t>(field.label[k]))
                << field.label;
            EXPECT_EQ(Attr(field.labelColumn + k, field.row), 0x0B) << field.label << ", place " << k + 1;
            covered.Mark(field.labelColumn + k, field.row);
        }
        EXPECT_EQ(Char(colon, field.row), ':') << field.label;
        EXPECT_EQ(Attr(colon, field.row), 0x03) << field.label;
        covered.Mark(colon, field.row);
        for (int k = 0; k < field.maxLength; ++k) {
            EXPECT_EQ(Char(field.inputColumn + k, field.row), '.') << field.label << ", dot " << k + 1;
            EXPECT_EQ(Attr(field.inputColumn + k, field.row), 0x08) << field.label << ", dot " << k + 1;
            covered.Mark(field.inputColumn + k, field.row);
        }
        EXPECT_NE(Char(field.inputColumn + field.maxLength, field.row), '.')
            << field.label << ": one dot too many";
    }
}

void CheckCreditBox(Covered &covered) {
    const std::set<std::uint8_t> boxColours{0x0F, 0x07, 0x08};
    for (int column = 61; column <= 77; ++column) {
        const std::uint8_t top = column == 61 ? kTopLeft : column == 77 ? kTopRight : kHorizontal;
        const std::uint8_t bottom = column == 61 ? kBottomLeft : column == 77 ? kBottomRight : kHorizontal;
        EXPECT_EQ(Char(column, 11), top) << "credit box top, column " << column;
        EXPECT_EQ(Char(column, 13), bottom) << "credit box bottom, column " << column;
        EXPECT_TRUE(boxColours.count(Attr(column, 11))) << "credit box top, column " << column;
        EXPECT_TRUE(boxColours.count(Attr(column, 13))) << "credit box bottom, column " << column;
        for (int row = 11; row <= 13; ++row)
            covered.Mark(column, row);
    }
    std::set<std::uint8_t> colours;
    for (int column = 61; column <= 77; ++column) {
        colours.insert(Attr(column, 11));
        colours.insert(Attr(column, 13));
    }
    colours.insert(Attr(61, 12));
    colours.insert(Attr(77, 12));
    EXPECT_EQ(colours, boxColours) << "the box is drawn in white, light grey and dark grey";
    EXPECT_EQ(Char(61, 12), kVertical);
    EXPECT_EQ(Char(77, 12), kVertical);
    EXPECT_EQ(Char(62, 12), ' ');
    EXPECT_EQ(Char(76, 12), ' ');
    EXPECT_NE(Char(63, 12), ' ') << "the credit text fills columns 63 to 75";
    EXPECT_NE(Char(75, 12), ' ') << "the credit text fills columns 63 to 75";
    for (int column = 63; column <= 75; ++column) {
        EXPECT_GE(Char(column, 12), 32);
        EXPECT_LE(Char(column, 12), 126);
        EXPECT_EQ(Attr(column, 12), 0x0B) << "credit text, column " << column;
    }
}

TEST(FormImage, FrameLabelsDotsAndCreditBoxStandWhereTheFieldTableSays) {
    Covered covered;
    CheckFrame(covered);
    CheckLabelsAndDots(covered);
    CheckCreditBox(covered);
    for (int row = 10; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            if (covered.cells[row][column]) continue;
            EXPECT_EQ(Char(column, row), ' ') << "column " << column << ", row " << row;
            EXPECT_EQ(Attr(column, row) & 0xF0, 0) << "column " << column << ", row " << row;
        }
}

TEST(FormImage, InputPlacesStayClearOfTheFrameTheCreditBoxAndThePrompts) {
    for (const zindle::FormField &field : FormFields) {
        const int last = field.inputColumn + field.maxLength - 1;
        EXPECT_LE(last, 62) << field.label;
        // The cursor cell behind a full value stays inside the frame too.
        EXPECT_LT(last + 1, 79) << field.label;
        if (field.row >= 11 && field.row <= 13) {
            EXPECT_LT(last, 61) << field.label << " runs into the credit box";
        }
        // The key hints and the save prompts begin in these columns of rows 14 to 18.
        constexpr int kPromptStart[] = {63, 62, 63, 63, 62};
        if (field.row >= 14 && field.row <= 18) {
            EXPECT_LT(last, kPromptStart[field.row - 14]) << field.label << " runs into the prompts";
        }
    }
}

TEST(FormImage, LogoRowsHoldBlocksShadesSeveralColoursAndTheSignature) {
    const std::set<std::uint8_t> blocks{0xDB, 0xDC, 0xDD, 0xDE, 0xDF};
    const std::set<std::uint8_t> shades{0xB0, 0xB1, 0xB2};
    int blockCells = 0, shadeCells = 0;
    std::set<int> foregrounds;
    for (int row = 1; row <= 9; ++row)
        for (int column = 1; column <= 80; ++column) {
            blockCells += blocks.count(Char(column, row)) ? 1 : 0;
            shadeCells += shades.count(Char(column, row)) ? 1 : 0;
            if (Char(column, row) != ' ') foregrounds.insert(Attr(column, row) & 0x0F);
        }
    EXPECT_GT(blockCells, 100);
    EXPECT_GT(shadeCells, 10);
    EXPECT_GE(foregrounds.size(), 4u);

    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            EXPECT_EQ(Attr(column, row) & 0x80, 0) << "nothing blinks: column " << column << ", row " << row;
            if (row < 2 || row > 8) {
                EXPECT_EQ(Attr(column, row) & 0x70, 0)
                    << "a background outside rows 2 to 8: column " << column << ", row " << row;
            }
        }

    for (int column = 69; column <= 75; ++column) {
        EXPECT_GT(Char(column, 9), 32) << "signature, column " << column;
        EXPECT_LT(Char(column, 9), 127) << "signature, column " << column;
    }
    EXPECT_EQ(Char(68, 9), ' ') << "seven characters, not more";
    EXPECT_EQ(Char(76, 9), ' ') << "seven characters, not more";
}

TEST(FormImage, PaintFormShowsTheImageAndTheKeyHints) {
    headless::Reset();
    console::TextAttribute = 0x4E; // whatever was in force; the image sets every cell
    zindle::PaintForm();

    std::uint8_t expected[console::kVideoBufferSize];
    std::memcpy(expected, FormImage, sizeof expected);
    auto put = [&](int column, int row, std::string_view text, std::uint8_t attribute) {
        for (std::size_t k = 0; k < text.size(); ++k) {
            const int offset = console::CellOffset(column + static_cast<int>(k), row);
            expected[offset] = static_cast<std::uint8_t>(text[k]);
            expected[offset + 1] = attribute;
        }
    };
    put(63, 14, "esc ", 0x0B);
    put(67, 14, "to save", 0x03);
    put(62, 15, "alt/a ", 0x0B);
    put(68, 15, "to abort", 0x03);
    for (int row = 1; row <= console::kScreenRows; ++row)
        for (int column = 1; column <= console::kScreenColumns; ++column) {
            const int offset = console::CellOffset(column, row);
            ASSERT_TRUE(console::VideoBuffer[offset] == expected[offset] &&
                        console::VideoBuffer[offset + 1] == expected[offset + 1])
                << "column " << column << ", row " << row;
        }
    EXPECT_EQ(console::CursorColumn(), 63);
    EXPECT_EQ(console::CursorRow(), 16);
}

} // namespace
