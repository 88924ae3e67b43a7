/*
 * Pins down how a surface record gets its defaults, its textures and its copies. The texture slots
 * are plain pointers, so filling or copying a record leaves reference counts alone, whereas
 * SetDefaultTextures takes a reference for each texture it puts in and ReleaseTextures gives
 * references back. Most tests start from FillAllSlots, whose caller's list keeps the textures
 * alive, and then look at which slots a call keeps, clears or replaces. Reference counts are read
 * at the end to show who still owns what.
 */
#include "Resource/SurfaceProperties.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Base/Ref.h"
#include "D3D11/Texture.h"
#include "Resource/Testing/RecordingObjectLoader.h"

namespace Halvenmark::HalvenmarkResource {
namespace {

using Slot = SurfaceProperties::TextureSlotIndex;

// Fills every texture slot with its own texture and input; the textures are
// owned by the caller's list.
void FillAllSlots(SurfaceProperties& surface, std::vector<Core::Ref<D3D11::Texture>>& textures)
{
    // With AdoptRef the list holds the single reference of each texture, so a count other than 1
    // later means that the record took or dropped one. The inputs are made-up addresses, 0x103 for
    // slot 3, which serve only to be compared and must not be dereferenced.
    for (int32_t i = 0; i < SurfaceProperties::kTextureSlotCount; ++i)
    {
        textures.emplace_back(new D3D11::Texture(), Core::AdoptRef);
        surface.m_textures[i].m_texture = textures.back().Get();
        surface.m_textures[i].m_sourceInput = reinterpret_cast<Core::NodeInput*>(static_cast<uintptr_t>(0x100 + i));
    }
}

TEST(SurfacePropertiesTest, ConstructorGivesTheDefaults)
{
    const SurfaceProperties s;
    EXPECT_EQ(s.m_colour, Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(s.m_specularColour, Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(s.m_rimColour, Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_FLOAT_EQ(s.m_roughness, 0.5f);
    EXPECT_FLOAT_EQ(s.m_specularity, 1.0f);
    EXPECT_FLOAT_EQ(s.m_rimLightingFalloff, 4.0f);
    EXPECT_FLOAT_EQ(s.m_displacement, 0.5f);
    EXPECT_FLOAT_EQ(s.m_emissiveness, 1.0f);
    EXPECT_FLOAT_EQ(s.m_density, 1.0f);
    EXPECT_EQ(s.m_textureFilterMode, 2);
    EXPECT_EQ(s.m_mappingSourceChannel, 2);
    EXPECT_EQ(s.m_blendMode, 1);
    EXPECT_EQ(s.m_lit, 1);
    EXPECT_EQ(s.m_castsShadows, 1);
    // The record's own default, not the material property's (back faces).
    EXPECT_EQ(s.m_backfaceCullMode, 0);
    EXPECT_EQ(s.m_uvScale, Core::Vector2(1.0f, 1.0f));
    EXPECT_EQ(s.m_uvCrop, Core::Vector4(-1000000.0f, 1000000.0f, -1000000.0f, 1000000.0f));
    EXPECT_EQ(s.m_proceduralTransform, Core::Matrix());
    EXPECT_EQ(s.m_secondaryTransform, Core::Matrix());
    EXPECT_EQ(s.m_mappingTransform, Core::Matrix());
    EXPECT_EQ(s.m_shadingCode, nullptr);
    for (const SurfaceProperties::TextureSlot& slot : s.m_textures)
    {
        EXPECT_EQ(slot.m_texture, nullptr);
        EXPECT_EQ(slot.m_sourceInput, nullptr);
    }
}

TEST(SurfacePropertiesTest, SetDefaultsKeepsTexturesAndTheProceduralTransform)
{
    SurfaceProperties s;
    std::vector<Core::Ref<D3D11::Texture>> textures;
    FillAllSlots(s, textures);
    Core::Matrix scaled;
    scaled.SetScaling(2.0f, 3.0f, 4.0f);
    // Both transforms get the same value, so the checks below tell the one SetDefaults keeps from
    // the one it puts back.
    s.m_proceduralTransform = scaled;
    s.m_mappingTransform = scaled;
    s.m_roughness = 0.9f;
    s.m_backfaceCullMode = 2;

    s.SetDefaults();
    EXPECT_EQ(s.m_textures[Slot::kAlphaSlot].m_texture, textures[Slot::kAlphaSlot].Get());
    EXPECT_EQ(s.m_proceduralTransform, scaled);
    EXPECT_EQ(s.m_mappingTransform, Core::Matrix());
    EXPECT_FLOAT_EQ(s.m_roughness, 0.5f);
    EXPECT_EQ(s.m_backfaceCullMode, 0);
}

TEST(SurfacePropertiesTest, ResetLeavesNoTexture)
{
    SurfaceProperties s;
    std::vector<Core::Ref<D3D11::Texture>> textures;
    FillAllSlots(s, textures);
    s.m_colour = Core::Vector4(0.0f, 0.0f, 0.0f, 0.0f);

    // Unlike SetDefaults, which leaves the slots as they are, Reset empties them as well as
    // restoring the values.
    s.Reset();
    for (const SurfaceProperties::TextureSlot& slot : s.m_textures)
    {
        EXPECT_EQ(slot.m_texture, nullptr);
        EXPECT_EQ(slot.m_sourceInput, nullptr);
    }
    EXPECT_EQ(s.m_colour, Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f));
    // Reset took no references away: the record held none.
    for (const Core::Ref<D3D11::Texture>& texture : textures)
        EXPECT_EQ(texture->GetRefCount(), 1);
}

TEST(SurfacePropertiesTest, SetDefaultTexturesKeepsTheAlphaMap)
{
    Core::Ref<Testing::RecordingObjectLoader> handler(new Testing::RecordingObjectLoader(), Core::AdoptRef);
    SurfaceProperties s;
    std::vector<Core::Ref<D3D11::Texture>> textures;
    FillAllSlots(s, textures);

    s.SetDefaultTextures(*handler);
    D3D11::Texture* white = handler->m_textures["_generated_default_texture_"].Get();
    D3D11::Texture* flat = handler->m_textures["_generated_default_normalmap_"].Get();
    // Stop here if a default was not requested under its name, because the reference counts below
    // are read through these pointers.
    ASSERT_NE(white, nullptr);
    ASSERT_NE(flat, nullptr);

    EXPECT_EQ(s.m_textures[Slot::kColourSlot].m_texture, white);
    EXPECT_EQ(s.m_textures[Slot::kNormalMapSlot].m_texture, flat);
    EXPECT_EQ(s.m_textures[Slot::kColourSlot].m_sourceInput, nullptr);
    EXPECT_EQ(s.m_textures[Slot::kNormalMapSlot].m_sourceInput, nullptr);
    for (int32_t cleared : {Slot::kDiffuseSlot, Slot::kSpecularSlot, Slot::kDisplacementSlot, Slot::kRoughnessSlot,
                            Slot::kMetallicnessSlot, Slot::kEmissivenessSlot})
    {
        SCOPED_TRACE(cleared);
        EXPECT_EQ(s.m_textures[cleared].m_texture, nullptr);
        EXPECT_EQ(s.m_textures[cleared].m_sourceInput, nullptr);
    }
    // These two slots still point at the caller's textures and keep their inputs, although the
    // slots around them were replaced or emptied.
    for (int32_t kept : {Slot::kAlphaSlot, Slot::kUvRemapSlot})
    {
        SCOPED_TRACE(kept);
        EXPECT_EQ(s.m_textures[kept].m_texture, textures[static_cast<size_t>(kept)].Get());
        EXPECT_NE(s.m_textures[kept].m_sourceInput, nullptr);
    }
    // A surface with the generated white texture adds no light of its own.
    EXPECT_FLOAT_EQ(s.m_emissiveness, 0.0f);
    // Each default came with a reference for the surface.
    EXPECT_EQ(white->GetRefCount(), 2);
    // One reference belongs to the handler's m_textures and the other to the surface.
    EXPECT_EQ(flat->GetRefCount(), 2);

    // What an imported surface does when its sub-material goes: gives back
    // its references and keeps no pointer.
    s.m_textures[Slot::kAlphaSlot].m_texture = nullptr;
    // The alpha and remap pointers came from FillAllSlots without a reference. Left in place,
    // ReleaseTextures would give back references the surface never took, and the caller's list
    // would lose its textures.
    s.m_textures[Slot::kUvRemapSlot].m_texture = nullptr;
    s.ReleaseTextures();
    EXPECT_EQ(white->GetRefCount(), 1);
    EXPECT_EQ(flat->GetRefCount(), 1);
    for (const SurfaceProperties::TextureSlot& slot : s.m_textures)
        EXPECT_EQ(slot.m_texture, nullptr);
}

TEST(SurfacePropertiesTest, CopyFromTakesEveryByteAndAssignmentMatchesIt)
{
    SurfaceProperties source;
    std::vector<Core::Ref<D3D11::Texture>> textures;
    FillAllSlots(source, textures);
    source.m_colour = Core::Vector4(0.1f, 0.2f, 0.3f, 0.4f);
    // The byte comparison below covers this pointer, not the text behind it, so a copy has to
    // share the string.
    source.m_shadingCode = "float4 Shade() { return 1; }";
    source.m_invertNormalFlags = 5;
    // A reserved field is set too, since a copy made member by member could easily leave it out.
    source.m_reservedPair[1] = 7;
    source.m_mappingTransform.SetTranslation(1.0f, 2.0f, 3.0f);

    SurfaceProperties copied;
    copied.CopyFrom(source);
    // The comparison spans the whole record, including any padding between members, which is
    // stricter than comparing fields.
    EXPECT_EQ(std::memcmp(&copied, &source, sizeof(SurfaceProperties)), 0);

    SurfaceProperties assigned;
    assigned = source;
    EXPECT_EQ(std::memcmp(&assigned, &copied, sizeof(SurfaceProperties)), 0);
    // Copies hold no references.
    EXPECT_EQ(textures[0]->GetRefCount(), 1);
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource
