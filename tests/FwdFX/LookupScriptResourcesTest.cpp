/*
 * Tests four resource types both directly through their importers and through a project's resource
 * list. The fixture registers the plug-in's classes with a factory manager and makes a fresh
 * document current, and the tests pick a type by its row number. Import sets "Filename" on a new
 * importer and runs it, while LoadProject writes the same property as XML and lets the document's
 * resource manager read it. Files are written to the temporary folder before either path runs, and
 * failures are read back from captured reports.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/LogMessage.h"
#include "Base/Ref.h"
#include "Core/Font/FontCache.h"
#include "Core/Font/FontTestSupport.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Document/Instance.h"
#include "FXBase/DocumentNodeSupport.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/FileDialog.h"
#include "FXBase/Resource/ResourceImporter.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/ResourceTypeRegistry.h"
#include "FwdFX/Resources/CubeLUTSource.h"
#include "FwdFX/Resources/FwdCubeLUTResource.h"
#include "FwdFX/Resources/FwdFontResource.h"
#include "FwdFX/Resources/FwdIESProfileResource.h"
#include "FwdFX/Resources/FwdJavascriptResource.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"
#include "V8/V8Handler.h"

// The lookup-table, light-profile, font and script resources as a project
// load and the editor drive them: their importers' imports and failure
// reports, descriptors, dialogs and the node attributes they write.

namespace Halvenmark::FwdFX {
namespace {

// These index both GetResourceImporterClassInfo and GetResourceTypeRow, so a row that moves in
// those tables must be renumbered here too.
constexpr int32_t kIESRow = 15;
constexpr int32_t kCubeLUTRow = 17;
constexpr int32_t kFontRow = 21;
constexpr int32_t kJavascriptRow = 22;

// A document with the plug-in's classes registered; files in a temporary
// folder.
class LookupScriptResourcesTest : public ::testing::Test
{
protected:
    // The old manager instance is dropped before a new one is made, so a test starts with just the
    // factory added here. The classes are registered before the document exists, and the document
    // becomes current last, when it is ready to load.
    void SetUp() override
    {
        FXBase::FactoryManager::ResetInstance();
        m_factories = Core::MakeRefAdopted(new FXBase::FactoryManager());
        auto* factory = new FXBase::Factory();
        RegisterFwdFXClasses(factory);
        m_factories->AddFactory(factory);
        m_document = std::make_unique<FXBase::Document>();
        FXBase::Document::SetCurrent(m_document.get());
    }
    // Undoes SetUp in reverse: the document stops being current before it is destroyed, and it is
    // destroyed while the factory manager is still held.
    void TearDown() override
    {
        FXBase::Document::SetCurrent(nullptr);
        m_document.reset();
        m_factories = nullptr;
        FXBase::FactoryManager::ResetInstance();
    }

    static Core::Ref<FXBase::ResourceImporter> CreateImporter(int32_t row)
    {
        // The class table hands back an untyped pointer, and the cast is right only for rows of
        // category 4. AdoptRef makes the returned Ref the owner, so callers release nothing.
        return Core::Ref<FXBase::ResourceImporter>(
            reinterpret_cast<FXBase::ResourceImporter*>(GetResourceImporterClassInfo(4, row)), Core::AdoptRef);
    }

    // The import of a row's importer with "Filename" set: its answer and the
    // resource made.
    static bool Import(int32_t row, const std::string& filename, Core::Ref<FXBase::Resource>& out)
    {
        // The empty group name matches the GRP name="" that LoadProject writes, so both routes set
        // the same property.
        Core::Ref<FXBase::ResourceImporter> importer = CreateImporter(row);
        importer->FindProperty("", "Filename")->SetValueString(filename);
        // The importer is released on return, so whatever a test reads afterwards must live in the
        // resource placed in out.
        return importer->Import(out);
    }

    // Loads resource elements as a project file stores them.
    bool LoadProject(const std::vector<std::pair<int32_t, std::string>>& resources)
    {
        // The count is taken from the list itself, and ids run from 1 in list order: the third
        // pair passed in is found later with FindResource(3).
        std::string elements = "\t<ResourceManager numResources=\"" + std::to_string(resources.size()) + "\">\r\n";
        int32_t id = 1;
        for (const auto& [row, filename] : resources)
            elements += "\t\t<Resource id=\"" + std::to_string(id++) + "\" classId=\"" +
                        GetResourceTypeRow(row)->classId +
                        "\">\r\n<PropertyManager><GRP name=\"\" expand=\"1\"><PRP name=\"Filename\" "
                        "propertyType=\"4\" numChannels=\"1\" value=\"" +
                        filename + "\" locked=\"0\" groupVisible=\"0\"></PRP></GRP></PropertyManager>\r\n"
                                   "\t\t</Resource>\r\n";
        elements += "\t</ResourceManager>\r\n";
        FXBase::LoadContext context;
        // Parsing comes first, and the manager loads only from a context that parsed. False
        // therefore means either step failed.
        return context.LoadText(elements) && m_document->GetResourceManager()->Load(&context);
    }

    Core::Ref<FXBase::FactoryManager> m_factories;
    std::unique_ptr<FXBase::Document> m_document;
    TestSupport::TempFolder m_temp;
};

// Writes as many rows as the size line promises: size for a 1D table, size cubed for a 3D one, so
// CubeText(3, 33) gives 35937 rows. The rows are identical because the tests look at the shape and
// not at the colours.
std::string CubeText(int32_t dimension, int32_t size)
{
    std::string text = "TITLE \"t\"\nLUT_" + std::to_string(dimension) + "D_SIZE " + std::to_string(size) + "\n";
    const int32_t count = dimension == 1 ? size : size * size * size;
    for (int32_t k = 0; k < count; ++k)
        text += "0.5 0.25 0.125\n";
    return text;
}

// Three vertical angles (0, 90, 180) and one horizontal angle (0), followed by the three candela
// values for that one horizontal angle. The project load test relies on this when it expects a
// single candela entry.
const std::string kProfile = "IESNA:LM-63-2002\nTILT=NONE\n1 1000 1 3 1 1 2 0 0 0\n1 1 100\n0 90 180\n0\n1000 500 0\n";

TEST_F(LookupScriptResourcesTest, ACubeLUTImportHoldsTheTableAndTellsItsShape)
{
    struct Case
    {
        const char* file;
        std::string text;
        const char* info;
    };
    // The .3dl case has no size line: its first line lists two values, which gives 2 points a
    // side, and its body is only 48 blanks. The expected text shows that shape being told without
    // any colour rows.
    const Case cases[] = {
        {"row.cube", CubeText(1, 1024), "1D, 1024"},
        {"cube.cube", CubeText(3, 33), "3D, 33 x 33 x 33"},
        {"mesh.3dl", "0 1023\n" + std::string(8 * 6, ' '), "3D, 2 x 2 x 2"},
        // No size line: a table-less file still loads.
        {"none.cube", "# nothing\n", "3D, 0 x 0 x 0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const std::string path = m_temp.Write(c.file, c.text);
        Core::Ref<FXBase::Resource> out;
        ASSERT_TRUE(Import(kCubeLUTRow, path, out));
        auto* lut = FXBase::ResourceCast<FwdCubeLUTResource>(out.Get());
        ASSERT_NE(lut, nullptr);
        EXPECT_EQ(lut->GetInfoText(), c.info);
        EXPECT_EQ(lut->m_filename, path);
        // The colour effects find the table through the class they accept.
        EXPECT_EQ(CubeLUTOf(out.Get()), lut->m_lut.Get());
        // This holds for none.cube as well: a file without a size gives a table object of size 0,
        // whereas the empty name below gives a null table and an empty info text.
        EXPECT_NE(lut->m_lut, nullptr);
    }
    // An empty name imports a resource without a table.
    Core::Ref<FXBase::Resource> empty;
    ASSERT_TRUE(Import(kCubeLUTRow, "", empty));
    ASSERT_NE(FXBase::ResourceCast<FwdCubeLUTResource>(empty.Get()), nullptr);
    EXPECT_EQ(CubeLUTOf(empty.Get()), nullptr);
    EXPECT_EQ(empty->GetInfoText(), "");
}

TEST_F(LookupScriptResourcesTest, FilesThatDoNotLoadAreDroppedWithTheTypesReport)
{
    struct Case
    {
        int32_t row;
        const char* file;
        // No value means the file is never written, so the import is given a path to nothing. A
        // value is written out first and has to be refused for its content.
        std::optional<std::string> text;
        const char* report;
        const char* source;
    };
    const std::string beyondTexture = "LUT_3D_SIZE 2049\n";
    const Case cases[] = {
        {kCubeLUTRow, "gone.cube", std::nullopt, "unable to load Cube LUT file: ", "LoadFwdCubeLUT"},
        {kCubeLUTRow, "zero.cube", std::string("LUT_3D_SIZE 0\n"), "unable to load Cube LUT file: ", "LoadFwdCubeLUT"},
        {kCubeLUTRow, "huge.cube", std::string("LUT_3D_SIZE 407\n"), "unable to load Cube LUT file: ", "LoadFwdCubeLUT"},
        {kCubeLUTRow, "wide.cube", std::string("LUT_1D_SIZE 16385\n"), "unable to load Cube LUT file: ",
         "LoadFwdCubeLUT"},
        {kIESRow, "gone.ies", std::nullopt, "unable to load IES Light profile: ", "LoadIESLightProfile"},
        {kIESRow, "digits.ies", std::string("12345\nTILT=NONE\n"), "unable to load IES Light profile: ",
         "LoadIESLightProfile"},
        {kFontRow, "gone.ttf", std::nullopt, "unable to load font data: ", "LoadFont"},
        {kJavascriptRow, "gone.js", std::nullopt, "unable to load Javascript data: ", "LoadJavascript"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const std::string path = c.text ? m_temp.Write(c.file, *c.text) : m_temp / c.file;
        // Made before the import so that it catches the report, and made anew in each pass so that
        // one case's reports cannot satisfy the next.
        TestSupport::ReportCapture reports;
        Core::Ref<FXBase::Resource> out;
        EXPECT_FALSE(Import(c.row, path, out));
        EXPECT_EQ(out, nullptr);
        // Other reports may be captured too, so only those whose text is the type's message
        // followed by the full path are judged. If several match, the last one decides. The
        // report's file field is compared with the name of a load function.
        bool asserted = false;
        for (const TestSupport::CapturedReport& report : reports.Take())
            if (report.text == c.report + path)
                asserted = report.severity == Core::Assert && report.condition == "false" && report.file == c.source;
        EXPECT_TRUE(asserted);
    }
}

TEST_F(LookupScriptResourcesTest, AProjectLoadMakesEachResourceAndLeavesNoFontForAMissingFile)
{
    const std::string lut = m_temp.Write("a.cube", CubeText(3, 2));
    const std::string profile = m_temp.Write("b.ies", kProfile);
    const std::string script = m_temp.Write("c.js", "var x = 1;");
    // Capturing starts before the load because the missing font is reported during it.
    TestSupport::ReportCapture reports;
    // The load must succeed as a whole although the fourth entry names no file. The fifth entry
    // follows it to show that loading carries on after the failure.
    ASSERT_TRUE(LoadProject({{kCubeLUTRow, lut},
                             {kIESRow, profile},
                             {kJavascriptRow, script},
                             {kFontRow, m_temp / "gone.ttf"},
                             {kFontRow, TestSupport::kTestFontPath}}));
    FXBase::ResourceManager& manager = *m_document->GetResourceManager();
    auto* table = FXBase::ResourceCast<FwdCubeLUTResource>(manager.FindResource(1));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetInfoText(), "3D, 2 x 2 x 2");
    auto* light = FXBase::ResourceCast<FwdIESProfileResource>(manager.FindResource(2));
    ASSERT_NE(light, nullptr);
    ASSERT_NE(light->m_profile, nullptr);
    // One entry for the single horizontal angle in kProfile, not one for each of its three candela
    // values.
    EXPECT_EQ(light->m_profile->m_candela.size(), 1u);
    auto* code = FXBase::ResourceCast<FwdJavascriptResource>(manager.FindResource(3));
    ASSERT_NE(code, nullptr);
    EXPECT_STREQ(code->GetSource(), "var x = 1;");
    // The missing font made no font resource; the project's placeholder
    // keeps its id.
    EXPECT_EQ(FXBase::ResourceCast<FwdFontResource>(manager.FindResource(4)), nullptr);
    auto* font = FXBase::ResourceCast<FwdFontResource>(manager.FindResource(5));
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->GetFont(), nullptr);
    EXPECT_GT(font->GetFont()->GetDataSize(), 0u);
    // The slash binds tighter than the plus, so the full path is built first and then appended to
    // the message.
    EXPECT_TRUE(reports.Contains("unable to load font data: " + m_temp / "gone.ttf"));
}

TEST_F(LookupScriptResourcesTest, ScriptsHoldTheirTextWithAZeroByteAndShareOneEngine)
{
    // The count of 3 and the null instance at the end hold only if nothing else has an engine
    // running when the test begins.
    ASSERT_EQ(V8::V8Handler::GetInstance(), nullptr);
    struct Case
    {
        const char* file;
        std::string text;
    };
    // The explicit length 3 keeps the zero byte and the b; built from the literal alone, the
    // string would end after the a.
    const Case cases[] = {{"empty.js", ""}, {"one.js", "print(1);\n"}, {"zero.js", std::string("a\0b", 3)}};
    // Keeps the resources alive between passes. Without it each would be released at the end of
    // its pass, and the engine would have no holder left to be shared with the next.
    std::vector<Core::Ref<FXBase::Resource>> held;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        Core::Ref<FXBase::Resource> out;
        ASSERT_TRUE(Import(kJavascriptRow, m_temp.Write(c.file, c.text), out));
        auto* script = FXBase::ResourceCast<FwdJavascriptResource>(out.Get());
        ASSERT_NE(script, nullptr);
        // The size counts the closing zero byte, so empty.js gives 1 and zero.js gives 4. The
        // comparison below passes an explicit length so that the bytes after an embedded zero are
        // checked as well.
        ASSERT_EQ(script->GetSourceSize(), c.text.size() + 1);
        EXPECT_EQ(std::string(script->GetSource(), c.text.size()), c.text);
        EXPECT_EQ(script->GetSource()[c.text.size()], '\0');
        // The first resource started the engine; the others reuse it.
        ASSERT_NE(script->GetEngine(), nullptr);
        EXPECT_EQ(script->GetEngine(), V8::V8Handler::GetInstance());
        // Each compiles in a context of its own; text after a zero byte is
        // not compiled, and top-level code that throws keeps the script.
        std::unique_ptr<V8::V8BaseContext> context = script->CreateContext();
        ASSERT_NE(context, nullptr);
        EXPECT_NE(script->CompileScript(context.get()), nullptr);
        // A null context gives a null script, not a crash.
        EXPECT_EQ(script->CompileScript(nullptr), nullptr);
        held.push_back(out);
    }
    // One reference for each held resource. The contexts and the loop's own Refs have gone by now
    // and add nothing to the count.
    EXPECT_EQ(V8::V8Handler::GetInstance()->GetRefCount(), 3);
    // The engine ends with its last holder.
    held.clear();
    EXPECT_EQ(V8::V8Handler::GetInstance(), nullptr);
}

TEST_F(LookupScriptResourcesTest, ImportersOfferTheirDialogsExtensionsAndFiles)
{
    struct Case
    {
        int32_t row;
        const char* title;
        const char* patterns;
        std::vector<const char*> accepted;
        std::vector<const char*> refused;
    };
    // The mixed case shows that extensions match whatever their case. The .3dl extension is
    // refused here even though importing such a file by name works, as the table test shows:
    // AcceptsExtension does not limit Import.
    const Case cases[] = {
        {kCubeLUTRow, "Load .Cube LUT File", "*.cube", {".cube", ".CUBE"}, {".3dl", ".lut"}},
        {kIESRow, "Load IES Light Profile", "*.ies", {".ies", ".IES"}, {".txt"}},
        {kFontRow, "Load TrueType Font", "*.ttf;*.otf", {".ttf", ".OTF"}, {".ttc", ".fon"}},
        {kJavascriptRow, "Load Javascript", "*.js", {".js", ".JS"}, {".json"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.title);
        Core::Ref<FXBase::ResourceImporter> importer = CreateImporter(c.row);
        ASSERT_TRUE(GetResourceTypeRow(c.row)->built);
        EXPECT_EQ(importer->GetClassId(), GetResourceTypeRow(c.row)->classId);
        // Only a name, kept on the disk or in the archive alike.
        EXPECT_EQ(importer->FindProperty("", "Resource Offline"), nullptr);
        for (const char* extension : c.accepted)
            EXPECT_TRUE(importer->AcceptsExtension(extension)) << extension;
        for (const char* extension : c.refused)
            EXPECT_FALSE(importer->AcceptsExtension(extension)) << extension;
        FXBase::ScriptedFileDialog dialog;
        // The scripted answer has an extension that fits none of the specific filters, yet Browse
        // takes it and GetFiles returns it unchanged.
        dialog.AddAnswer(std::string("d:\\luts\\chosen.x"));
        ASSERT_TRUE(importer->Browse(&dialog, nullptr, 0));
        ASSERT_EQ(dialog.GetRequests().size(), 1u);
        const FXBase::FileDialogRequest& request = dialog.GetRequests()[0];
        EXPECT_EQ(request.title, c.title);
        // Checked before the two filters are indexed: the type's own patterns come first and the
        // catch-all second.
        ASSERT_EQ(request.filters.size(), 2u);
        EXPECT_EQ(request.filters[0].patterns, c.patterns);
        EXPECT_EQ(request.filters[1].description, "All Files (*.*)");
        std::vector<std::string> files;
        importer->GetFiles(files);
        EXPECT_EQ(files, std::vector<std::string>{"d:\\luts\\chosen.x"});
    }
}

TEST_F(LookupScriptResourcesTest, AssigningWritesTheIdIntoTheNodesAttribute)
{
    struct Case
    {
        Core::Ref<FXBase::Resource> resource;
        const char* property;
    };
    // The resources are made without any content, since assigning needs only their id and the
    // attribute name belonging to their type.
    const Case cases[] = {
        {Core::MakeRefAdopted<FXBase::Resource>(new FwdCubeLUTResource(nullptr)), "Cube LUT"},
        {Core::MakeRefAdopted<FXBase::Resource>(new FwdFontResource(nullptr)), "Font"},
        {Core::MakeRefAdopted<FXBase::Resource>(new FwdJavascriptResource(nullptr)), "Javascript File"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.property);
        // Differs from the attribute's starting value "0", so finding "12" afterwards proves that
        // the id was written, as text.
        c.resource->SetId(12);
        auto node = Core::MakeRefAdopted(new FXBase::Testing::TestEffect());
        node->AddResourceProperty("Attributes", c.property, "0", nullptr);
        c.resource->AssignToNode(node.Get());
        EXPECT_EQ(node->FindProperty("Attributes", c.property)->GetValueString(), "12");
        // Exactly one change is recorded, so the node hears of the assignment once.
        EXPECT_EQ(node->m_changed.size(), 1u);
        // A node without the attribute, and a layer instance, are left alone.
        auto other = Core::MakeRefAdopted(new FXBase::Testing::TestEffect());
        c.resource->AssignToNode(other.Get());
        EXPECT_TRUE(other->m_changed.empty());
        auto instance = Core::MakeRefAdopted(new FXBase::Instance());
        // Nothing is checked after this call; the case passes if an instance, which is not an
        // effect node, can be handed over without harm.
        c.resource->AssignToNode(instance.Get());
    }
    // The light profile assigns itself to nothing.
    auto profile = Core::MakeRefAdopted(new FwdIESProfileResource(nullptr));
    auto node = Core::MakeRefAdopted(new FXBase::Testing::TestEffect());
    // The attribute is present on this node, so its absence cannot be why the value stays at "0".
    node->AddResourceProperty("Attributes", "IES Profile", "0", nullptr);
    profile->AssignToNode(node.Get());
    EXPECT_EQ(node->FindProperty("Attributes", "IES Profile")->GetValueString(), "0");
}

} // namespace
} // namespace Halvenmark::FwdFX
