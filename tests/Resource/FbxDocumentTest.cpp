#include <gtest/gtest.h>

#include "FbxBinaryWriter.h"
#include "Resource/FBX/FbxDocument.h"

namespace Halvenmark::HalvenmarkFBX::Test {
namespace {

std::vector<uint8_t> SampleFile(uint32_t version, bool deflate)
{
    FbxBinaryWriter w(version);
    w.Begin("Objects");
    w.Begin("Geometry");
    w.Long(42);
    w.String(std::string("cube\0\1Geometry", 14));
    w.String("Mesh");
    w.Begin("Vertices");
    w.Array<double>('d', {0.5, 1.5, -2.0}, deflate);
    w.End();
    w.Begin("PolygonVertexIndex");
    w.Array<int32_t>('i', {0, 1, -3}, deflate);
    w.End();
    w.End();
    w.End();
    w.Begin("Version");
    w.Int(7);
    w.Double(0.25);
    w.End();
    return w.Finish();
}

TEST(FbxDocument, ReadsRecordsOfBothOffsetWidthsWithRawAndDeflatedArrays)
{
    for (uint32_t version : {7400u, 7500u})
    {
        for (bool deflate : {false, true})
        {
            const std::vector<uint8_t> bytes = SampleFile(version, deflate);
            FbxDocument document;
            std::string error;
            ASSERT_TRUE(ReadFbxBinary(bytes.data(), bytes.size(), document, error)) << error << version;
            EXPECT_EQ(document.m_version, version);
            ASSERT_EQ(document.m_root.m_children.size(), 2u);
            const FbxRecord* geometry = document.m_root.m_children[0].Find("Geometry");
            ASSERT_NE(geometry, nullptr);
            ASSERT_EQ(geometry->m_properties.size(), 3u);
            EXPECT_EQ(geometry->m_properties[0].AsInteger(), 42);
            EXPECT_EQ(geometry->m_properties[1].m_text.size(), 14u);
            EXPECT_EQ(geometry->m_properties[2].m_text, "Mesh");
            EXPECT_EQ(geometry->Find("Vertices")->m_properties[0].m_numbers, (std::vector<double>{0.5, 1.5, -2.0}));
            EXPECT_EQ(geometry->Find("PolygonVertexIndex")->m_properties[0].m_integers,
                      (std::vector<int64_t>{0, 1, -3}));
            const FbxRecord& versionRecord = document.m_root.m_children[1];
            EXPECT_EQ(versionRecord.m_properties[0].AsNumber(), 7.0);
            EXPECT_EQ(versionRecord.m_properties[1].AsNumber(), 0.25);
            EXPECT_TRUE(versionRecord.m_children.empty());
        }
    }
}

void PatchU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    std::memcpy(&bytes[at], &value, 4);
}

// The position of the type letter of the "Vertices" array: it follows the
// record's name.
size_t FindArrayHeader(const std::vector<uint8_t>& bytes, char type)
{
    const std::string name = "Vertices";
    for (size_t i = 27; i + name.size() < bytes.size(); ++i)
    {
        if (std::memcmp(&bytes[i], name.data(), name.size()) == 0 &&
            bytes[i + name.size()] == static_cast<uint8_t>(type))
            return i + name.size();
    }
    return 0;
}

TEST(FbxDocument, RefusesRecordsAndArraysThatLieAboutTheirSizes)
{
    struct Case
    {
        const char* name;
        void (*damage)(std::vector<uint8_t>&);
    };
    const Case cases[] = {
        {"end offset past the file", [](std::vector<uint8_t>& b) { PatchU32(b, 27, 0x7FFFFFFF); }},
        {"end offset inside the header", [](std::vector<uint8_t>& b) { PatchU32(b, 27, 30); }},
        {"truncated", [](std::vector<uint8_t>& b) { b.resize(b.size() / 2); }},
        {"raw array longer than stored",
         [](std::vector<uint8_t>& b) { PatchU32(b, FindArrayHeader(b, 'd') + 1, 1000000); }},
        {"stored bytes past the file",
         [](std::vector<uint8_t>& b) { PatchU32(b, FindArrayHeader(b, 'd') + 9, 0x7FFFFFF0); }},
        {"unknown property type", [](std::vector<uint8_t>& b) { b[FindArrayHeader(b, 'd')] = 'Q'; }},
    };
    ASSERT_NE(FindArrayHeader(SampleFile(7400, false), 'd'), 0u);
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = SampleFile(7400, false);
        c.damage(bytes);
        FbxDocument document;
        std::string error;
        EXPECT_FALSE(ReadFbxBinary(bytes.data(), bytes.size(), document, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }

    // A deflated array whose declared length differs from what it inflates to.
    std::vector<uint8_t> bytes = SampleFile(7400, true);
    const size_t header = FindArrayHeader(bytes, 'd');
    ASSERT_NE(header, 0u);
    PatchU32(bytes, header + 1, 4);
    FbxDocument document;
    std::string error;
    EXPECT_FALSE(ReadFbxBinary(bytes.data(), bytes.size(), document, error));
    EXPECT_EQ(error, "array inflates to another size than declared");
}

TEST(FbxDocument, RefusesNestingDeeperThanTheLimit)
{
    for (int32_t depth : {kFbxMaxNesting, kFbxMaxNesting + 1})
    {
        FbxBinaryWriter w;
        for (int32_t i = 0; i < depth; ++i)
        {
            w.Begin("N");
            w.Int(i);
        }
        for (int32_t i = 0; i < depth; ++i)
            w.End();
        const std::vector<uint8_t> bytes = w.Finish();
        FbxDocument document;
        std::string error;
        EXPECT_EQ(ReadFbxBinary(bytes.data(), bytes.size(), document, error), depth <= kFbxMaxNesting) << depth;
    }
}

TEST(FbxDocument, OnlyTheBinaryMagicCountsAsBinary)
{
    const std::vector<uint8_t> bytes = SampleFile(7400, false);
    EXPECT_TRUE(IsFbxBinary(bytes.data(), bytes.size()));
    const std::string ascii = "; FBX 7.4.0 project file\n";
    EXPECT_FALSE(IsFbxBinary(reinterpret_cast<const uint8_t*>(ascii.data()), ascii.size()));
    EXPECT_FALSE(IsFbxBinary(bytes.data(), 10));
}

} // namespace
} // namespace Halvenmark::HalvenmarkFBX::Test
