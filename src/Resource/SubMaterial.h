#pragma once

#include <cstdint>
#include <string>

#include "Base/RefCounter.h"
#include "Core/Math/Matrix.h"
#include "Resource/SurfaceProperties.h"

namespace Halvenmark::Core {
class Stream;
}
namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::HalvenmarkResource {

class BaseObjectLoaderHandler;
class Object;
class ObjectFileReader;
struct LWObjectSurface;

// One named surface of an object: the surface as imported, the working
// copy that overlays change and the renderer draws, and an optional second
// surface that a blend texture selects against the working one.
class SubMaterial : public Core::RefCounter
{
public:
    SubMaterial();
    // Gives back the references the imported surface holds on its textures.
    ~SubMaterial() override;

    // The sub-material of objects without surfaces of their own: the
    // handler's default texture and normal map.
    void SetDefault(BaseObjectLoaderHandler& handler);

    // Fills the imported surface from a LightWave surface of the object's
    // read model (its clips name the images; textures come from the
    // handler), then copies it to the working one.
    void SetFromLightwaveSurface(const LWObjectSurface& surface, const Object& object,
                                 BaseObjectLoaderHandler& handler);

    // Puts the six blend values back to their defaults.
    void ResetBlend();

    // The sub-material record of the object file, from the working surface.
    bool Write(Core::Stream& stream) const;
    // Reads a record into the imported surface and copies it to the working
    // one. Textures come from the handler by their stored names; an empty
    // name leaves its slot empty. False, changing nothing, when the record
    // is cut short.
    bool Read(ObjectFileReader& reader, BaseObjectLoaderHandler& handler);

    const std::string& GetName() const { return m_name; }

    SurfaceProperties m_importedSurface;
    SurfaceProperties m_surface;
    SurfaceProperties m_blendSurface;
    // Selects between m_surface and m_blendSurface; null: no blend. Not owned.
    D3D11::Texture* m_blendTexture = nullptr;
    float m_blendThreshold = 0.0f;
    float m_blendSharpness = 10.0f;
    Core::Matrix m_blendFalloffTransform;
    float m_blendFalloffPower = 1.0f;
    int32_t m_blendFalloffEnabled = 0;
    std::string m_name;
    // The source surface record while an import fills the sub-material; null
    // at all other times. Not owned.
    const void* m_sourceSurface = nullptr;
    float m_smoothingAngle = 45.0f;
};

} // namespace Halvenmark::HalvenmarkResource
