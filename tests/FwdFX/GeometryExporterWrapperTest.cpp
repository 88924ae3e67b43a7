/*
 * Checks the rule for export file names and the switch that starts and stops an export. The name
 * reaches the engine node through the "Filename" property, and BeginExport succeeds once that name
 * is valid.
 */
#include "FwdFX/Geometry/FwdGeometryExporterNode.h"

#include <gtest/gtest.h>

#include <string>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"
#include "TestSupport/TempFolder.h"

// "Geometry Exporter": its name check, its export switch and its row.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;

TEST(GeometryExporterWrapperTest, OnlyFullPathsInAnExistingFolderAreValid)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    struct Case
    {
        std::string name;
        bool valid;
    };
    // One case passes; the others each break the rule in one way: no folder, an empty name, no
    // extension, a folder that does not exist, and a folder without a file name. The file itself
    // need not exist yet.
    for (const Case& c : {Case{"export.obj", false}, Case{"", false}, Case{folder / "mesh.obj", true},
                          Case{folder / "mesh", false}, Case{folder / "missing/mesh.obj", false},
                          Case{folder.Path() + "/", false}})
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FwdGeometryExporterNode::IsValidFilename(c.name), c.valid);
    }
}

TEST(GeometryExporterWrapperTest, AnExportStartsOnlyWithAValidNameAndEndsOnRequest)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    FwdGeometryExporterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    EXPECT_FALSE(wrapper.IsValid());
    // A refused start must leave the engine's export flag at 0. The same arguments succeed further
    // down, so the result depends on the stored name.
    EXPECT_FALSE(wrapper.BeginExport("", 0));
    EXPECT_EQ(wrapper.GetNode().m_exportEnabled, 0);

    FXBase::Property* filename = wrapper.FindProperty("Attributes", "Filename");
    ASSERT_NE(filename, nullptr);
    filename->SetValueText((folder / "mesh.obj").c_str());
    // Setting the text is followed by an explicit change notice, which passes the name on to the
    // engine node.
    wrapper.OnPropertyChanged(filename);
    Testing::Edit(wrapper, "Attributes", "Export Animation Sequence", 1.0f);
    EXPECT_TRUE(wrapper.IsValid());
    EXPECT_EQ(wrapper.GetNode().m_filename, folder / "mesh.obj");
    EXPECT_EQ(wrapper.GetNode().m_exportSequence, 1);
    // A leftover count of 7 makes it visible that starting an export resets the frame count to 0.
    wrapper.GetNode().m_frameCount = 7;
    EXPECT_TRUE(wrapper.BeginExport("", 0));
    EXPECT_EQ(wrapper.GetNode().m_exportEnabled, 1);
    EXPECT_EQ(wrapper.GetNode().m_frameCount, 0);
    wrapper.EndExport();
    EXPECT_EQ(wrapper.GetNode().m_exportEnabled, 0);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Attributes", "Export Animation Sequence").m_widget, 7);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Attributes", "Export Properties").m_widget,
              FXBase::kWidgetNoCopyNotify);
    EXPECT_FALSE(Ask(wrapper, FXBase::kQueryExposable, "Attributes", "FPS").m_kind15Flag);
}

} // namespace
} // namespace Halvenmark::FwdFX
