#include "Core/System/CSVTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace Halvenmark::Core {
namespace {

struct SplitCase
{
    const char* label;
    std::string text;
    char separator;
    std::vector<std::string> cells;
    std::vector<int> rowOfCell; // the row each cell is found in
};

TEST(CSVTableTest, SplitsCellsAndRows)
{
    const SplitCase cases[] = {
        {"empty cells are not stored", "a,,b", ',', {"a", "b"}, {0, 0}},
        {"quotes protect separators and stay", "\"x,y\",z", ',', {"\"x,y\"", "z"}, {0, 0}},
        {"quoted line break", "\"a\nb\",c\nd", ',', {"\"a\nb\"", "c", "d"}, {0, 0, 1}},
        {"CR LF lines", "1,2\r\n3,4\r\n", ',', {"1", "2", "3", "4"}, {0, 0, 1, 1}},
        {"blank lines and empty-cell lines", "a\n\n,,\n\r\nb", ',', {"a", "b"}, {0, 1}},
        {"other separator", "a;b,c\nd", ';', {"a", "b,c", "d"}, {0, 0, 1}},
        {"last cell without line end", "p\nq", ',', {"p", "q"}, {0, 1}},
        {"empty text", "", ',', {}, {}},
    };
    for (const SplitCase& c : cases)
    {
        SCOPED_TRACE(c.label);
        CSVTable table;
        table.LoadFromMemory(c.text.data(), c.text.size(), c.separator);
        ASSERT_EQ(table.GetNumCells(), static_cast<int>(c.cells.size()));
        std::vector<int> columns(8, 0);
        for (size_t i = 0; i < c.cells.size(); ++i)
        {
            EXPECT_EQ(table.GetString(static_cast<int>(i)), c.cells[i]);
            const int row = c.rowOfCell[i];
            EXPECT_EQ(table.GetString(columns[static_cast<size_t>(row)]++, row), c.cells[i]);
        }
        const int rows = c.rowOfCell.empty() ? 0 : c.rowOfCell.back() + 1;
        EXPECT_EQ(table.GetNumRows(), rows);
    }
}

TEST(CSVTableTest, NumbersAndOutOfRangeLookups)
{
    const std::string text = "1.5,2\n-3e2,x\n7";
    CSVTable table;
    table.LoadFromMemory(text.data(), text.size(), ',');
    EXPECT_FLOAT_EQ(table.GetFloat(0), 1.5f);
    EXPECT_FLOAT_EQ(table.GetFloat(0, 1), -300.0f);
    EXPECT_FLOAT_EQ(table.GetFloat(1, 1), 0.0f); // "x" reads as 0
    // A column past the end of its row reads on into the next row.
    EXPECT_FLOAT_EQ(table.GetFloat(2, 0), -300.0f);
    EXPECT_EQ(table.GetString(2, 1), "7");
    EXPECT_EQ(table.GetNumber(4), 7.0f);
    EXPECT_EQ(table.GetCellAt(0, 2), "7");

    for (auto [column, row] : {std::pair{0, 3}, {1, 2}, {-1, 0}, {0, -1}})
    {
        EXPECT_EQ(table.GetFloat(column, row), 0.0f);
        EXPECT_EQ(table.GetString(column, row), "");
    }
    EXPECT_EQ(table.GetFloat(5), 0.0f);
    EXPECT_EQ(table.GetString(-1), "");

    table.Clear();
    EXPECT_EQ(table.GetNumCells(), 0);
    EXPECT_EQ(table.GetString(0), "");
}

TEST(CSVTableTest, LoadsThroughFileStream)
{
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("csvtable_" + std::to_string(::getpid()) + ".csv");
    {
        std::ofstream out(path, std::ios::binary);
        out << "name,value\r\nspeed,2.5\r\n";
    }
    CSVTable table;
    ASSERT_TRUE(table.Load(path.string(), ','));
    EXPECT_EQ(table.GetNumRows(), 2);
    EXPECT_FLOAT_EQ(table.GetFloat(1, 1), 2.5f);
    std::filesystem::remove(path);
    EXPECT_FALSE(table.Load(path.string(), ','));
    EXPECT_EQ(table.GetNumCells(), 0);
}

} // namespace
} // namespace Halvenmark::Core
