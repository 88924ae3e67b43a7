#pragma once

#include <cstdint>

#include "FXBase/Document/Event.h"

namespace Halvenmark::FXBase {

// Input events of devices that no part of the player sends yet; the input
// nodes react to them, so later inputs and tests can drive those nodes.
enum DeviceInputEventType : int32_t
{
    kPointerEvent = 11,
    kAccelerometerEvent = 12,
    kWallpaperScrollEvent = 13,
};

// A touch or pen contact: x in -1..1 and whether the contact is pressed.
class PointerEvent : public BaseInputEvent
{
public:
    int32_t GetType() const override { return kPointerEvent; }
    bool PropagatesToChildren() const override { return true; }

    float m_x = 0.0f;
    float m_y = 0.0f;
    bool m_pressed = false;
};

// Three device angles in radians: heading, pitch, bank.
class AccelerometerEvent : public Event
{
public:
    int32_t GetType() const override { return kAccelerometerEvent; }
    bool PropagatesToChildren() const override { return true; }

    float m_angles[3] = {};
};

// The scroll position and scale of a desktop wallpaper host.
class WallpaperScrollEvent : public Event
{
public:
    int32_t GetType() const override { return kWallpaperScrollEvent; }
    bool PropagatesToChildren() const override { return true; }

    float m_scrollX = 0.0f;
    float m_scrollY = 0.0f;
    float m_scaleX = 0.0f;
    float m_scaleY = 0.0f;
};

} // namespace Halvenmark::FXBase
