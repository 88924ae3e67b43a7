/*
 * Checks the scene node that shows one layer of an object: which layer it picks, its bounding box,
 * its bone bindings, the shader it passes on and its per-sub-material overlays. The fixture builds
 * an object with numbered layers, and a node reaches it through the address of a pointer, m_slot.
 * Most tests then choose a layer, write inputs or parameters directly, call the one method that
 * spreads the result, and read it back from the layer, material or sub-material. Scene nodes are
 * locals linked by address, so several tests unlink them before they are destroyed.
 */
#include "Resource/ObjectNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Keyframe.h"
#include "Resource/Material.h"
#include "Resource/MaterialNode.h"
#include "Resource/Mesh.h"
#include "Resource/Object.h"
#include "Resource/ObjectLayer.h"
#include "Resource/SubMaterial.h"
#include "Scenegraph/Objects/Bone.h"
#include "Scenegraph/Modifiers/InputSelectorModifierNode.h"
#include "Scenegraph/Render/RenderContext.h"
#include "Scenegraph/Modifiers/ResourceModifierNodes.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::HalvenmarkResource {
namespace {

// The roughness serves as a marker that tells sub-materials apart after copying.
Core::Ref<SubMaterial> MakeSubMaterial(const char* name, float roughness)
{
    auto subMaterial = Core::MakeRefAdopted(new SubMaterial);
    subMaterial->m_name = name;
    subMaterial->m_importedSurface.m_roughness = roughness;
    // Both surfaces start out equal, so a later difference in m_surface comes from an overlay
    // having been applied.
    subMaterial->m_surface = subMaterial->m_importedSurface;
    return subMaterial;
}

// An object whose layers have the numbers given; every layer holds the
// sub-materials given to WithSubMaterials.
class ObjectNodeTest : public testing::Test
{
protected:
    // The bounds are derived from the layer number, so a box reveals its layer: number 2 spans x
    // from -2 to 2. Call this before WithSubMaterials, which fills the layers that exist at that
    // moment.
    void MakeObject(std::initializer_list<int32_t> layerNumbers)
    {
        m_object = Core::MakeRefAdopted(new Object);
        for (const int32_t number : layerNumbers)
        {
            auto layer = std::make_unique<ObjectLayer>();
            layer->m_layerNumber = number;
            layer->m_boundsMin = Core::Vector3(-float(number), 0, 0);
            layer->m_boundsMax = Core::Vector3(float(number), 1, 1);
            m_object->AddLayer(std::move(layer));
        }
        m_slot = m_object.Get();
    }
    void WithSubMaterials(std::initializer_list<Core::Ref<SubMaterial>> subMaterials)
    {
        for (int32_t i = 0; i < m_object->GetNumLayers(); ++i)
        {
            for (const Core::Ref<SubMaterial>& subMaterial : subMaterials)
                m_object->GetLayer(i)->AddSubMaterial(subMaterial.Get());
        }
    }
    // Two keys, so the envelope's value chooses the layer.
    static void AnimateLayerIndex(ObjectNode& node, float value)
    {
        // Each call installs a new key set, so the envelope can be set up again for every value of
        // a table.
        auto* keys = new Core::Keyframe;
        keys->Create(1, false);
        for (int32_t frame : {0, 10})
        {
            Core::KeyframeKey* key = keys->NewKey();
            key->SetFrame(frame);
            keys->AddKey(key);
        }
        node.m_layerIndexEnvelope.SetKeyframes(keys, 0);
        // The current value is written directly instead of being evaluated from the keys at some
        // time; the keys only make the envelope count as animated.
        node.m_layerIndexEnvelope.m_currentValue = value;
    }

