/*
 * Pins the behaviour of the video compression wrapper from three sides: what it declares before
 * Initialise, what it writes to an engine node, and what the registry makes for its row. Values
 * travel from the property text through the wrapper into the engine node it holds, or into a node
 * passed to UpdateEngineNode. The engine's defaults differ from the declared ones, so a value seen
 * in the engine shows that it was really handed over.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/PostProcess/ImageCompression/QRTCompressionPostProcess.h"
#include "Fwd/PostProcess/ImageCompression/VideoCompressionPostProcess.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/PostProcess/FwdVideoCompressionPostProcess.h"
#include "FwdFX/WrapperTestSupport.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::VideoCompressionWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;

// Reads the table from a wrapper that has not been initialised, so the declarations have to exist
// once construction ends.
TEST(VideoCompressionWrapperTest, DeclaresShaderActiveThresholdsAndChromaCompression)
{
    Core::Ref<FwdVideoCompressionPostProcess> wrapper = Core::MakeRefAdopted(new FwdVideoCompressionPostProcess);
    EXPECT_EQ(Testing::DeclaredProperties(*wrapper),
              (std::vector<std::string>{"Attributes / Shader = 0", "Attributes / Active = 1",
                                        "Attributes / Luma Error Threshold = 0.05",
                                        "Attributes / Chroma Error Threshold = 0.2",
                                        "Attributes / Chroma Compression = 0"}));
    EXPECT_EQ(wrapper->GetNodeShape(), 7);
    EXPECT_EQ(wrapper->GetName(), "Video Compression");
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Video Compression");
    // Options come as index, colon, label, split by bars. The labels hold colons too, so in
    // "2:4:2:0" the index is 2 and the label 4:2:0.
    EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Chroma Compression"), "0:4:4:4|1:4:2:2|2:4:2:0");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
}

TEST(VideoCompressionWrapperTest, EditsReachTheCodecsEnvelopesAndChromaCompression)
{
    Core::Ref<FwdVideoCompressionPostProcess> wrapper = Core::MakeRefAdopted(new FwdVideoCompressionPostProcess);
    ASSERT_TRUE(wrapper->Initialise());
    // This is a reference to the wrapper's own node, so later edits show through it without
    // fetching it again.
    Fwd::VideoCompressionPostProcess& engine = wrapper->GetNode();
    // The engine's own defaults stand until the document's values arrive.
    Fwd::VideoCompressionPostProcess fresh;
    EXPECT_FLOAT_EQ(fresh.m_lumaErrorThreshold.GetValue(), 0.15f);
    EXPECT_FLOAT_EQ(fresh.m_chromaErrorThreshold.GetValue(), 0.4f);
    EXPECT_EQ(fresh.m_chromaCompression, 1);
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Active", 0.05f, &engine.m_active},
                                        {"Luma Error Threshold", 0.3f, &engine.m_lumaErrorThreshold},
                                        {"Chroma Error Threshold", 0.7f, &engine.m_chromaErrorThreshold}});
    Testing::Load(*wrapper, "Chroma Compression", "2");
    EXPECT_EQ(engine.m_chromaCompression, 2);

    // A shader left from an earlier choice goes when none is chosen; a
    // post-process node of another kind takes only what every one has.
    Fwd::BaseShader* const stale = reinterpret_cast<Fwd::BaseShader*>(uintptr_t(0x10));
    Fwd::QRTCompressionPostProcess other;
    other.m_shader = stale;
    wrapper->UpdateEngineNode(&other);
    EXPECT_EQ(other.m_shader, nullptr);
    Fwd::VideoCompressionPostProcess copy;
    wrapper->UpdateEngineNode(&copy);
    // A new node starts at 1, so reading 2 proves that UpdateEngineNode wrote to the node it was
    // given.
    EXPECT_EQ(copy.m_chromaCompression, 2);
    engine.m_shader = nullptr;
}

// The lookup by row number and the creation by class id must lead to the same wrapper type.
TEST(VideoCompressionWrapperTest, RegistryRowMakesTheWrapper)
{
    const NodeTypeRow* entry = GetNodeTypeRow(454);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->classId, "BD3A1A28-8782-452B-AFEA-FCD461CD6E61");
    EXPECT_STREQ(entry->name, "Video Compression");
    EXPECT_STREQ(entry->category, "Post-FX::Image Compression");
    EXPECT_TRUE(entry->built);
    Core::Ref<FXBase::Node> node = Testing::CreateRowOf("BD3A1A28-8782-452B-AFEA-FCD461CD6E61");
    auto* wrapper = dynamic_cast<FwdVideoCompressionPostProcess*>(node.Get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_NE(dynamic_cast<Fwd::VideoCompressionPostProcess*>(wrapper->GetEngineNode()), nullptr);
}

} // namespace
} // namespace Halvenmark::FwdFX::VideoCompressionWrapperTests
