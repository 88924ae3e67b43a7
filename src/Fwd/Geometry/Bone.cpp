#include "Fwd/Geometry/Bone.h"

#include <cmath>

#include "Fwd/Render/BaseShader.h"

namespace Halvenmark::Fwd {

namespace {

using Core::Matrix;
using Core::Vector3;
using Core::Vector4;

const Vector4 kRodColour(1.0f, 0.5f, 0.5f, 0.4f);
const Vector4 kShaftColour(0.6f, 0.6f, 0.9f, 0.4f);
constexpr float kRodWidth = 0.01f;
constexpr float kShaftWidth = 0.05f;
// Beyond this a direction's y counts as vertical and z becomes the up axis.
constexpr float kVerticalLimit = 0.8f;

Vector3 Normalised(const Vector3& v)
{
    const float length = v.Length();
    return length > 0.0f ? v * (1.0f / length) : Vector3(0.0f, 0.0f, 1.0f);
}

} // namespace

Matrix Bone::RodMatrix(const Vector3& from, float length)
{
    // The rod stands along y from the bone.
    Matrix scale;
    scale.SetScaling(kRodWidth, length, kRodWidth);
    Matrix lift;
    lift.SetTranslation(0.0f, 0.5f * length, 0.0f);
    Matrix place;
    place.SetTranslation(from.x, from.y, from.z);
    return scale * lift * place;
}

Matrix Bone::ShaftMatrix(const Vector3& from, const Vector3& to)
{
    const Vector3 direction = to - from;
    const float length = direction.Length();
    const Vector3 z = Normalised(direction);
    const Vector3 up = std::fabs(z.y) > kVerticalLimit ? Vector3(0.0f, 0.0f, 1.0f) : Vector3(0.0f, 1.0f, 0.0f);
    const Vector3 x = Normalised(Core::Vector3Cross(up, z));
    const Vector3 y = Core::Vector3Cross(z, x);
    // The shapes run from -0.5 to 0.5 along z: moved to start at the bone.
    Matrix shape;
    shape.SetScaling(kShaftWidth, kShaftWidth, length);
    shape.m[3][2] = 0.5f * length;
    Matrix frame;
    const Vector3 axes[3] = {x, y, z};
    for (int r = 0; r < 3; ++r)
    {
        frame.m[r][0] = axes[r].x;
        frame.m[r][1] = axes[r].y;
        frame.m[r][2] = axes[r].z;
    }
    frame.m[3][0] = from.x;
    frame.m[3][1] = from.y;
    frame.m[3][2] = from.z;
    return shape * frame;
}

void Bone::RenderGizmo(Scenegraph::RenderContext& ctx)
{
    m_boundingBoxRenderer.ClearDraws();
    BaseShader* shader = m_boundingBoxRenderer.GetShader();
    if (!shader || !shader->GetTechniqueByName(BoundingBoxRenderer::kShadedTechnique) ||
        !shader->GetTechniqueByName(BoundingBoxRenderer::kFlatTechnique))
        return;
    const Vector3 position = m_worldMatrix.GetTranslation();
    bool anyChild = false;
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        const Scenegraph::Bone* child = AsBone(GetChild(i));
        if (!child || !child->m_enabled)
            continue;
        anyChild = true;
        const Vector3 target = child->m_worldMatrix.GetTranslation();
        DrawShapes(ctx, RodMatrix(position, (target - position).Length()), ShaftMatrix(position, target));
    }
    if (anyChild)
        return;
    // Along the bone's own axes: the rod up its y, the shaft down its z.
    Matrix rod;
    rod.SetScaling(kRodWidth, m_restLength, kRodWidth);
    rod.m[3][1] = 0.5f * m_restLength;
    Matrix shaft;
    shaft.SetScaling(kShaftWidth, kShaftWidth, m_restLength);
    shaft.m[3][2] = 0.5f * m_restLength;
    DrawShapes(ctx, rod * m_worldMatrix, shaft * m_worldMatrix);
}

void Bone::DrawShapes(Scenegraph::RenderContext& ctx, const Matrix& rod, const Matrix& shaft)
{
    m_boundingBoxRenderer.Draw(ctx, nullptr, BoundingBoxRenderer::kShadedCylinder, rod, kRodColour,
                               BoundingBoxRenderer::kShadedTechnique);
    m_boundingBoxRenderer.Draw(ctx, nullptr, BoundingBoxRenderer::kCylinder, shaft, kShaftColour,
                               BoundingBoxRenderer::kFlatTechnique);
    // The outline is the cube -1..1: half as long again to match the shaft.
    Matrix half;
    half.SetScaling(1.0f, 1.0f, 0.5f);
    m_boundingBoxRenderer.Draw(ctx, nullptr, BoundingBoxRenderer::kBoxLines, half * shaft, kShaftColour,
                               BoundingBoxRenderer::kFlatTechnique);
}

} // namespace Halvenmark::Fwd
