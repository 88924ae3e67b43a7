#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "D3D11/Texture.h"
#include "FXBase/Document/Effect.h"
#include "FXBase/Property/PropertyManager.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ImageResource.h"
#include "FwdFX/Resources/FwdScreenResource.h"
#include "FwdFX/Resources/MediaResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// The video, sprite-sheet and crop settings both image wrappers hold, with
// their registration in the groups and order projects store them in.
struct ImageFrameProperties
{
    float frameOffset = 0.0f;
    float frameRate = 25.0f;
    float loopEndFrame = 1000.0f;
    int32_t isTextureAnimationPage = 0;
    int32_t numFramesX = 1;
    int32_t numFramesY = 1;
    float crop[4] = {0.0f, 1.0f, 0.0f, 1.0f};

    // cropEnabled, when given, is the crop group's first property.
    void Register(FXBase::PropertyManager& properties, int32_t* cropEnabled)
    {
        properties.AddFloatProperty("Video", "Frame Offset", "0.0", &frameOffset);
        properties.AddFloatProperty("Video", "Frame Rate", "25.0", &frameRate);
        properties.AddFloatProperty("Video", "Loop End Frame", "1000.0", &loopEndFrame);
        properties.AddIntProperty("Texture Animation", "Is Texture Animation Page", "0", &isTextureAnimationPage);
        properties.AddIntProperty("Texture Animation", "Num Frames X", "1", &numFramesX);
        properties.AddIntProperty("Texture Animation", "Num Frames Y", "1", &numFramesY);
        if (cropEnabled)
            properties.AddIntProperty("Crop", "Crop Enabled", "1", cropEnabled);
        properties.AddFloatProperty("Crop", "Crop Left", "0", &crop[0]);
        properties.AddFloatProperty("Crop", "Crop Right", "1", &crop[1]);
        properties.AddFloatProperty("Crop", "Crop Top", "0", &crop[2]);
        properties.AddFloatProperty("Crop", "Crop Bottom", "1", &crop[3]);
    }

    // The sheet layout the engine node takes as plain values; the animated
    // ones reach it through its envelopes.
    template <typename EngineNode>
    void CopySheetTo(EngineNode& node) const
    {
        node.m_isTextureAnimationPage = isTextureAnimationPage;
        node.m_numFramesX = numFramesX;
        node.m_numFramesY = numFramesY;
    }
};

// A property of an image wrapper driving the engine envelope of its own
// name, channel 0.
struct ImageEnvelopeBinding
{
    const char* group;
    const char* property;
};

// What both image wrappers show where there is no image.
inline constexpr WrapperQueries::Option kNoImageBehaviours[] = {
    {0, "Opaque White"}, {1, "Opaque Black"}, {2, "Transparent Black"}};

// Binds the wrapper's four "Colour" channels to the engine node's colour
// envelopes.
template <typename EngineNode>
void BindColourChannels(FXBase::Effect& wrapper, EngineNode& node)
{
    const char* channels[4] = {"Colour R", "Colour G", "Colour B", "Colour A"};
    for (uint32_t c = 0; c < 4; ++c)
        wrapper.BindPropertyEnvelope(WrapperQueries::kAttributes, "Colour", c, node.GetEnvelope(channels[c]));
}

template <typename EngineNode, size_t N>
void BindImageEnvelopes(FXBase::Effect& wrapper, EngineNode& node, const ImageEnvelopeBinding (&bindings)[N])
{
    for (const ImageEnvelopeBinding& b : bindings)
        wrapper.BindPropertyEnvelope(b.group, b.property, 0, node.GetEnvelope(b.property));
}

// An image resource's texture when it is a 2D texture; null for anything
// else.
inline D3D11::Texture* Image2DTexture(const FXBase::Resource* resource)
{
    const auto* image = FXBase::ResourceCast<FXBase::Image>(resource);
    D3D11::Texture* texture = image ? image->GetTexture() : nullptr;
    return texture && texture->GetTextureType() == D3D11::Texture::kTexture2D ? texture : nullptr;
}

// An image resource's 2D texture, or a screen's render target; null for anything
// else.
inline D3D11::Texture* StillTexture(const FXBase::Resource* resource)
{
    if (FXBase::ResourceCast<FXBase::Image>(resource))
        return Image2DTexture(resource);
    if (const auto* screen = FXBase::ResourceCast<FwdScreenResource>(resource))
        return screen->GetTexture();
    return nullptr;
}

// The main image into the engine node: a still image or a screen as its
// texture, a video as its video source; nothing for anything else.
template <typename EngineNode>
void TakeImageSource(EngineNode& node, const FXBase::Resource* image)
{
    if (FXBase::ResourceCast<FXBase::Image>(image) || FXBase::ResourceCast<FwdScreenResource>(image))
        node.m_defaultTexture = StillTexture(image);
    else if (const auto* video = FXBase::ResourceCast<VideoResource>(image))
        node.SetVideo(video->GetVideo());
}

// The answers both image wrappers give alike: the colour widget of
// "Colour", the switches of the animation page and the remap filtering and
// the list of "No Image Behaviour"; false for any other property or query.
inline bool AnswerImageNodeQuery(FXBase::PropertyQuery& query)
{
    static constexpr WrapperQueries::ChoiceProperty kNoImageChoice[] = {{"No Image Behaviour", kNoImageBehaviours}};
    return WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour, {"Colour"}) ||
           WrapperQueries::AnswerSwitch(query, {"Is Texture Animation Page", "UV Remap Filtering"}) ||
           WrapperQueries::AnswerChoice(query, kNoImageChoice);
}

// The movie kinds no resource class of ours makes yet.
inline constexpr const char* kOtherMovieClassIds[] = {"0C886B51-8FAF-4820-B536-A50F6966CD31",
                                                      "99F00297-D12B-4231-B2FA-D7E088A2C8BF",
                                                      "A3B9D2AF-A270-4893-877D-D4EC8F37ADDD"};

// Still images and every movie kind, in the order the editor lists them.
inline void AppendImageAndMovieClassIds(FXBase::PropertyQuery& query)
{
    query.m_resourceClassIds.push_back(FXBase::Image::kClassId);
    for (const char* id : kOtherMovieClassIds)
        query.m_resourceClassIds.push_back(id);
    query.m_resourceClassIds.push_back(VideoResource::kClassId);
}

// The resource classes an image wrapper's main image takes: still images,
// every movie kind and screens.
inline void AppendImageSourceClassIds(FXBase::PropertyQuery& query)
{
    AppendImageAndMovieClassIds(query);
    query.m_resourceClassIds.push_back(FwdScreenResource::kClassId);
}

} // namespace Halvenmark::FwdFX
