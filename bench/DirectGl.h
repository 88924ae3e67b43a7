#pragma once

// What the benchmarks that measure the GPU layer against hand-written GL
// share: a GL context of their own and a program from a SPIR-V module.

#include <initializer_list>
#include <vector>

#include "Platform/Gpu/ShaderModule.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#define EGL_NO_X11 1
#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace Halvenmark::Bench {

using Platform::Gpu::ShaderModule;

// A context of the direct half's own, current only while it runs, so the
// layer's view of its own context stays true.
struct DirectContext
{
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLDisplay previousDisplay = EGL_NO_DISPLAY;
    EGLContext previousContext = EGL_NO_CONTEXT;
    EGLSurface previousDraw = EGL_NO_SURFACE, previousRead = EGL_NO_SURFACE;

    bool Open()
    {
        previousDisplay = eglGetCurrentDisplay();
        previousContext = eglGetCurrentContext();
        previousDraw = eglGetCurrentSurface(EGL_DRAW);
        previousRead = eglGetCurrentSurface(EGL_READ);
        const auto getDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getDisplay)
            return false;
        display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_API))
            return false;
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        return context != EGL_NO_CONTEXT && eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
    }
    // The context that was current when this one opened: the engine's, made
    // current again before each engine frame so the layer finds its own.
    void MakeEngineCurrent() const
    {
        eglMakeCurrent(previousDisplay, previousDraw, previousRead, previousContext);
    }
    // This context of the direct half's own, made current before each of its
    // frames so its GL state never touches the engine's.
    void MakeOwnCurrent() const { eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context); }
    ~DirectContext()
    {
        if (context != EGL_NO_CONTEXT)
        {
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(display, context);
        }
        if (previousContext != EGL_NO_CONTEXT)
            eglMakeCurrent(previousDisplay, previousDraw, previousRead, previousContext);
    }
};

inline GLuint DirectShader(const ShaderModule& module, GLenum type)
{
    const auto specialize =
        reinterpret_cast<PFNGLSPECIALIZESHADERARBPROC>(eglGetProcAddress("glSpecializeShaderARB"));
    const GLuint shader = glCreateShader(type);
    glShaderBinary(1, &shader, GL_SHADER_BINARY_FORMAT_SPIR_V_ARB, module.spirv.data(),
                   static_cast<GLsizei>(module.spirv.size() * 4));
    specialize(shader, module.entryPoint.c_str(), 0, nullptr, nullptr);
    return shader;
}

// A separable program of one stage, or (with `pixel`) one linked program of both.
inline GLuint DirectProgram(const ShaderModule& module, GLenum type, const ShaderModule* pixel = nullptr)
{
    const GLuint program = glCreateProgram();
    glProgramParameteri(program, GL_PROGRAM_SEPARABLE, pixel ? GL_FALSE : GL_TRUE);
    const GLuint shader = DirectShader(module, type);
    glAttachShader(program, shader);
    GLuint second = 0;
    if (pixel)
    {
        second = DirectShader(*pixel, GL_FRAGMENT_SHADER);
        glAttachShader(program, second);
    }
    glLinkProgram(program);
    glDeleteShader(shader);
    if (second)
        glDeleteShader(second);
    return program;
}

