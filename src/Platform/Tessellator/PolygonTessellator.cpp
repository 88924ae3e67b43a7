#include "Platform/Tessellator/PolygonTessellator.h"

#include <cstdint>

#include "Base/LogMessage.h"

// The tessellator's callback type carries a calling-convention macro on some
// platforms; here it is empty.
#ifndef CALLBACK
#define CALLBACK
#endif
#include <GL/glu.h>

namespace Halvenmark::Platform {

static_assert(static_cast<GLenum>(PrimitiveKind::Triangles) == GL_TRIANGLES);
static_assert(static_cast<GLenum>(PrimitiveKind::TriangleStrip) == GL_TRIANGLE_STRIP);
static_assert(static_cast<GLenum>(PrimitiveKind::TriangleFan) == GL_TRIANGLE_FAN);

namespace {

// Vertex data travels through the tessellator as index + 1: a null pointer
// there means "no data" to it, so index 0 must not be null.
void* ToVertexData(uint32_t index)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(index) + 1);
}

uint32_t FromVertexData(void* data)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data) - 1);
}

TessellationListener* Listener(void* polygonData)
{
    return static_cast<TessellationListener*>(polygonData);
}

// Other kinds (line loops) come only with boundary-only output, which is never
// asked for; should one arrive it passes through unchanged for the listener
// to refuse.
void CALLBACK OnBegin(GLenum type, void* polygonData)
{
    Listener(polygonData)->OnBeginPrimitive(static_cast<PrimitiveKind>(type));
}

void CALLBACK OnVertex(void* vertexData, void* polygonData)
{
    Listener(polygonData)->OnVertex(FromVertexData(vertexData));
}

void CALLBACK OnCombine(GLdouble coords[3], void* /*vertexData*/[4], GLfloat /*weights*/[4], void** outData,
                        void* polygonData)
{
    *outData = ToVertexData(Listener(polygonData)->OnCombine(coords[0], coords[1], coords[2]));
}

void CALLBACK OnEnd(void* polygonData)
{
    Listener(polygonData)->OnEndPrimitive();
}

void CALLBACK OnError(GLenum error, void* polygonData)
{
    // Errors are reported only inside a polygon, where the data is the listener.
    if (!polygonData)
        return;
    TessellationError kind = TessellationError::Other;
    if (error == GLU_TESS_COORD_TOO_LARGE)
        kind = TessellationError::CoordinateTooLarge;
    else if (error == GLU_OUT_OF_MEMORY)
        kind = TessellationError::OutOfMemory;
    Listener(polygonData)->OnError(kind);
}

} // namespace

PolygonTessellator::PolygonTessellator()
    : m_tessellator(gluNewTess())
{
    if (!m_tessellator)
        return;
    gluTessCallback(m_tessellator, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(&OnBegin));
    gluTessCallback(m_tessellator, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(&OnVertex));
    gluTessCallback(m_tessellator, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(&OnCombine));
    gluTessCallback(m_tessellator, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(&OnEnd));
    gluTessCallback(m_tessellator, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(&OnError));
    gluTessProperty(m_tessellator, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
    gluTessProperty(m_tessellator, GLU_TESS_TOLERANCE, 0.0);
}

PolygonTessellator::~PolygonTessellator()
{
    if (!m_tessellator)
        return;
    // A polygon left open would be reported to a listener that may be gone.
    gluTessCallback(m_tessellator, GLU_TESS_ERROR_DATA, nullptr);
    gluDeleteTess(m_tessellator);
}

void PolygonTessellator::SetWindingRule(WindingRule rule)
{
    if (!m_tessellator)
        return;
    gluTessProperty(m_tessellator, GLU_TESS_WINDING_RULE,
                    rule == WindingRule::Odd ? GLU_TESS_WINDING_ODD : GLU_TESS_WINDING_NONZERO);
}

void PolygonTessellator::SetNormal(double x, double y, double z)
{
    if (m_tessellator)
        gluTessNormal(m_tessellator, x, y, z);
}

void PolygonTessellator::SetTolerance(double tolerance)
{
    if (m_tessellator)
        gluTessProperty(m_tessellator, GLU_TESS_TOLERANCE, tolerance);
}

// The order of calls is checked here rather than left to the tessellator so
// that its callbacks never run without a listener behind them.
void PolygonTessellator::BeginPolygon(TessellationListener& listener)
{
    if (!m_tessellator)
        return;
    if (m_listener)
    {
        HM_ERROR() << "PolygonTessellator.BeginPolygon: a polygon is already open";
        return;
    }
    m_listener = &listener;
    gluTessBeginPolygon(m_tessellator, m_listener);
}

void PolygonTessellator::BeginContour()
{
    if (!m_tessellator)
        return;
    if (!m_listener || m_inContour)
    {
        HM_ERROR() << "PolygonTessellator.BeginContour: no polygon is open or a contour already is";
        return;
    }
    m_inContour = true;
    gluTessBeginContour(m_tessellator);
}

void PolygonTessellator::AddVertex(double x, double y, double z, uint32_t index)
{
    if (!m_tessellator)
        return;
    if (!m_inContour)
    {
        HM_ERROR() << "PolygonTessellator.AddVertex: no contour is open";
        return;
    }
    GLdouble coords[3] = {x, y, z};
    gluTessVertex(m_tessellator, coords, ToVertexData(index));
}

void PolygonTessellator::EndContour()
{
    if (!m_tessellator)
        return;
    if (!m_inContour)
    {
        HM_ERROR() << "PolygonTessellator.EndContour: no contour is open";
        return;
    }
    m_inContour = false;
    gluTessEndContour(m_tessellator);
}

void PolygonTessellator::EndPolygon()
{
    if (!m_tessellator)
        return;
    if (!m_listener)
    {
        HM_ERROR() << "PolygonTessellator.EndPolygon: no polygon is open";
        return;
    }
    // A contour left open is closed, as if its end had been called.
    if (m_inContour)
    {
        m_inContour = false;
        gluTessEndContour(m_tessellator);
    }
    gluTessEndPolygon(m_tessellator);
    m_listener = nullptr;
}

} // namespace Halvenmark::Platform
