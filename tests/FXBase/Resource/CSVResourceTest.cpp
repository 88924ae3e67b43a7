/*
 * Checks how a CSV file becomes a table of cells and how the resource around it behaves when the
 * file is missing. The Import helper creates the importer through its class id, fills in the file
 * name and separator properties and runs it. The first test goes through a list of texts and
 * compares cell counts, resource names and cell contents. The second covers the missing file, the
 * accepted extensions and the file dialog.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/System/StringUtils.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/CSVResource.h"
#include "FXBase/Resource/ResourceTestSupport.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXBase {
namespace {

class CSVResourceTest : public Testing::ResourceFixture
{
protected:
    // Expects success even for a missing file, because this importer then still delivers a
    // resource, just one without a table. The checks are not fatal, so callers test the cast
    // result before using it.
    Core::Ref<Resource> Import(const std::string& filename, const char* separator)
    {
        Core::Ref<ResourceImporter> importer = ResourceImporter::Create(LoadCSV::kClassId);
        EXPECT_TRUE(importer);
        importer->FindProperty("", "Filename")->SetValueString(filename);
        importer->FindProperty("", "Separator")->SetValueString(separator);
        Core::Ref<Resource> resource;
        EXPECT_TRUE(importer->Import(resource));
        return resource;
    }
};

TEST_F(CSVResourceTest, TablesSplitIntoCells)
{
    // The sizes of the two rows together give the expected cell count, so a text with cells in a
    // third row would fail.
    struct Case
    {
        const char* what;
        std::string text;
        const char* separator;
        std::vector<std::string> row0;
        std::vector<std::string> row1;
    };
    // An empty cell is dropped, not stored: "a,,b" gives two cells. Quotes protect a separator but
    // stay in the cell, and an empty separator keeps a line whole.
    const Case cases[] = {
        {"rows", "a,b\r\nc\r\n", ",", {"a", "b"}, {"c"}},
        {"empty cell", "a,,b", ",", {"a", "b"}, {}},
        {"quoted separator", "\"x,y\",z\n", ",", {"\"x,y\"", "z"}, {}},
        {"no final line end", "a;b\nc", ";", {"a", "b"}, {"c"}},
        {"no separator", "a,b\nc,d\n", "", {"a,b"}, {"c,d"}},
    };
    TestSupport::TempFolder temp;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = temp.Write("t.csv", c.text);
        Core::Ref<Resource> resource = Import(path, c.separator);
        auto* table = ResourceCast<CSVResource>(resource.Get());
        ASSERT_NE(table, nullptr);
        ASSERT_NE(table->GetTable(), nullptr);
        const int32_t cells = static_cast<int32_t>(c.row0.size() + c.row1.size());
        EXPECT_EQ(table->GetTable()->GetNumCells(), cells);
        // For "a,b\r\nc\r\n" the sum is 2 + 1, so the name ends in " : 3 entries".
        EXPECT_EQ(table->GetName(), Core::GetPathWithoutDrive(path) + " : " + std::to_string(cells) + " entries");
        for (size_t i = 0; i < c.row0.size(); ++i)
            EXPECT_EQ(table->GetTable()->GetCellAt(static_cast<int32_t>(i), 0), c.row0[i]);
        for (size_t i = 0; i < c.row1.size(); ++i)
            EXPECT_EQ(table->GetTable()->GetCellAt(static_cast<int32_t>(i), 1), c.row1[i]);
    }
    // "a,b" and "c" with line ends: the third row starts at cell 3 and is empty.
    Core::Ref<Resource> rows = Import(temp.Write("rows.csv", "a,b\nc\n"), ",");
    Core::CSVTable* table = ResourceCast<CSVResource>(rows.Get())->GetTable();
    // The column comes first and the row second.
    EXPECT_EQ(table->GetCellAt(0, 1), "c");
    EXPECT_EQ(table->GetCellAt(0, 2), "");
    // Row 2 lies past the last row, yet asking for it above gives an empty string.
    EXPECT_EQ(table->GetNumRows(), 2);
}

TEST_F(CSVResourceTest, MissingFileLeavesAResourceWithoutTable)
{
    TestSupport::ReportCapture reports;
    Core::Ref<Resource> resource = Import("c:\\data\\missing.csv", ",");
    auto* table = ResourceCast<CSVResource>(resource.Get());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetTable(), nullptr);
    EXPECT_EQ(table->GetName(), "data\\missing.csv");
    // The report carries the full path, while the resource name drops the drive.
    EXPECT_TRUE(reports.Contains("c:\\data\\missing.csv"));
    EXPECT_EQ(table->GetTypeName(), "CSV");
    EXPECT_EQ(table->GetCategory(), 1);
    EXPECT_EQ(table->GetDefaultNodeClassId(), "");

    auto importer = Core::MakeRefAdopted(new LoadCSV());
    EXPECT_TRUE(importer->AcceptsExtension(".CSV"));
    EXPECT_TRUE(importer->AcceptsExtension(".txt"));
    EXPECT_FALSE(importer->AcceptsExtension(".xls"));
    ScriptedFileDialog dialog;
    // The scripted answer stands in for the user's choice; it must be queued before Browse, and
    // GetFiles later returns it.
    dialog.AddAnswer("t.csv");
    EXPECT_TRUE(importer->Browse(&dialog, nullptr, 0));
    EXPECT_EQ(dialog.GetRequests()[0].title, "Load CSV");
    // Fatal, because the next line indexes the list.
    ASSERT_EQ(dialog.GetRequests()[0].filters.size(), 2u);
    EXPECT_EQ(dialog.GetRequests()[0].filters[0].patterns, "*.csv;*.txt");
    std::vector<std::string> files;
    importer->GetFiles(files);
    EXPECT_EQ(files, (std::vector<std::string>{"t.csv"}));
}

} // namespace
} // namespace Halvenmark::FXBase