// Links the program with the shaders attached; deletes it and answers 0
// when it does not link.
inline GLuint LinkOrDelete(GLuint program)
{
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked)
    {
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// One program linked from GLSL source of a vertex and a fragment stage; 0
// when either stage does not compile or they do not link.
inline GLuint GlslProgram(const char* vertexText, const char* fragmentText)
{
    const GLuint vs = glCreateShader(GL_VERTEX_SHADER);
    const GLuint fs = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(vs, 1, &vertexText, nullptr);
    glShaderSource(fs, 1, &fragmentText, nullptr);
    glCompileShader(vs);
    glCompileShader(fs);
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glDeleteShader(vs);
    glDeleteShader(fs);
    return LinkOrDelete(program);
}

// One compute program linked from GLSL source; 0 when it does not compile
// or link.
inline GLuint GlslComputeProgram(const char* text)
{
    const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    const GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    glDeleteShader(shader);
    return LinkOrDelete(program);
}

// One program linked from a vertex, a geometry and a pixel stage (the
// passes that route each primitive in a geometry stage); 0 when it does
// not link.
inline GLuint DirectProgram(const ShaderModule& vertex, const ShaderModule& geometry, const ShaderModule& pixel)
{
    const GLuint program = glCreateProgram();
    const GLuint shaders[3] = {DirectShader(vertex, GL_VERTEX_SHADER), DirectShader(geometry, GL_GEOMETRY_SHADER),
                               DirectShader(pixel, GL_FRAGMENT_SHADER)};
    for (GLuint shader : shaders)
        glAttachShader(program, shader);
    for (GLuint shader : shaders)
        glDeleteShader(shader);
    return LinkOrDelete(program);
}

// A layered colour target: a 3D texture (or, with `array`, a 2D array)
// whose every slice a geometry stage can reach through the layer index,
// all of them on one framebuffer. Bind() makes it current with a viewport
// of one slice.
struct DirectLayeredTarget
{
    DirectLayeredTarget(GLsizei width, GLsizei height, GLsizei layers, GLenum format, bool array = false)
        : width(width), height(height), layers(layers)
    {
        glCreateTextures(array ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_3D, 1, &texture);
        glTextureStorage3D(texture, 1, format, width, height, layers);
        // Integer formats are complete only with nearest filtering.
        glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glCreateFramebuffers(1, &framebuffer);
        // Attached whole (no layer chosen), so the framebuffer is layered.
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
    }
    ~DirectLayeredTarget()
    {
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
    }
    DirectLayeredTarget(const DirectLayeredTarget&) = delete;
    DirectLayeredTarget& operator=(const DirectLayeredTarget&) = delete;

    bool Complete() const
    {
        return glCheckNamedFramebufferStatus(framebuffer, GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    void Bind() const
    {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, width, height);
    }

    GLuint texture = 0;
    GLuint framebuffer = 0;
    GLsizei width = 0, height = 0, layers = 0;
};

// A square RGBA8 colour target of the direct half's own, bound with a full
// viewport while it lives.
struct DirectTarget
{
    explicit DirectTarget(GLsizei size)
    {
        glCreateTextures(GL_TEXTURE_2D, 1, &texture);
        glTextureStorage2D(texture, 1, GL_RGBA8, size, size);
        glCreateFramebuffers(1, &framebuffer);
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, size, size);
    }
    ~DirectTarget()
    {
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
    }
    DirectTarget(const DirectTarget&) = delete;
    DirectTarget& operator=(const DirectTarget&) = delete;

    GLuint texture = 0;
    GLuint framebuffer = 0;
};

// A nearest-filtered 2D texture of one level, for the plain halves that
// attach their targets to framebuffers of their own.
inline GLuint NearestTexture2D(GLenum format, GLsizei width, GLsizei height)
{
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, format, width, height);
    glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return texture;
}

// A framebuffer drawing into each texture's level 0, in the order given.
inline GLuint ColourFramebuffer(std::initializer_list<GLuint> textures)
{
    GLuint framebuffer = 0;
    glCreateFramebuffers(1, &framebuffer);
    std::vector<GLenum> attachments;
    for (GLuint texture : textures)
    {
        const GLenum attachment = GL_COLOR_ATTACHMENT0 + GLenum(attachments.size());
        glNamedFramebufferTexture(framebuffer, attachment, texture, 0);
        attachments.push_back(attachment);
    }
    glNamedFramebufferDrawBuffers(framebuffer, GLsizei(attachments.size()), attachments.data());
    return framebuffer;
}

// A linear-filtered, edge-clamped colour texture of any size and format
// with a framebuffer on it, made once by the plain halves that chain
// passes and deleted by them when they end.
struct PlainGlTarget
{
    GLuint texture = 0;
    GLuint framebuffer = 0;
    GLsizei width = 0;
    GLsizei height = 0;
};