    Core::Ref<Object> m_object;
    // Nodes keep the address of this pointer, not the object's. They are locals of the test bodies
    // and so are destroyed before the fixture's members.
    Object* m_slot = nullptr;
};

// ---- Layer choice -------------------------------------------------------------------

TEST_F(ObjectNodeTest, AnimatedLayerIndexRoundsUpAboveNinetyFivePercent)
{
    MakeObject({0, 1, 2});
    ObjectNode node;
    node.SetObject(&m_slot);
    // The static index would give layer 0, which no row of the table expects, so a node that
    // ignored the envelope would fail each row.
    node.m_layerIndex = 1;

    struct Case
    {
        // The index counts from one: it is cut to a whole number, or rounded up from a fraction of
        // about 0.95, and the layer number is one less. So 2.96 becomes 3 and gives layer 2, 2.9
        // becomes 2 and gives layer 1, and 0.5 becomes 0, which means no layer.
        float value;
        int32_t layerNumber; // -1: no layer
    };
    // 2.95 is a little above 2.95 in single precision, so it rounds up too.
    for (const Case& c : {Case{2.96f, 2}, Case{2.9f, 1}, Case{2.95f, 2}, Case{-4.0f, -1}, Case{0.5f, -1},
                          Case{3.0f, 2}})
    {
        SCOPED_TRACE(testing::Message() << "value " << c.value);
        AnimateLayerIndex(node, c.value);
        const ObjectLayer* layer = node.GetActiveLayer();
        if (c.layerNumber < 0)
            EXPECT_EQ(layer, nullptr);
        else
            EXPECT_EQ(layer, m_object->FindLayer(c.layerNumber));
    }

    // With one key the static index decides, whatever the value.
    auto* one = new Core::Keyframe;
    one->Create(1, false);
    Core::KeyframeKey* key = one->NewKey();
    one->AddKey(key);
    node.m_layerIndexEnvelope.SetKeyframes(one, 0);
    node.m_layerIndexEnvelope.m_currentValue = 3.0f;
    // The envelope's 3.0 would give layer 2; the static index 1 gives layer 0, and an index of 0
    // then gives none.
    EXPECT_EQ(node.GetActiveLayer(), m_object->FindLayer(0));
    node.m_layerIndex = 0;
    EXPECT_EQ(node.GetActiveLayer(), nullptr);
}

TEST_F(ObjectNodeTest, BoundingBoxIsTheStaticLayersOrATinyBox)
{
    // A node without an object still answers with a box of some size around the origin, not an
    // empty or inverted one.
    ObjectNode node;
    Core::BoundingBox box;
    node.GetBoundingBox(box);
    EXPECT_EQ(box.min, Core::Vector3(-0.001f, -0.001f, -0.001f));
    EXPECT_EQ(box.max, Core::Vector3(0.001f, 0.001f, 0.001f));

    MakeObject({0, 2});
    node.SetObject(&m_slot);
    // Index 3 means layer number 2, which sits at position 1 here; position 2 does not exist. The
    // envelope's 1.0 would give layer 0, with a box of no width in x.
    node.m_layerIndex = 3;
    AnimateLayerIndex(node, 1.0f); // not consulted
    node.GetBoundingBox(box);
    EXPECT_EQ(box.min, Core::Vector3(-2, 0, 0));
    EXPECT_EQ(box.max, Core::Vector3(2, 1, 1));
}

// ---- Bones --------------------------------------------------------------------------

TEST_F(ObjectNodeTest, BonesBindBySecondNameThenByName)
{
    MakeObject({0});
    ObjectLayer& layer = *m_object->GetLayer(0);
    auto addEntry = [&layer](const char* name, const char* secondName) {
        MeshBone bone;
        bone.m_name = name;
        bone.m_secondName = secondName;
        layer.m_bones.Add(bone);
    };
    addEntry("", "");          // the root entry binds nothing
    addEntry("", "Arm");       // by second name only
    addEntry("Leg", "");       // by name, against a bone without a second name
    addEntry("Other", "Arm");  // the name must match too when given
    addEntry("", "Missing");

    // The bone arm carries the name "Upper" beside its second name "Arm". Entry 1 gives no name
    // and binds to it, while entry 3 asks for "Other" as well and stays unbound.
    Scenegraph::Bone arm, leg, decoy;
    arm.m_name = "Upper";
    arm.m_secondName = "Arm";
    leg.m_name = "Leg";
    decoy.m_name = "";
    decoy.m_secondName = "";
    leg.m_imported = 1;

    ObjectNode node;
    node.AddChild(&decoy);
    node.AddChild(&arm);
    // The bone leg hangs below arm, so the collection has to go down the tree to reach all three
    // bones. It is also the one marked as imported, which leaves two in the other list.
    arm.AddChild(&leg);
    node.SetObject(&m_slot);
    node.SetLayerIndex(1);
    node.CollectBoneNodes();
    EXPECT_EQ(node.m_boneNodes.GetCount(), 3);
    EXPECT_EQ(node.m_nonImportedBoneNodes.GetCount(), 2);

    ASSERT_EQ(node.m_boneBindings.GetCount(), 5);
    const Scenegraph::Bone* expected[] = {nullptr, &arm, &leg, nullptr, nullptr};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(node.m_boneBindings[i].m_boneNode, expected[i]) << "entry " << i;
    // A bound bone's rest pose, else the identity.
    EXPECT_EQ(node.m_boneBindings[2].m_transform, leg.m_restMatrix);

    // The matches were checked in the node's own binding list so far; after UpdateBones the
    // layer's bones point at the same nodes, with null for an entry that found none.
    Scenegraph::RenderContext ctx;
    node.UpdateBones(ctx, false);
    EXPECT_EQ(layer.m_bones[1].m_boneNode, &arm);
    EXPECT_EQ(layer.m_bones[4].m_boneNode, nullptr);
    // The bones are locals, so both parent links are undone before any of the nodes is destroyed.
    node.ClearChildren();
    arm.ClearChildren();
}

TEST_F(ObjectNodeTest, AtMostTheSkinningTablesBonesAreCollected)
{
    MakeObject({0});
    // The vector owns the bones and is declared before root and node, so it frees them after both
    // are gone.
    std::vector<std::unique_ptr<Scenegraph::Bone>> bones;
    Scenegraph::Node root;
    for (int32_t i = 0; i < ObjectNode::kMaxBoneNodes + 3; ++i)
    {
        bones.push_back(std::make_unique<Scenegraph::Bone>());
        root.AddChild(bones.back().get());
    }
    ObjectNode node;
    // Here the bones come from a linked skeleton root instead of the node's own children. The node
    // is given no object, and the collection works without one.
    node.m_skeletonRootInput.AddNode(&root);
    TestSupport::ReportCapture reports;
    node.CollectBoneNodes();
    EXPECT_EQ(node.m_boneNodes.GetCount(), ObjectNode::kMaxBoneNodes);
    // The surplus is dropped with a report, not silently: 1024 + 3 bones are offered, 1024 are
    // kept and 3 are named as left out.
    EXPECT_TRUE(reports.Contains("3 bone nodes beyond the first 1024"));
    node.m_skeletonRootInput.ClearNodes();
    root.ClearChildren();
}

// ---- Default shader -----------------------------------------------------------------

TEST_F(ObjectNodeTest, NullShaderRestoresTheDefault)
{
    ObjectNode node;
    // These are only two distinct addresses to compare, not shaders. Nothing may be called through
    // them.
    auto* fallback = reinterpret_cast<Fwd::Shader*>(&node);
    auto* chosen = reinterpret_cast<Fwd::Shader*>(&m_slot);
    node.m_defaultShader.SetDefault(fallback);
    node.m_defaultShader.SetValue(chosen);
    EXPECT_EQ(node.m_defaultShader.m_currentShader, chosen);
    node.m_defaultShader.SetValue(nullptr);
    EXPECT_EQ(node.m_defaultShader.m_currentShader, fallback);
    Scenegraph::ExposedResource* resources[2] = {};
    // The second argument is the room in the array and the result is the number of entries filled,
    // here one of two.
    ASSERT_EQ(node.GetExposedResources(resources, 2), 1);
    EXPECT_EQ(resources[0], &node.m_defaultShader);
    EXPECT_EQ(node.m_defaultShader.m_name, "Shader");
}

TEST_F(ObjectNodeTest, ExposedShaderGoesToEveryUsedMaterial)
{
    MakeObject({0});
    auto material = Core::MakeRefAdopted(new Material);
    // Written directly, as no mesh exists to gather it from. The list holds no reference, so the
    // local Ref must keep the material alive.
    m_object->GetLayer(0)->m_usedMaterials.Add(material.Get());
    ObjectNode node;
    node.SetObject(&m_slot);
    node.SetLayerIndex(1);
    auto* shader = reinterpret_cast<Fwd::Shader*>(&node);
    node.m_defaultShader.SetDefault(shader);
    Scenegraph::RenderContext ctx;
    // The refresh is what carries the shader over: SetDefault changes the node's slot, and the
    // materials of the shown layer receive it here.
    node.RefreshExposedResources(ctx, nullptr);
    EXPECT_EQ(material->GetShader(), shader);
}

TEST_F(ObjectNodeTest, AReplaceShaderModifierLinkedToTheShaderSlotReachesTheMaterials)
{
    MakeObject({0});
    auto material = Core::MakeRefAdopted(new Material);
    m_object->GetLayer(0)->m_usedMaterials.Add(material.Get());
    ObjectNode node;
    node.SetObject(&m_slot);
    node.SetLayerIndex(1);
    node.SetEndTime(100000);
    auto* own = reinterpret_cast<Fwd::Shader*>(&node);
    auto* replacement = reinterpret_cast<Fwd::Shader*>(&m_slot);
    node.m_defaultShader.SetDefault(own);
    Scenegraph::ShaderResourceModifierNode modifier;
    // On the scale used further below, where 10000 stands for 100 s, this keeps the modifier on
    // the timeline up to 1000 s.
    modifier.SetEndTime(100000);
    modifier.m_shader = replacement;
    // The link is made by the name of the exposed resource, so renaming that slot would break it.
    node.ConnectInputByName(&modifier, "Shader");
    Scenegraph::RenderContext ctx;
    node.RefreshExposedResources(ctx, nullptr);
    EXPECT_EQ(material->GetShader(), replacement);
    // Switched off: the node's own shader again on the next refresh.
    modifier.m_enabled = 0;
    // The link itself stays in place. The shader is worked out anew on each refresh, so the
    // replacement does not stick to the node or the material.
    node.RefreshExposedResources(ctx, nullptr);
    EXPECT_EQ(material->GetShader(), own);
}

// ---- Material overlays --------------------------------------------------------------

TEST_F(ObjectNodeTest, OverlaysFollowTheSubMaterialsOfTheShownLayer)
{
    MakeObject({0});
    Core::Ref<SubMaterial> skin = MakeSubMaterial("Skin", 0.25f);
    Core::Ref<SubMaterial> cloth = MakeSubMaterial("Cloth", 0.75f);
    WithSubMaterials({skin, cloth});
    ObjectNode node;
    node.SetObject(&m_slot);
    EXPECT_EQ(node.GetMaterialOverlayCount(), 0);
    // The overlays appear with the choice of a layer, since the node showed none before. Tests
    // that need overlays go through SetLayerIndex; those that write m_layerIndex directly do not
    // look at overlays.
    node.SetLayerIndex(1);
    ASSERT_EQ(node.GetMaterialOverlayCount(), 2);
    EXPECT_EQ(node.GetMaterialOverlay(1)->m_target, cloth.Get());
    EXPECT_STREQ(node.GetMaterialOverlay(1)->m_input.m_name, "Cloth");
    // The block starts from the imported surface.
    EXPECT_EQ(node.GetMaterialOverlay(1)->m_parameters.m_roughness.m_value, 0.75f);
    EXPECT_EQ(node.GetMaterialOverlay(2), nullptr);

    // Its inputs: the skeleton root, one per overlay, ten per block, then
    // the transformable node's.
    std::vector<Core::NodeInput*> inputs(64);
    const int32_t count = node.GetInputs(inputs.data(), 64);
    EXPECT_EQ(inputs[0], &node.m_skeletonRootInput);
    EXPECT_EQ(inputs[1], &node.GetMaterialOverlay(0)->m_input);
    EXPECT_EQ(inputs[2], &node.GetMaterialOverlay(1)->m_input);
    // One root, two overlay inputs and two blocks of ten make 23, so index 23 is the first input
    // after them. Adding a parameter to the block or an input before it moves this number.
    EXPECT_EQ(inputs[23], &node.m_transformModifiers);
    EXPECT_GE(count, 26);
}

TEST_F(ObjectNodeTest, OverlaysCopyFromTheSameTargetElseTheFirstSameName)
{
    MakeObject({0});
    Core::Ref<SubMaterial> shared = MakeSubMaterial("Paint", 0.1f);
    Core::Ref<SubMaterial> firstNamed = MakeSubMaterial("Metal", 0.2f);
    Core::Ref<SubMaterial> secondNamed = MakeSubMaterial("Metal", 0.3f);
    Core::Ref<SubMaterial> unmatched = MakeSubMaterial("Glass", 0.4f);
    WithSubMaterials({shared, firstNamed, secondNamed});
    ObjectNode source;
    source.SetObject(&m_slot);
    source.SetLayerIndex(1);
    // The source values are moved away from the imported 0.1, 0.2 and 0.3, so a copied value
    // cannot be mistaken for an imported one.
    source.GetMaterialOverlay(0)->m_parameters.m_roughness.m_value = 0.9f;
    source.GetMaterialOverlay(1)->m_parameters.m_roughness.m_value = 0.8f;
    source.GetMaterialOverlay(2)->m_parameters.m_roughness.m_value = 0.7f;

    Core::Ref<Object> other = Core::MakeRefAdopted(new Object);
    auto layer = std::make_unique<ObjectLayer>();
    Core::Ref<SubMaterial> otherMetal = MakeSubMaterial("Metal", 0.5f);
    for (SubMaterial* subMaterial : {shared.Get(), otherMetal.Get(), unmatched.Get()})
        layer->AddSubMaterial(subMaterial);
    other->AddLayer(std::move(layer));
    Object* otherSlot = other.Get();
    ObjectNode target;
    target.SetObject(&otherSlot);
    target.SetLayerIndex(1);

    // Paint is the same sub-material in both objects and takes 0.9. The other Metal matches by
    // name only and takes 0.8 from the first of that name, not 0.7 from the second. Glass has no
    // partner and keeps its imported 0.4, yet the result is 3, so it is not the number of matches.
    EXPECT_EQ(target.CopyMaterialOverlaysFrom(source), 3);
    EXPECT_EQ(target.GetMaterialOverlay(0)->m_parameters.m_roughness.m_value, 0.9f);
    EXPECT_EQ(target.GetMaterialOverlay(1)->m_parameters.m_roughness.m_value, 0.8f);
    EXPECT_EQ(target.GetMaterialOverlay(2)->m_parameters.m_roughness.m_value, 0.4f);
}

TEST_F(ObjectNodeTest, ClonesShareOverlaysWhileCopiesOwnTheirs)
{
    MakeObject({0});
    Core::Ref<SubMaterial> skin = MakeSubMaterial("Skin", 0.25f);
    WithSubMaterials({skin});
    ObjectNode node;
    node.SetObject(&m_slot);
    node.SetLayerIndex(1);
    node.m_collisionLayerIndex = 4;
    node.m_importTag = 9;
    // Changed from the imported 0.25 before cloning, so 0.6 in the others shows that the edited
    // block was taken over and not built again from the sub-material.
    node.GetMaterialOverlay(0)->m_parameters.m_roughness.m_value = 0.6f;

    ObjectNode clone;
    node.CloneInto(&clone);
    ObjectNode copy;
    node.CopyTo(&copy);
    for (const ObjectNode* other : {&clone, &copy})
    {
        EXPECT_EQ(other->m_object, &m_slot);
        EXPECT_EQ(other->m_layerIndex, 1);
        EXPECT_EQ(other->m_collisionLayerIndex, 4);
        EXPECT_EQ(other->m_importTag, 9u);
        EXPECT_EQ(other->m_fertilizerTimeEnvelope.GetKeyframes(), node.m_fertilizerTimeEnvelope.GetKeyframes());
        ASSERT_EQ(other->GetMaterialOverlayCount(), 1);
        EXPECT_EQ(other->GetMaterialOverlay(0)->m_parameters.m_roughness.m_value, 0.6f);
    }
    // A later edit tells sharing from copying: the clone follows to 0.1 because it points at the
    // same overlay set, while the copy keeps 0.6.
    node.GetMaterialOverlay(0)->m_parameters.m_roughness.m_value = 0.1f;
    EXPECT_EQ(clone.GetMaterialOverlay(0)->m_parameters.m_roughness.m_value, 0.1f);
    EXPECT_EQ(copy.GetMaterialOverlay(0)->m_parameters.m_roughness.m_value, 0.6f);
    EXPECT_EQ(clone.m_materialOverlays.Get(), node.m_materialOverlays.Get());
}

TEST_F(ObjectNodeTest, LinkedMaterialsReplaceTheOverlayThroughAnInputSelector)
{
    MakeObject({0});
    Core::Ref<SubMaterial> skin = MakeSubMaterial("Skin", 0.25f);
    WithSubMaterials({skin});
    ObjectNode node;
    node.SetObject(&m_slot);
    node.SetLayerIndex(1);
    // Applying reads the current value, not the base value: m_value still holds the imported 0.25,
    // and 0.5 is what arrives in the surface.
    node.GetMaterialOverlay(0)->m_parameters.m_roughness.m_currentValue = 0.5f;

    MaterialNode unused;
    MaterialNode chosen;
    chosen.m_parameters.m_roughness.m_currentValue = 0.125f;
    // On the timeline from 0 to 100 s.
    chosen.SetEndTime(10000);
    Scenegraph::InputSelectorModifierNode selector;
    selector.m_inputs.AddNode(&unused);
    selector.m_inputs.AddNode(&chosen);
    // Index 1 counts from zero here and selects the second linked node, chosen.
    selector.m_selectedIndex.m_currentValue = 1.0f;
    // A value away from 0, to show that applying the overlay writes the blend settings of the
    // sub-material as well as its surface.
    skin->m_blendThreshold = 3.0f;

    Scenegraph::RenderContext ctx;
    node.ApplyMaterialOverlays(ctx);
    // Without links the overlay's own block fills the working surface.
    EXPECT_EQ(skin->m_surface.m_roughness, 0.5f);
    EXPECT_EQ(skin->m_blendThreshold, 0.0f);

    // The overlay's input is linked to the selector, not to a material node, so the material has
    // to be found through the selector's choice.
    node.GetMaterialOverlay(0)->m_input.AddNode(&selector);
    node.ApplyMaterialOverlays(ctx);
    EXPECT_EQ(skin->m_surface.m_roughness, 0.125f);

    // An inactive material node is passed over, and the block fills again.
    chosen.SetActiveFlag(false);
    node.ApplyMaterialOverlays(ctx);
    EXPECT_EQ(skin->m_surface.m_roughness, 0.5f);
    // The selector and the material nodes are declared after node and are destroyed before it, so
    // the links to them are removed first.
    node.GetMaterialOverlay(0)->m_input.ClearNodes();
    selector.m_inputs.ClearNodes();
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource
