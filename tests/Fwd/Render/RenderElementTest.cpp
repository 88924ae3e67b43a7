/*
 * Checks how a render manager turns submitted meshes, effects and GPU particles into render
 * elements, and what those elements then answer about passes, sort keys and view masks. A test
 * fills the shared render context, calls an adder, which snapshots the context into a pooled
 * element, and then queries that element or runs PrepareFrame to get sorted lists. Since the
 * adders read the context at the time of the call, world matrix, flags, current node and buffers
 * have to be set before the add, and changing them later affects only later elements. Pass ids are
 * plain integers here, and a query's result also depends on context fields read at query time,
 * such as the camera and the draw-all switch.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Fwd/Cameras/UVCameraNode.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Objects/MeshGeometry.h"
#include "Fwd/Objects/SubdivisionLevel.h"
#include "Fwd/Particles/Renderers/ParticleGPURenderNode.h"
#include "Core/System/NodeInput.h"
#include "Fwd/Layers/RenderToTextureNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Resource/Material.h"
#include "Resource/SubMaterial.h"
#include "Scenegraph/Graph/Node.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Fwd {
namespace {

// Every pass id the frame uses, with ids on both sides of the named ones.
const std::vector<int32_t> kAllPasses = {0,  1,  2,  3,   4,   5,   6,   7,   8,   16,  -1,  -5,  -7,
                                         -9, -10, -11, -14, -15, -17, -20, -22, -23, -24, -26};

// Relies on a default Matrix being the identity, so only the fourth row is written. Points are
// treated as row vectors, which is why the offset sits in m[3][0..2] and not in the last column.
Core::Matrix Translation(float x, float y, float z)
{
    Core::Matrix m;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// Owns the materials and sub-materials a test's meshes point to.
struct Materials
{
    // Balances the new in Make and Sub with one Release per object. Materials go first, while this
    // struct still holds the sub-materials they were given.
    ~Materials()
    {
        for (HalvenmarkResource::Material* material : materials)
            material->Release();
        for (HalvenmarkResource::SubMaterial* sub : subMaterials)
            sub->Release();
    }
    // Gives a lit, shadow-casting surface. Green, blue and alpha are fixed, so tests tell surfaces
    // apart by red; two calls with equal arguments describe equal surfaces even though the objects
    // differ.
    HalvenmarkResource::SubMaterial* Sub(float red, int32_t alphaMode = 0, int32_t normalMapMode = 0)
    {
        auto* sub = new HalvenmarkResource::SubMaterial();
        sub->m_surface.m_colour = Core::Vector4(red, 0.5f, 0.25f, 1.0f);
        sub->m_surface.m_alphaMode = alphaMode;
        sub->m_surface.m_normalMapMode = normalMapMode;
        sub->m_surface.m_lit = 1;
        sub->m_surface.m_castsShadows = 1;
        subMaterials.push_back(sub);
        return sub;
    }
    // An empty list is allowed and gives a material with no sub-material, which one test needs.
    // The shader pointer is passed through untouched, so it may be null or a made-up address.
    HalvenmarkResource::Material* Make(std::initializer_list<HalvenmarkResource::SubMaterial*> subs,
                                       Shader* shader = nullptr)
    {
        auto* material = new HalvenmarkResource::Material();
        for (HalvenmarkResource::SubMaterial* sub : subs)
            material->AddSubMaterial(sub);
        material->SetShader(shader);
        materials.push_back(material);
        return material;
    }
    std::vector<HalvenmarkResource::Material*> materials;
    std::vector<HalvenmarkResource::SubMaterial*> subMaterials;
};

// Every test starts from a fresh manager and context, and from one mesh with a unit box and a
// single opaque sub-material. Tests change these members freely, as nothing carries over to the
// next test.
class RenderElementTest : public ::testing::Test
{
protected:
    RenderElementTest()
    {
        m_manager.ResetFrame();
        // The box reaches from -1 to 1 on each axis. The expected bounds, sort distances and view
        // masks below are worked out from these numbers, so changing them breaks those tests.
        m_mesh.m_boundsMin[0] = m_mesh.m_boundsMin[1] = m_mesh.m_boundsMin[2] = -1.0f;
        m_mesh.m_boundsMax[0] = m_mesh.m_boundsMax[1] = m_mesh.m_boundsMax[2] = 1.0f;
        m_mesh.m_material = m_materials.Make({m_materials.Sub(0.1f)});
    }

    // A null argument picks the fixture's own mesh. The result is itself null when the mesh has no
    // material, so tests that expect an element check it first or fail on use.
    MeshRenderElement* AddMesh(Mesh* mesh = nullptr) { return m_manager.AddMeshRenderElement(m_ctx, mesh ? mesh : &m_mesh); }

    RenderManager m_manager;
    RenderContext m_ctx;
    // Declared before m_mesh, so it is destroyed after it: the mesh never outlives the materials
    // it points to. The manager, declared first, goes last of all.
    Materials m_materials;
    Mesh m_mesh;
};

// ---- Submission ------------------------------------------------------------------

TEST_F(RenderElementTest, AnEffectWithoutGeometryGetsAWideSlabMovedByTheWorldMatrix)
{
    // The default slab is 1000 to each side in x and y and 10 in z. Moved by (5, 0, 2), x becomes
    // -995..1005 and z becomes -8..12, while the local bounds stay as they were.
    m_ctx.m_worldMatrix = Translation(5.0f, 0.0f, 2.0f);
    EffectRenderElement* element = m_manager.AddEffectRenderElement(m_ctx, nullptr, nullptr);
    ASSERT_NE(element, nullptr);
    const float local[6] = {-1000.0f, -1000.0f, -10.0f, 1000.0f, 1000.0f, 10.0f};
    const float world[6] = {-995.0f, -1000.0f, -8.0f, 1005.0f, 1000.0f, 12.0f};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(element->m_localBounds[i], local[i]) << i;
        EXPECT_EQ(element->m_worldBounds[i], world[i]) << i;
    }
    EXPECT_EQ(element->m_transparent, 1);
    EXPECT_EQ(element->m_castsShadows, 1);
    EXPECT_EQ(element->m_frustumTest, 1);
    EXPECT_EQ(element->m_startVertex, -1);
    EXPECT_EQ(element->m_vertexCount, -1);

    // A geometry's own box is used when there is one.
    Core::Ref<BaseGeometry> geometry = Core::MakeRefAdopted(new BaseGeometry);
    const float box[6] = {0.0f, 0.0f, 0.0f, 1.0f, 2.0f, 3.0f};
    std::copy_n(box, 6, geometry->m_bounds);
    // The box's maximum (1, 2, 3) moved by (5, 0, 2) gives x 6 and z 5. This adder also differs
    // from the effect adder in its defaults: the element starts opaque and casts no shadows.
    EffectRenderElement* withGeometry = m_manager.AddMaterialRenderElement(m_ctx, geometry.Get(), nullptr);
    EXPECT_EQ(withGeometry->m_worldBounds[3], 6.0f);
    EXPECT_EQ(withGeometry->m_worldBounds[5], 5.0f);
    EXPECT_EQ(withGeometry->m_transparent, 0);
    EXPECT_EQ(withGeometry->m_castsShadows, 0);
}

TEST_F(RenderElementTest, ElementsSubmittedWithTheDrawFlagOffTakePartInNoPass)
{
    // The flag has to be cleared before the adds, because each adder copies it into m_enabled. The
    // elements are still created and returned; they only decline the passes.
    m_ctx.m_drawFlag = 0;
    MeshRenderElement* mesh = AddMesh();
    EffectRenderElement* effect = m_manager.AddMaterialRenderElement(m_ctx, nullptr, nullptr);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->m_enabled, 0);
    EXPECT_EQ(effect->m_enabled, 0);
    for (int32_t pass : kAllPasses)
    {
        if (pass == -15)
            continue; // the scene-triangle capture takes every element
        EXPECT_FALSE(mesh->TakesPartInPass(pass, m_ctx)) << pass;
        EXPECT_FALSE(effect->TakesPartInPass(pass, m_ctx)) << pass;
    }
}

TEST_F(RenderElementTest, TheOverrideMaterialWinsAndAMeshWithoutMaterialGivesNoElement)
{
    // Both shader pointers are made-up addresses that serve for comparison only. Nothing on the
    // submission path may dereference them, or this test would crash.
    Shader* ownShader = reinterpret_cast<Shader*>(0x1000);
    Shader* overrideShader = reinterpret_cast<Shader*>(0x2000);
    m_mesh.m_material = m_materials.Make({m_materials.Sub(0.1f, 0, 0)}, ownShader);
    // Every property differs from the mesh's own material: red 0.9 against 0.1, modes 2 against 0,
    // and another shader. A check can therefore pass only if that value came from the override.
    m_mesh.m_overrideMaterial = m_materials.Make({m_materials.Sub(0.9f, 2, 2)}, overrideShader);

    MeshRenderElement* element = AddMesh();
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->m_shader, overrideShader);
    EXPECT_EQ(element->m_alphaMode, 2);
    EXPECT_EQ(element->m_normalMapMode, 2);
    EXPECT_TRUE(element->IsTransparent());
    // The element holds just an index; the surface itself lives in the manager's record table.
    // Following the index proves that the override's colour was registered and not merely its
    // modes copied.
    const int32_t index = element->m_state.m_objectState.GetMaterialIndex();
    EXPECT_FLOAT_EQ(m_manager.m_materialRecords[index].m_colour.x, 0.9f);

    // With neither a material nor an override the adder returns null, so callers have to be ready
    // for a missing element.
    Mesh bare;
    EXPECT_EQ(AddMesh(&bare), nullptr);
}

TEST_F(RenderElementTest, TwoSubMaterialsAreReportedTwiceAndBothRegister)
{
    m_mesh.m_material = m_materials.Make({m_materials.Sub(0.2f, 1, 1), m_materials.Sub(0.7f, 2, 2)});
    // The flag bytes are read from the lowest up: byte 0 is shadows, byte 1 is lit and byte 2 is
    // the frustum test. Here each of them is 1.
    m_ctx.m_objectRenderState.m_words[ElementObjectState::kFlagsWord0] = 0x00010101u; // shadows, lit, frustum
    const int32_t recordsBefore = m_manager.m_materialRecords.GetCount();

    // The capture must exist before the add so that it receives the reports. Take also empties it,
    // which is why the second Take further down counts only the reports of the second add.
    TestSupport::ReportCapture capture;
    MeshRenderElement* element = AddMesh();
    std::vector<TestSupport::CapturedReport> reports = capture.Take();

    ASSERT_EQ(reports.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(reports[i].severity, Core::Assert);
        EXPECT_EQ(reports[i].file, "RenderManager");
        EXPECT_EQ(reports[i].condition, "material->GetNumSubMaterials() == 1");
    }
    // Both reports carry the same condition text, so only their line values tell them apart. These
    // are pinned numbers: a change to the line value that either report carries has to be matched
    // here.
    EXPECT_EQ(reports[0].line, 1179);
    EXPECT_EQ(reports[1].line, 1221);

    ASSERT_NE(element, nullptr);
    // The two surfaces differ in colour and modes, so neither can share the other's record and the
    // table grows by two. The element itself takes its modes and its index from the first
    // sub-material.
    EXPECT_EQ(m_manager.m_materialRecords.GetCount(), recordsBefore + 2);
    EXPECT_EQ(element->m_alphaMode, 1);
    EXPECT_EQ(element->m_normalMapMode, 1);
    EXPECT_TRUE(element->m_lit);
    EXPECT_EQ(element->m_castsShadows, 1);
    EXPECT_FLOAT_EQ(m_manager.m_materialRecords[element->m_state.m_objectState.GetMaterialIndex()].m_colour.x, 0.2f);

    // No sub-material at all raises only the second report.
    m_mesh.m_material = m_materials.Make({});
    AddMesh();
    reports = capture.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line, 1221);
}

TEST_F(RenderElementTest, EqualSurfacesShareAnIndexWhoseBoundsCoverBothElements)
{
    // The left box covers x -11..-9. The right one, moved by (10, 4, 0), covers x 9..11 and y
    // 3..5. Their union is x -11..11, y -1..5 and z -1..1, which the shared record must hold after
    // the second add.
    m_ctx.m_worldMatrix = Translation(-10.0f, 0.0f, 0.0f);
    MeshRenderElement* left = AddMesh();
    const int32_t leftIndex = left->m_state.m_objectState.GetMaterialIndex();
    m_ctx.m_worldMatrix = Translation(10.0f, 4.0f, 0.0f);
    MeshRenderElement* right = AddMesh();
    EXPECT_EQ(right->m_state.m_objectState.GetMaterialIndex(), leftIndex);

    const float* bounds = m_manager.m_materialRecords[leftIndex].m_bounds;
    const float expected[6] = {-11.0f, -1.0f, -1.0f, 11.0f, 5.0f, 1.0f};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(bounds[i], expected[i]) << i;
}

TEST_F(RenderElementTest, AnObjectWithFortyStreamBindingsGivesItsMeshTheFirstThirtyTwo)
{
    StreamBindingList list;
    // All names are stored before the first c_str is taken. Growing the vector moves its strings,
    // and the characters of a short string can move with it, which would leave earlier entries
    // with dangling pointers.
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i)
        names.push_back("stream" + std::to_string(i));
    for (int i = 0; i < 40; ++i)
    {
        StreamBindingEntry entry;
        entry.m_name = names[static_cast<size_t>(i)].c_str();
        entry.m_valueCount = 2;
        entry.m_values[0] = static_cast<float>(i);
        entry.m_values[1] = -static_cast<float>(i);
        list.m_entries.Add(entry);
    }
    // The context keeps a raw pointer to this local list, so the list and the names have to live
    // until the add is done.
    m_ctx.m_streamBindingList = &list;
    MeshRenderElement* element = AddMesh();
    // Entries 32 to 39 are dropped without failing the add. The kept ones stay in list order, and
    // the values i and -i show that each name still goes with its own pair.
    ASSERT_EQ(element->m_streamBindingCount, 32);
    for (int i = 0; i < 32; ++i)
    {
        EXPECT_STREQ(element->m_streamBindings[i].m_name, names[static_cast<size_t>(i)].c_str());
        EXPECT_EQ(element->m_streamBindings[i].m_valueCount, 2);
        EXPECT_EQ(element->m_streamBindings[i].m_values[0], static_cast<float>(i));
        EXPECT_EQ(element->m_streamBindings[i].m_values[1], -static_cast<float>(i));
    }
}

TEST_F(RenderElementTest, EveryAdderRaisesTheElementCounterByOne)
{
    ParticleGPURenderNode particles;
    EXPECT_EQ(m_manager.m_elementCounter, 0u);
    // An element gets the counter's value from before the raise, so the first is 0 and four adds
    // leave the counter at 4. One counter runs across all element kinds, which makes the index a
    // submission order for the whole frame.
    EXPECT_EQ(AddMesh()->m_submissionIndex, 0u);
    EXPECT_EQ(m_manager.AddEffectRenderElement(m_ctx, nullptr, nullptr)->m_submissionIndex, 1u);
    EXPECT_EQ(m_manager.AddGPUParticleRenderElement(m_ctx, &particles)->m_submissionIndex, 2u);
    EXPECT_EQ(m_manager.AddMaterialRenderElement(m_ctx, nullptr, nullptr)->m_submissionIndex, 3u);
    EXPECT_EQ(m_manager.m_elementCounter, 4u);
    // A mesh refused for lack of material counts nothing.
    Mesh bare;
    EXPECT_EQ(AddMesh(&bare), nullptr);
    EXPECT_EQ(m_manager.m_elementCounter, 4u);
    EXPECT_EQ(m_manager.m_meshElements.GetCount(), 1);
    // Effect and material elements share one pool, hence 2 here although each of those adders was
    // called once.
    EXPECT_EQ(m_manager.m_effectElements.GetCount(), 2);
    EXPECT_EQ(m_manager.m_particleElements.GetCount(), 1);
}

TEST_F(RenderElementTest, PoolSlotsAreReusedAcrossFramesAndStayPutAsThePoolGrows)
{
    EffectRenderElement* first = m_manager.AddEffectRenderElement(m_ctx, nullptr, nullptr);
    first->AddFloatParameter("Amount", 2.0f);
    first->AddIntParameter("Mode", 3);
    first->m_sortLayer = 7.0f;
    std::vector<EffectRenderElement*> more;
    // Forty more adds make the pool grow while first is still in use. Callers keep element
    // pointers for the rest of the frame, so growth must not move existing elements.
    for (int i = 0; i < 40; ++i)
        more.push_back(m_manager.AddEffectRenderElement(m_ctx, nullptr, nullptr));
    // Growing the pool keeps every element where it was.
    EXPECT_EQ(first->m_parameters.GetCount(), 2);
    EXPECT_EQ(first->m_parameters[1].m_int, 3);

    // The reset empties the pool's count but keeps its slots, so the next add hands out the first
    // slot again. A pointer kept from the earlier frame then refers to the new element.
    m_manager.ResetFrame();
    EXPECT_EQ(m_manager.m_effectElements.GetCount(), 0);
    EffectRenderElement* again = m_manager.AddEffectRenderElement(m_ctx, nullptr, nullptr);
    EXPECT_EQ(again, first);
    // The adder empties the parameters and resets what it sets.
    EXPECT_EQ(again->m_parameters.GetCount(), 0);
    EXPECT_EQ(again->m_sortLayer, 0.0f);
    EXPECT_EQ(again->m_submissionIndex, 0u);
    // Refilled records are fresh ones, whatever their slot held last frame.
    again->AddFloatParameter("AVERYLONGSEMANTICNAME", 1.5f);
    again->AddFloatParameter("Amount", 4.0f);
    ASSERT_EQ(again->m_parameters.GetCount(), 2);
    EXPECT_EQ(again->m_parameters[0].m_semantic, "AVERYLONGSEMANTICNAME");
    EXPECT_EQ(again->m_parameters[1].m_semantic, "Amount");
    EXPECT_EQ(again->m_parameters[1].m_type, RenderElementParameter::kFloat);
    // In the previous frame this slot held the int parameter Mode with value 3. Reading 0 now
    // shows that the old value does not leak into the float parameter that took the slot.
    EXPECT_EQ(again->m_parameters[1].m_int, 0);
    EXPECT_EQ(again->m_parameters[1].m_vector[0], 4.0f);
}

TEST_F(RenderElementTest, RestoringPutsTheSnapshotBackIntoTheContext)
{
    // Every field gets a value that differs from the one written after the add. A restore that
    // missed one of them would leave the later value in the context and fail the matching check.
    m_ctx.m_worldMatrix = Translation(1.0f, 2.0f, 3.0f);
    m_ctx.m_time = 4.5f;
    m_ctx.m_objectIndex = 9;
    m_ctx.m_surface.m_alphaSortBias = 0.75f;
    Scenegraph::Node node;
    m_ctx.m_currentNode = &node;
    MeshRenderElement* element = AddMesh();
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->m_node, &node);

    // Overwrites the live context as later submissions would. The element has its own copy, so
    // these writes must not reach it.
    m_ctx.m_worldMatrix = Core::Matrix();
    m_ctx.m_time = 0.0f;
    m_ctx.m_objectIndex = 1;
    m_ctx.m_surface.m_alphaSortBias = 0.0f;
    m_ctx.m_currentNode = nullptr;
    element->RestoreState(m_ctx, &m_manager);
    EXPECT_EQ(m_ctx.m_worldMatrix.m[3][1], 2.0f);
    EXPECT_EQ(m_ctx.m_time, 4.5f);
    EXPECT_EQ(m_ctx.m_objectIndex, 9);
    EXPECT_EQ(m_ctx.m_surface.m_alphaSortBias, 0.75f);
    EXPECT_EQ(m_ctx.m_currentNode, &node);
    EXPECT_EQ(element->GetObjectIndex(), 9);
}

TEST_F(RenderElementTest, EffectParametersSkipASemanticTheShaderLacks)
{
    EffectRenderElement* element = m_manager.AddEffectRenderElement(m_ctx, nullptr, nullptr);
    element->AddFloat3Parameter("Offset", Core::Vector3(1.0f, 2.0f, 3.0f));
    element->AddFloat4Parameter("Tint", Core::Vector4(1.0f, 2.0f, 3.0f, 4.0f));
    element->AddMatrixParameter("Transform", Translation(1.0f, 0.0f, 0.0f));
    RenderElementParameter* mode = element->AddIntParameter("Mode", 5);
    ASSERT_EQ(element->m_parameters.GetCount(), 4);
    // The adder returns the stored entry itself and not a copy, so a caller can go on to change
    // the parameter through the pointer.
    EXPECT_EQ(mode, &element->m_parameters[3]);
    for (const RenderElementParameter& parameter : element->m_parameters)
    {
        EXPECT_EQ(parameter.m_count, 1);
        parameter.Apply(nullptr); // no shader: nothing happens
    }
    EXPECT_EQ(element->m_parameters[0].m_type, RenderElementParameter::kFloat3);
    EXPECT_EQ(element->m_parameters[1].m_vector[3], 4.0f);
    EXPECT_EQ(element->m_parameters[2].m_matrix.m[3][0], 1.0f);
    EXPECT_EQ(element->m_parameters[3].m_semantic, "Mode");
}

TEST_F(RenderElementTest, RestoringResolvesSurfaceTexturesFromTheConnectedImageNodes)
{
    // Made-up addresses again: the textures are compared and passed along but not read.
    auto* generatorTexture = reinterpret_cast<D3D11::Texture*>(0x100);
    auto* videoTexture = reinterpret_cast<D3D11::Texture*>(0x200);
    auto* ownTexture = reinterpret_cast<D3D11::Texture*>(0x300);
    BaseGeneratorNode generator;
    generator.m_outputTexture = generatorTexture;
    VideoProcessingBaseNode video;
    video.m_outputTexture = videoTexture;
    VideoProcessingBaseNode switchedOff;
    switchedOff.m_outputTexture = ownTexture;
    // A disabled node is skipped even though it has a texture, and it is not asked for output
    // either. That is why its m_outputNeeded stays 0 below.
    switchedOff.m_enabled = false;
    RenderToTextureNode passThrough; // no texture: yields nothing

    Core::NodeInput colourInput(4);
    // The order of these four matters. Later usable nodes replace earlier ones, so video beats
    // generator, and the two nodes after it yield nothing and leave its texture in place.
    colourInput.AddNode(&generator);
    colourInput.AddNode(&video);
    colourInput.AddNode(&switchedOff);
    colourInput.AddNode(&passThrough);
    Core::NodeInput remapInput(1);
    remapInput.AddNode(&video);
    Core::NodeInput emptyInput(1);

    using Surface = HalvenmarkResource::SurfaceProperties;
    m_ctx.m_surface.m_textures[Surface::kColourSlot].m_sourceInput = &colourInput;
    m_ctx.m_surface.m_textures[Surface::kUvRemapSlot].m_sourceInput = &remapInput;
    // This slot has both a texture and an input without connections, the case in which resolving
    // must leave the existing texture alone.
    m_ctx.m_surface.m_textures[Surface::kNormalMapSlot] = {ownTexture, &emptyInput};
    EffectRenderElement* element = m_manager.AddEffectRenderElement(m_ctx, nullptr, nullptr);

    // Mip generation is read from the manager during the restore and not at submission, so the
    // same element can be restored with it on and then off.
    m_manager.m_generateMips = true;
    element->RestoreState(m_ctx, &m_manager);
    // The last usable connection wins; the empty input keeps its texture.
    EXPECT_EQ(m_ctx.m_surface.GetTexture(Surface::kColourSlot), videoTexture);
    EXPECT_EQ(m_ctx.m_surface.GetTexture(Surface::kUvRemapSlot), videoTexture);
    EXPECT_EQ(m_ctx.m_surface.GetTexture(Surface::kNormalMapSlot), ownTexture);
    // The generator is asked for its output although its texture loses to the video's: every
    // enabled source gets the request, not just the last one.
    EXPECT_EQ(generator.m_requested, true);
    EXPECT_EQ(video.m_outputNeeded, 1);
    EXPECT_EQ(switchedOff.m_outputNeeded, 0);
    // Mips for the colour slot, none for the UV remap.
    EXPECT_EQ(video.m_mipGenerations, 1);

    m_manager.m_generateMips = false;
    element->RestoreState(m_ctx, &m_manager);
    // The count is cumulative. The first restore raised it once, although two slots use this
    // video, and the second restore, with mips off, must leave it at 1.
    EXPECT_EQ(video.m_mipGenerations, 1);
}

TEST_F(RenderElementTest, OpaqueMeshesTakeConsecutiveElementRangesInListOrder)
{
    // Each call adds a new level that holds one geometry. The large mesh therefore gets two levels
    // of 100 and 30 triangles, which shows that a range covers all levels of a mesh.
    auto addGeometry = [](Mesh& mesh, uint32_t triangles) {
        auto* level = new SubdivisionLevel();
        auto* geometry = new MeshGeometry();
        geometry->m_triangleCount = triangles;
        level->m_geometries.Add(geometry);
        mesh.m_levels.Add(level);
    };
    Mesh small;
    small.m_material = m_mesh.m_material;
    addGeometry(small, 12);
    Mesh large;
    large.m_material = m_mesh.m_material;
    addGeometry(large, 100);
    addGeometry(large, 30);

    m_ctx.m_view = Core::Matrix();
    // Depths 5, 50 and 90 rise in submission order, so sorting opaque elements from near to far
    // keeps that order and the expected ranges can be read straight down.
    m_ctx.m_worldMatrix = Translation(0.0f, 0.0f, 5.0f);
    MeshRenderElement* first = AddMesh(&small);
    m_ctx.m_worldMatrix = Translation(0.0f, 0.0f, 50.0f);
    MeshRenderElement* second = AddMesh(&large);
    m_ctx.m_worldMatrix = Translation(0.0f, 0.0f, 90.0f);
    MeshRenderElement* third = AddMesh(&small);
    m_manager.PrepareFrame(m_ctx);
    // Each base is the sum of the triangle counts before it: 0, then 12, then 12 + 130 = 142, and
    // the counter ends at 142 + 12 = 154. The small mesh is submitted twice and gets a separate
    // range each time.
    EXPECT_EQ(first->m_elementBase, 0u);
    EXPECT_EQ(second->m_elementBase, 12u);
    EXPECT_EQ(third->m_elementBase, 142u);
    EXPECT_EQ(m_manager.m_elementRangeCounter, 154u);
}

// ---- Participation, sort keys and view masks ---------------------------------------

TEST_F(RenderElementTest, TransparentElementsGoToTheOrderIndependentOrTheTransparentPass)
{
    // The switch is read when an element is added, not when it is queried. It is turned off before
    // the last mesh is added, and the first two elements must still choose pass -23 afterwards.
    m_manager.m_orderIndependentTransparency = true;
    m_mesh.m_material = m_materials.Make({m_materials.Sub(0.5f, 2)});
    m_ctx.m_objectRenderState.m_words[ElementObjectState::kFlagsWord0] = 0x00010001u; // casts shadows
    MeshRenderElement* independent = AddMesh();
    EffectRenderElement* independentEffect = m_manager.AddMaterialRenderElement(m_ctx, nullptr, nullptr);
    // A material element starts opaque and without shadows, so both fields are set by hand to make
    // it comparable to the transparent mesh.
    independentEffect->m_transparent = 1;
    independentEffect->m_castsShadows = 1;
    m_manager.m_orderIndependentTransparency = false;
    MeshRenderElement* sorted = AddMesh();
    ASSERT_TRUE(independent->IsTransparent());

    for (RenderElement* element : std::initializer_list<RenderElement*>{independent, independentEffect})
    {
        EXPECT_TRUE(element->TakesPartInPass(-23, m_ctx));
        EXPECT_FALSE(element->TakesPartInPass(1, m_ctx));
    }
    EXPECT_FALSE(sorted->TakesPartInPass(-23, m_ctx));
    EXPECT_TRUE(sorted->TakesPartInPass(1, m_ctx));
    // The choice between the two transparency modes affects only passes -23 and 1. In these passes
    // both kinds of element take part alike.
    for (int32_t pass : {3, 4, 5, 6, 7, -22, -9, -10, -11, -14})
    {
        EXPECT_TRUE(independent->TakesPartInPass(pass, m_ctx)) << pass;
        EXPECT_TRUE(sorted->TakesPartInPass(pass, m_ctx)) << pass;
    }
    for (int32_t pass : {0, 2, -5, -1, 16})
        EXPECT_FALSE(sorted->TakesPartInPass(pass, m_ctx)) << pass;
}

// Besides pass 1, an opaque element also declines pass -7. The draw-all switch overrides both
// refusals.
TEST_F(RenderElementTest, OpaqueElementsTakeEveryPassButTheTransparentOne)
{
    m_ctx.m_objectRenderState.m_words[ElementObjectState::kFlagsWord0] = 0x00010001u;
    MeshRenderElement* mesh = AddMesh();
    EffectRenderElement* effect = m_manager.AddMaterialRenderElement(m_ctx, nullptr, nullptr);
    effect->m_castsShadows = 1;
    for (RenderElement* element : std::initializer_list<RenderElement*>{mesh, effect})
    {
        for (int32_t pass : kAllPasses)
            EXPECT_EQ(element->TakesPartInPass(pass, m_ctx), pass != 1 && pass != -7) << pass;
        // Elements drawn by other nodes into their own targets go everywhere.
        m_ctx.m_drawAllElements = 1;
        for (int32_t pass : kAllPasses)
            EXPECT_TRUE(element->TakesPartInPass(pass, m_ctx)) << pass;
        // The switch lives in the shared context, so it has to be put back before the loop checks
        // the next element by the normal rules.
        m_ctx.m_drawAllElements = 0;
    }

    // Shadow-only objects draw in shadow passes alone; hidden ones leave the
    // camera and G-buffer passes.
    mesh->m_state.m_objectState.SetShadowOnly(1);
    // Pass 3 counts as a shadow pass and pass 0 does not, so the shadow-only flag keeps the first
    // and removes the second.
    EXPECT_TRUE(mesh->TakesPartInPass(3, m_ctx));
    EXPECT_FALSE(mesh->TakesPartInPass(0, m_ctx));
    // The shadow-only flag is cleared first so that the next checks show the effect of the hidden
    // flag alone.
    mesh->m_state.m_objectState.SetShadowOnly(0);
    mesh->m_state.m_objectState.SetHiddenFromCamera(1);
    for (int32_t pass : {0, -5, -9, -10, -11})
        EXPECT_FALSE(mesh->TakesPartInPass(pass, m_ctx)) << pass;
    EXPECT_TRUE(mesh->TakesPartInPass(4, m_ctx));
    // Being hidden from the camera leaves shadow passes open, but they still need the shadow flag.
    // Clearing it removes pass 4 as well.
    mesh->m_castsShadows = 0;
    EXPECT_FALSE(mesh->TakesPartInPass(4, m_ctx));
}

TEST_F(RenderElementTest, APassListRestrictsAnEffectToItsPasses)
{
    EffectRenderElement* effect = m_manager.AddEffectRenderElement(m_ctx, nullptr, nullptr);
    // One listed pass takes shadow casters and the other does not, which the end of the test uses.
    // Once the list has an entry, other passes are refused, except for -15.
    ASSERT_TRUE(effect->AddPassTechnique(5, nullptr));
    ASSERT_TRUE(effect->AddPassTechnique(-5, nullptr));
    for (int32_t pass : kAllPasses)
        EXPECT_EQ(effect->TakesPartInPass(pass, m_ctx), pass == 5 || pass == -5 || pass == -15) << pass;
    // A listed pass does not override the shadow rule: without the flag, pass 5 is refused
    // although it is on the list, while -5 does not depend on the flag.
    effect->m_castsShadows = 0;
    EXPECT_FALSE(effect->TakesPartInPass(5, m_ctx));
    EXPECT_TRUE(effect->TakesPartInPass(-5, m_ctx));
}

TEST_F(RenderElementTest, ALaterEffectSortsTenLower)
{
    Core::Matrix view = Translation(0.0f, 0.0f, 50.0f);
    EffectRenderElement* first = m_manager.AddEffectRenderElement(m_ctx, nullptr, nullptr);
    EffectRenderElement* second = m_manager.AddEffectRenderElement(m_ctx, nullptr, nullptr);
    first->ComputeSortKey(view);
    second->ComputeSortKey(view);
    // Both slabs have the same box, layer and view, so those parts cancel out. What is left is the
    // submission index, which lowers the key by 10 for each step.
    EXPECT_FLOAT_EQ(first->m_sortKey - second->m_sortKey, 10.0f);
    // The box spans z 40..60 in camera space; the nearest corner is a far
    // corner of the slab, so sort by the layer and the z minimum instead.
    first->m_sortByDistance = 0;
    first->m_sortLayer = 2.0f;
    first->ComputeSortKey(view);
    // Layer 2 counts 2000, submission index 0 takes off nothing, and the z part is -20, which
    // makes 1980.
    EXPECT_FLOAT_EQ(first->m_sortKey, 2000.0f - 0.0f + (-10.0f - 10.0f));

    ParticleGPURenderNode node;
    node.m_sortKeyValue.m_currentValue = 1.0f;
    GPUParticleRenderElement* particles = m_manager.AddGPUParticleRenderElement(m_ctx, &node);
    particles->ComputeSortKey(view);
    // The node's sort value of 1 counts 1000. This is the third element of the frame, so index 2
    // takes off 20 and the key is 980.
    EXPECT_FLOAT_EQ(particles->m_sortKey, 1000.0f - 20.0f);
}

TEST_F(RenderElementTest, AMeshSortsByItsNearestCornerPlusTheAlphaSortBias)
{
    // The bias is part of the surface snapshot, so it has to be in the context before the add.
    m_ctx.m_surface.m_alphaSortBias = 0.5f;
    MeshRenderElement* element = AddMesh();
    // The unit box lies 3..5 ahead: its nearest corner is (±1, ±1, 3).
    element->ComputeSortKey(Translation(0.0f, 0.0f, 4.0f));
    // The nearest corner is at a distance of sqrt(1 + 1 + 9) = sqrt(11), about 3.32, so with the
    // bias of 0.5 the key is about 3.82.
    EXPECT_FLOAT_EQ(element->m_sortKey, 0.5f + std::sqrt(11.0f));
    // Around the camera the farthest z counts.
    element->ComputeSortKey(Translation(0.0f, 0.0f, 0.5f));
    // Moved by 0.5, the box spans z -0.5..1.5 and encloses the camera. The key is then the far z
    // of 1.5 plus the bias, so 2.0.
    EXPECT_FLOAT_EQ(element->m_sortKey, 0.5f + 1.5f);
}

TEST_F(RenderElementTest, AMeshThatHasNotGrownInTakesOnlyTheTriangleCapture)
{
    m_mesh.m_fertilizerMin = 2.0f;
    m_mesh.m_fertilizerMax = 3.0f;
    m_ctx.m_objectRenderState.SetFloat(ElementObjectState::kGrowTimeWord, 1.0f);
    // A grow time of 1 lies before the start at 2, so the element is created but marked with 0.
    // The mark is set at submission, which is why the growing case below needs a second add.
    MeshRenderElement* element = AddMesh();
    EXPECT_EQ(element->m_fertilizer, 0);
    for (int32_t pass : kAllPasses)
        EXPECT_EQ(element->TakesPartInPass(pass, m_ctx), pass == -15) << pass;
    // The draw-all switch outranks the growth rule too, so the same element now takes pass 0.
    m_ctx.m_drawAllElements = 1;
    EXPECT_TRUE(element->TakesPartInPass(0, m_ctx));

    // Growing: between the start and the end asks for the fertilizer variant.
    m_ctx.m_objectRenderState.SetFloat(ElementObjectState::kGrowTimeWord, 2.5f);
    EXPECT_EQ(AddMesh()->m_fertilizer, 1);
}

TEST_F(RenderElementTest, CloneBuffersSkipTheFrustumTestOfTheViewMask)
{
    // A box far behind the camera of an identity view-projection.
    m_ctx.m_worldMatrix = Translation(0.0f, 0.0f, -100.0f);
    m_ctx.m_viewProjection = Core::Matrix();
    MeshRenderElement* plain = AddMesh();
    // The box lies at z -101..-99, outside the clip volume of an identity view-projection. With
    // the frustum test on, not even the single view's bit is set.
    EXPECT_EQ(plain->GetVisibleViewMask(m_ctx), 0u);

    D3D11::StructuredBuffer* fakeBuffer = reinterpret_cast<D3D11::StructuredBuffer*>(0x10);
    // The buffer only needs to be non-null here. It is set for just this one add and cleared right
    // after, since the element has taken its own copy of the clone data.
    m_ctx.m_cloneInstance.m_transformBuffer = fakeBuffer;
    MeshRenderElement* clones = AddMesh();
    m_ctx.m_cloneInstance.m_transformBuffer = nullptr;
    EXPECT_EQ(clones->GetVisibleViewMask(m_ctx), 1u);
    // The element keeps its frustum flag; the context's is cleared for later
    // objects of the clone node.
    EXPECT_EQ(clones->m_state.m_objectState.GetFrustumTest(), 1);
    // A default object state has its frustum byte set to 1, so the 0 found in the context on the
    // next check can only come from the add.
    EXPECT_EQ(ElementObjectState().GetByte(ElementObjectState::kFlagsWord0, 2), 1);
    EXPECT_EQ((m_ctx.m_objectRenderState.m_words[ElementObjectState::kFlagsWord0] >> 16) & 0xFFu, 0u);

    // Three views: the box is in view 0, out of view 1; view 2 is the other
    // eye of a wrapped set and its grown box reaches into the frustum.
    m_ctx.m_worldMatrix = Core::Matrix();
    // The previous add left the frustum byte cleared in the context. Without this reset the
    // centred mesh would be submitted without a frustum test and the masks below would mean
    // nothing.
    m_ctx.m_objectRenderState.Reset();
    MeshRenderElement* centred = AddMesh();
    m_ctx.m_viewSet.m_viewCount = 3;
    m_ctx.m_view = Core::Matrix();
    m_ctx.m_viewSet.m_viewProjections[0] = Core::Matrix();
    m_ctx.m_viewSet.m_viewProjections[1] = Translation(10.0f, 0.0f, 0.0f);
    m_ctx.m_viewSet.m_viewProjections[2] = Translation(2.05f, 0.0f, 0.0f);
    // The box spans x -1..1. View 1 shifts it to 9..11, far outside, and view 2 shifts it to
    // 1.05..3.05, just 0.05 beyond the edge at 1. Only bit 0 is set.
    EXPECT_EQ(centred->GetVisibleViewMask(m_ctx), 1u);
    m_ctx.m_viewSet.m_wrapViews = 1;
    m_ctx.m_viewSet.m_eyeIndices[2] = 1;
    m_ctx.m_viewSet.m_interocularDistance = -0.065f;
    // The gap of 0.05 in view 2 is smaller than the eye distance of 0.065, so the grown box gets
    // in. Bits 0 and 2 give 1 + 4 = 5, while view 1 stays out.
    EXPECT_EQ(centred->GetVisibleViewMask(m_ctx), 5u);
    // Clone buffers see every view the camera sees.
    centred->m_cloneInstances.m_transformBuffer = fakeBuffer;
    // The mask of 7 includes view 1, where the mesh's own box is out of sight. That box says
    // nothing about where the clones are, so it must not remove views.
    EXPECT_EQ(centred->GetVisibleViewMask(m_ctx), 7u);
    // Cleared again so that nothing run later, teardown included, meets the made-up address.
    centred->m_cloneInstances.m_transformBuffer = nullptr;
}

TEST_F(RenderElementTest, ParticleElementsTakeExactlyTheirNodesPasses)
{
    // A renderer drawing in the main pass and one more.
    struct TwoPassRenderer : ParticleGPURenderNode
    {
        bool RendersInPass(int32_t passId) const override { return passId == 1 || passId == -9; }
    } node;
    GPUParticleRenderElement* element = m_manager.AddGPUParticleRenderElement(m_ctx, &node);
    EXPECT_EQ(element->m_node, &node);
    EXPECT_TRUE(element->IsTransparent());
    EXPECT_EQ(element->GetObjectIndex(), -1);
    // The node alone decides for particles. Unlike meshes and effects, they gain no pass when the
    // draw-all switch is on.
    for (int32_t drawAll : {0, 1})
    {
        m_ctx.m_drawAllElements = drawAll;
        for (int32_t pass : kAllPasses)
            EXPECT_EQ(element->TakesPartInPass(pass, m_ctx), pass == 1 || pass == -9) << pass;
    }
    // Without a render node there is nobody to ask, and the element declines instead of failing.
    element->m_renderNode = nullptr;
    EXPECT_FALSE(element->TakesPartInPass(1, m_ctx));
}

TEST_F(RenderElementTest, WithoutViewsTheMaskIsOneForAVisibleElementAndZeroOtherwise)
{
    m_ctx.m_viewProjection = Core::Matrix();
    // Added while the world matrix is still unmoved, so its default slab surrounds the whole clip
    // volume and counts as visible.
    EffectRenderElement* inside = m_manager.AddEffectRenderElement(m_ctx, nullptr, nullptr);
    Core::Ref<BaseGeometry> geometry = Core::MakeRefAdopted(new BaseGeometry);
    const float box[6] = {0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f};
    std::copy_n(box, 6, geometry->m_bounds);
    // Moves the small box to x 3..3.5, entirely past the clip edge at 1.
    m_ctx.m_worldMatrix = Translation(3.0f, 0.0f, 0.0f);
    EffectRenderElement* outside = m_manager.AddEffectRenderElement(m_ctx, geometry.Get(), nullptr);
    EXPECT_EQ(inside->GetVisibleViewMask(m_ctx), 1u);
    EXPECT_EQ(outside->GetVisibleViewMask(m_ctx), 0u);
    // With the test switched off the bounds no longer matter, and the same element that gave 0 now
    // reports the single view.
    outside->m_frustumTest = 0;
    EXPECT_EQ(outside->GetVisibleViewMask(m_ctx), 1u);
}

TEST_F(RenderElementTest, AUVCameraListingOtherNodesKeepsAnElementOutOfItsCameraPasses)
{
    Scenegraph::Node mine;
    Scenegraph::Node other;
    UVCameraNode camera;
    // The camera's list is not empty and lacks this element's node, which is what shuts the
    // element out of passes 0 and -5. Pass -9 does not look at the list.
    camera.m_objectNodes.AddNode(&other);
    m_ctx.m_currentNode = &mine;
    MeshRenderElement* element = AddMesh();
    m_ctx.m_camera = &camera;
    for (int32_t pass : {0, -5})
        EXPECT_FALSE(element->TakesPartInPass(pass, m_ctx)) << pass;
    EXPECT_TRUE(element->TakesPartInPass(-9, m_ctx));
    // The list is read at query time, so the element already submitted becomes visible to the
    // camera without a new add.
    camera.m_objectNodes.AddNode(&mine);
    EXPECT_TRUE(element->TakesPartInPass(0, m_ctx));
    // The camera is local to this test while the context belongs to the fixture and outlives it,
    // so the pointer is cleared before it can dangle.
    m_ctx.m_camera = nullptr;
}

TEST_F(RenderElementTest, TheFramePreparesSubmittedElementsIntoSortedListsAndTheLightMask)
{
    // Byte 1, the lit byte, holds 3 here, and the shadow byte is 0. An object has to be lit for
    // its index to reach the light mask.
    m_ctx.m_objectRenderState.m_words[ElementObjectState::kFlagsWord0] = 0x00010300u; // lit
    m_ctx.m_objectIndex = 5;
    m_ctx.m_view = Core::Matrix();
    m_ctx.m_worldMatrix = Translation(0.0f, 0.0f, 20.0f);
    // The farther mesh is submitted first, so the list order expected below can come only from
    // sorting.
    MeshRenderElement* far = AddMesh();
    m_ctx.m_worldMatrix = Translation(0.0f, 0.0f, 5.0f);
    MeshRenderElement* near = AddMesh();
    EffectRenderElement* glassA = m_manager.AddEffectRenderElement(m_ctx, nullptr, nullptr);
    EffectRenderElement* glassB = m_manager.AddEffectRenderElement(m_ctx, nullptr, nullptr);
    // On submission order alone glassB would sort 10 below glassA; the higher layer moves it
    // ahead. It has to be set before PrepareFrame, which does the sorting.
    glassB->m_sortLayer = 1.0f;

    m_manager.PrepareFrame(m_ctx);
    ASSERT_EQ(m_manager.m_opaqueElements.GetCount(), 2);
    EXPECT_EQ(m_manager.m_opaqueElements[0], near);
    EXPECT_EQ(m_manager.m_opaqueElements[1], far);
    ASSERT_EQ(m_manager.m_transparentElements.GetCount(), 2);
    EXPECT_EQ(m_manager.m_transparentElements[0], glassB);
    EXPECT_EQ(m_manager.m_transparentElements[1], glassA);
    // The mask has one bit per object index. Both lit meshes were submitted with index 5, so they
    // share bit 5 and the value is 32.
    EXPECT_EQ(m_manager.m_lightMask, 1u << 5);
}

} // namespace
} // namespace Halvenmark::Fwd