inline PlainGlTarget MakePlainGlTarget(GLsizei width, GLsizei height, GLenum format)
{
    PlainGlTarget target{0, 0, width, height};
    glCreateTextures(GL_TEXTURE_2D, 1, &target.texture);
    glTextureStorage2D(target.texture, 1, format, width, height);
    glTextureParameteri(target.texture, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTextureParameteri(target.texture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(target.texture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glCreateFramebuffers(1, &target.framebuffer);
    glNamedFramebufferTexture(target.framebuffer, GL_COLOR_ATTACHMENT0, target.texture, 0);
    return target;
}

inline void DeletePlainGlTarget(PlainGlTarget& target)
{
    glDeleteFramebuffers(1, &target.framebuffer);
    glDeleteTextures(1, &target.texture);
}

// Positions of three floats a vertex with 32-bit indices, bound as the
// current vertex array with the positions at `location`.
struct DirectIndexedMesh
{
    DirectIndexedMesh(const float* positions, GLsizeiptr positionBytes, const uint32_t* indices,
                      GLsizeiptr indexBytes, GLuint location)
    {
        glCreateBuffers(1, &vertices);
        glNamedBufferStorage(vertices, positionBytes, positions, 0);
        glCreateBuffers(1, &elements);
        glNamedBufferStorage(elements, indexBytes, indices, 0);
        glCreateVertexArrays(1, &vertexArray);
        glBindVertexArray(vertexArray);
        glEnableVertexAttribArray(location);
        glVertexAttribFormat(location, 3, GL_FLOAT, GL_FALSE, 0);
        glVertexAttribBinding(location, 0);
        glBindVertexBuffer(0, vertices, 0, 12);
        glVertexArrayElementBuffer(vertexArray, elements);
    }
    ~DirectIndexedMesh()
    {
        glDeleteBuffers(1, &vertices);
        glDeleteBuffers(1, &elements);
        glDeleteVertexArrays(1, &vertexArray);
    }
    DirectIndexedMesh(const DirectIndexedMesh&) = delete;
    DirectIndexedMesh& operator=(const DirectIndexedMesh&) = delete;

    GLuint vertices = 0;
    GLuint elements = 0;
    GLuint vertexArray = 0;
};

// A storage buffer of the bytes (zero-filled without data).
inline GLuint StorageBuffer(GLsizeiptr bytes, const void* data = nullptr)
{
    GLuint buffer = 0;
    glCreateBuffers(1, &buffer);
    glNamedBufferStorage(buffer, bytes, data, GL_DYNAMIC_STORAGE_BIT);
    if (!data)
    {
        const uint32_t zero = 0;
        glClearNamedBufferData(buffer, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
    }
    return buffer;
}

// A vertex array of the two triangles covering the view (three floats a
// corner at `location`); `vertices` gets their buffer, which the caller
// deletes with the array.
inline GLuint FullScreenQuadArray(GLuint& vertices, GLuint location)
{
    const float corners[6][3] = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, 1, 0}, {1, -1, 0}};
    vertices = StorageBuffer(sizeof(corners), corners);
    GLuint vertexArray = 0;
    glCreateVertexArrays(1, &vertexArray);
    glVertexArrayVertexBuffer(vertexArray, 0, vertices, 0, 12);
    glEnableVertexArrayAttrib(vertexArray, location);
    glVertexArrayAttribFormat(vertexArray, location, 3, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribBinding(vertexArray, location, 0);
    return vertexArray;
}

// Deletes the programs, buffers and textures a plain half keeps by name.
template <typename Programs, typename Buffers, typename Textures>
void DeleteNamedGlObjects(const Programs& programs, const Buffers& buffers, const Textures& textures)
{
    for (const auto& [name, program] : programs)
        glDeleteProgram(program);
    for (const auto& [name, buffer] : buffers)
        glDeleteBuffers(1, &buffer);
    for (const auto& [name, texture] : textures)
        glDeleteTextures(1, &texture);
}

// The binding point of a stage's (last) uniform block, 0 without one.
inline GLuint UniformBlockBinding(const ShaderModule& module)
{
    GLuint binding = 0;
    for (const auto& b : module.bindings)
        if (b.kind == Platform::Gpu::BindingKind::ConstantBuffer)
            binding = b.binding;
    return binding;
}

} // namespace Halvenmark::Bench
