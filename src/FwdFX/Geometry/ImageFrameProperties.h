#pragma once

#include <cstdint>
#include <initializer_list>

#include "FXBase/Property/PropertyManager.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ImageResource.h"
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
