/*
 * Checks how a material node collects shading code from its children into its parameter block, and
 * how an object node's overlay then copies that block onto a sub-material. GenerateShadingCode
 * picks up text the children already hold, while BuildTransformPaths first has them generate it
 * and also marks the linked texture sources as needed. The overlay tests follow the per-frame
 * order: set a value, update the material, then apply the overlays. Children and links are raw
 * pointers to nodes the tests own, so they are detached before those nodes go away.
 */
#include "Fwd/Materials/MaterialNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Base/Ref.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Materials/ShadingBaseNode.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Resource/Object.h"
#include "Resource/ObjectLayer.h"
#include "Resource/SubMaterial.h"
#include "Resource/SurfaceProperties.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Fwd {
namespace {

// A shading node whose subtree's text is fixed until it is generated
// again; then its declarations are that text.
class FixedShadingNode : public ShadingBaseNode
{
public:
    // The initialiser copies the text before the body moves it, so both strings start out equal.
    // GenerateShadingCode can therefore read m_generatedCode without WriteDeclarations having run.
    explicit FixedShadingNode(std::string code) : m_declarations(code) { m_generatedCode = std::move(code); }
    void WriteDeclarations(std::string& text, uint32_t&) override { text += m_declarations; }

    std::string m_declarations;
};

// One list of children and what the block must hold after the rebuild. The node and the code are
// judged separately, because a shading child with empty text still becomes the block's node while
// the code is null.
struct ChildrenCase
{
    const char* name;
    // "s:<code>" a shading child with that text, "n" a plain node.
    std::vector<std::string> children;
    // Index of the child that should be the block's shading node; -1 none.
    int32_t shadingChild;
    const char* code; // null: no code
};

const ChildrenCase kChildrenCases[] = {
    {"none", {}, -1, nullptr},
    {"plain nodes only", {"n", "n"}, -1, nullptr},
    {"one", {"s:A"}, 0, "A"},
    {"the second of two wins", {"s:A", "s:B"}, 1, "B"},
    {"plain nodes between are passed over", {"s:A", "n", "s:B", "n"}, 2, "B"},
    {"an empty last text gives no code", {"s:A", "s:"}, 1, nullptr},
};

TEST(MaterialNodeTest, TheLastShadingChildGivesTheBlockItsCodeAndNode)
{
    for (const ChildrenCase& c : kChildrenCases)
    {
        SCOPED_TRACE(c.name);
        MaterialNode material;
        // Declared after the material and so destroyed before it, which is why each round ends
        // with ClearChildren: the material must not keep pointers to deleted nodes.
        std::vector<std::unique_ptr<Scenegraph::BaseNode>> children;
        for (const std::string& child : c.children)
        {
            if (child == "n")
                children.push_back(std::make_unique<Scenegraph::Node>());
            else
                children.push_back(std::make_unique<FixedShadingNode>(child.substr(2)));
            // The order of adding decides the result, since the last shading child wins.
            material.AddChild(children.back().get());
        }
        // Left from an earlier frame: the rebuild replaces both.
        material.m_parameters.m_shadingCode = "stale";
        // Any non-null node will do as the old value; the cases without a shading child must bring
        // it back to null.
        material.m_parameters.m_shadingNode = &material;

        material.GenerateShadingCode();

        // shadingChild counts plain nodes too: for A, plain, B, plain the winner is at index 2.
        Scenegraph::BaseNode* expectedNode = c.shadingChild >= 0 ? children[c.shadingChild].get() : nullptr;
        EXPECT_EQ(material.m_parameters.m_shadingNode, expectedNode);
        // Null and empty text differ in the block: without code the pointer itself must be null,
        // while GetShadingCode hands out an empty text.
        if (c.code)
            EXPECT_STREQ(material.m_parameters.m_shadingCode, c.code);
        else
            EXPECT_EQ(material.m_parameters.m_shadingCode, nullptr);
        EXPECT_EQ(material.GetShadingCode(), c.code ? c.code : "");
        material.ClearChildren();
    }
}

TEST(MaterialNodeTest, TheBorrowedCodeStaysPutUntilTheTextChanges)
{
    MaterialNode material;
    // 200 characters are more than common string classes store inside the object, so the text lies
    // in a heap buffer whose address can be compared.
    FixedShadingNode shading(std::string(200, 'a'));
    material.AddChild(&shading);
    material.GenerateShadingCode();
    const char* first = material.m_parameters.m_shadingCode;
    ASSERT_NE(first, nullptr);
    material.GenerateShadingCode();
    // Compares the two addresses, not the text: a rebuild with unchanged text must leave a pointer
    // taken earlier usable.
    EXPECT_EQ(material.m_parameters.m_shadingCode, first);

    // Stands in for a child that generated new text. The old pointer is not read after this, since
    // the rebuild may have released or reused its buffer.
    shading.m_generatedCode = std::string(200, 'b');
    material.GenerateShadingCode();
    ASSERT_NE(material.m_parameters.m_shadingCode, nullptr);
    EXPECT_EQ(material.m_parameters.m_shadingCode[0], 'b');
    material.ClearChildren();
}

TEST(MaterialNodeTest, BuildingPathsAsksActiveLinkedSourcesForThisFrameAndMakesTheCode)
{
    MaterialNode material;
    // Each kind of source comes as an active and an inactive node on the same input, so the
    // inactive one shows that the flag is checked for each link and not for each input.
    VideoProcessingBaseNode video;
    VideoProcessingBaseNode idleVideo;
    idleVideo.SetActiveFlag(false);
    BaseGeneratorNode generator;
    BaseGeneratorNode idleGenerator;
    idleGenerator.SetActiveFlag(false);
    material.m_parameters.m_textureInputs[0].AddNode(&video);
    material.m_parameters.m_textureInputs[0].AddNode(&idleVideo);
    material.m_parameters.m_textureInputs[8].AddNode(&generator);
    material.m_parameters.m_textureInputs[8].AddNode(&idleGenerator);
    FixedShadingNode shading("float4 x;\n");
    material.AddChild(&shading);

    material.BuildTransformPaths(nullptr);

    EXPECT_EQ(video.m_outputNeeded, 1);
    EXPECT_EQ(idleVideo.m_outputNeeded, 0);
    EXPECT_EQ(generator.m_requested, true);
    EXPECT_EQ(idleGenerator.m_requested, false);
    // GenerateShadingCode is not called here; building the paths must do it.
    EXPECT_EQ(material.m_parameters.m_shadingNode, &shading);
    // The child's text was generated afresh: its declarations, then the
    // three stage functions.
    ASSERT_NE(material.m_parameters.m_shadingCode, nullptr);
    // Copied into a string so that the comparison below is by content and the text can be
    // searched.
    const std::string code = material.m_parameters.m_shadingCode;
    EXPECT_EQ(code, shading.m_generatedCode);
    // rfind with start position 0 can match only at the very beginning, so this checks that the
    // declarations come first.
    EXPECT_EQ(code.rfind("float4 x;\n", 0), 0u);
    EXPECT_NE(code.find("void EvaluatePixelShadingNodes("), std::string::npos);
    // The rebuild asked for cleared the child's dirty mark.
    EXPECT_FALSE(shading.m_codeDirty);
    material.ClearChildren();
    // The sources were declared after the material and are destroyed first, so their links go now.
    // Only inputs 0 and 8 hold any; clearing the others changes nothing.
    for (Scenegraph::NodeInput& input : material.m_parameters.m_textureInputs)
        input.ClearNodes();
}

TEST(MaterialNodeTest, EachFrameTheBlockTakesItsEnvelopesAndTheCode)
{
    MaterialNode material;
    // Set before Update, which has to leave this value as the current one the block is drawn with.
    material.m_parameters.m_roughness.SetValue(0.25f);
    FixedShadingNode shading("A");
    material.AddChild(&shading);
    Scenegraph::RenderContext ctx;

    material.Update(ctx, nullptr);

    EXPECT_EQ(material.m_parameters.m_roughness.GetCurrentValue(), 0.25f);
    // Still the bare text: Update takes what the child holds and does not have it generated again,
    // which would add the stage functions.
    EXPECT_STREQ(material.m_parameters.m_shadingCode, "A");
    material.ClearChildren();
}

// An object of one layer with one sub-material, "objA.Skin" (roughness
// 0.75), and the slot an object node shows it through.
struct SkinnedObject
{
    SkinnedObject()
    {
        auto layer = std::make_unique<HalvenmarkResource::ObjectLayer>();
        layer->m_layerNumber = 0;
        // The name matters: the overlay tests find the link input through it.
        skin->m_name = "objA.Skin";
        skin->m_importedSurface.m_roughness = 0.75f;
        // Both surfaces start equal, so 0.75 is the sub-material's own roughness, different from
        // each value the linked materials use.
        skin->m_surface = skin->m_importedSurface;
        layer->AddSubMaterial(skin.Get());
        object->AddLayer(std::move(layer));
    }

    Core::Ref<HalvenmarkResource::Object> object = Core::MakeRefAdopted(new HalvenmarkResource::Object);
    Core::Ref<HalvenmarkResource::SubMaterial> skin = Core::MakeRefAdopted(new HalvenmarkResource::SubMaterial);
    // Initialised from object, so it must stay declared after it. The object node is given the
    // address of this pointer, so the struct has to outlive the node.
    HalvenmarkResource::Object* slot = object.Get();
};

// An object overlay linked to a material node draws with the material's
// block, its shading code and node included.
TEST(MaterialNodeTest, ALinkedObjectOverlayDrawsWithTheMaterialsBlockAndCode)
{
    SkinnedObject skinned;
    HalvenmarkResource::SubMaterial* skin = skinned.skin.Get();
    // A reference, so that &slot below is the address of the struct's member and not of a local
    // copy.
    HalvenmarkResource::Object*& slot = skinned.slot;

    ObjectNode node;
    node.SetObject(&slot);
    // Index 1 reaches the layer numbered 0. The overlay count of 1 confirms that its sub-material
    // was found; the rest of the test depends on it.
    node.SetLayerIndex(1);
    ASSERT_EQ(node.GetMaterialOverlayCount(), 1);

    MaterialNode material;
    material.SetEndTime(10000);
    // Written straight to the current value because no Update runs here. For the same reason the
    // code is generated by hand below.
    material.m_parameters.m_roughness.m_currentValue = 0.125f;
    FixedShadingNode shading("float4 Tint0;\n");
    material.AddChild(&shading);
    material.GenerateShadingCode();
    Core::NodeInput* input = node.GetInput("objA.Skin");
    // The input found under the sub-material's name is the overlay's own, so a link made through
    // it reaches that overlay.
    ASSERT_EQ(input, &node.GetMaterialOverlay(0)->m_input);
    EXPECT_TRUE(input->AllowsNodeType(material.GetNodeTypeId()));
    input->AddNode(&material);

    Scenegraph::RenderContext ctx;
    node.ApplyMaterialOverlays(ctx);

    // The roughness values here are exact binary fractions, so they can be compared without a
    // tolerance.
    EXPECT_EQ(skin->m_surface.m_roughness, 0.125f);
    EXPECT_STREQ(skin->m_surface.m_shadingCode, "float4 Tint0;\n");
    EXPECT_EQ(skin->m_surface.m_shadingNode, &shading);
    input->ClearNodes();
    material.ClearChildren();
}

// The object's overlay follows a relink and an edit of the linked material
// on the next frame, and gets its own block back when unlinked.
TEST(MaterialNodeTest, ARelinkedOrEditedMaterialReachesTheOverlayOnTheNextFrame)
{
    SkinnedObject skinned;
    HalvenmarkResource::SubMaterial* skin = skinned.skin.Get();
    HalvenmarkResource::Object*& slot = skinned.slot;
    ObjectNode node;
    node.SetObject(&slot);
    node.SetLayerIndex(1);
    ASSERT_EQ(node.GetMaterialOverlayCount(), 1);
    Scenegraph::RenderContext ctx;
    node.ApplyMaterialOverlays(ctx);
    // Read after one pass without a link, so it is the value the overlay itself leaves and the
    // last step must return to.
    const float own = skin->m_surface.m_roughness;

    MaterialNode first;
    MaterialNode second;
    for (auto [material, roughness] : {std::pair{&first, 0.125f}, std::pair{&second, 0.375f}})
    {
        material->SetEndTime(10000);
        material->m_parameters.m_roughness.SetValue(roughness);
        material->Update(ctx, nullptr);
    }
    Core::NodeInput* input = node.GetInput("objA.Skin");
    ASSERT_NE(input, nullptr);
    input->AddNode(&first);
    node.ApplyMaterialOverlays(ctx);
    EXPECT_EQ(skin->m_surface.m_roughness, 0.125f);

    // The old link has to go first; otherwise the first material would still be linked ahead of
    // the second.
    input->ClearNodes();
    input->AddNode(&second);
    node.ApplyMaterialOverlays(ctx);
    EXPECT_EQ(skin->m_surface.m_roughness, 0.375f);

    // The link stays as it is; only the value changes. Update must run before the overlays are
    // applied, or they could copy the old current value.
    second.m_parameters.m_roughness.SetValue(0.625f);
    second.Update(ctx, nullptr);
    node.ApplyMaterialOverlays(ctx);
    EXPECT_EQ(skin->m_surface.m_roughness, 0.625f);

    // Also detaches the second material, which is destroyed before the object node.
    input->ClearNodes();
    node.ApplyMaterialOverlays(ctx);
    EXPECT_EQ(skin->m_surface.m_roughness, own);
}

} // namespace
} // namespace Halvenmark::Fwd
