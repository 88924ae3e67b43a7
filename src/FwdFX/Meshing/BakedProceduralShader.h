#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "Base/Ref.h"

namespace Halvenmark::FXBase {
class Node;
class Property;
class Resource;
struct PropertyQuery;
} // namespace Halvenmark::FXBase

namespace Halvenmark::Fwd {
class BaseShader;
class MeshingBaseRootNode;
} // namespace Halvenmark::Fwd

namespace Halvenmark::FwdFX {

// Keeps a meshing root's compiled generated shader inside the project, so a
// loaded project draws without compiling its graph again. The wrapper that
// carries it declares the hidden "Internal"/"Baked Shader" resource property
// through Declare, calls Update after its base update, passes every property
// change and query through it, and the helper does the rest: whenever the
// engine root holds a compiled shader it has not stored yet, the shader's
// source text and compiled bytes go into a node-generated resource of the
// project; when the property is loaded, the stored shader goes back to the
// root before its first frame.
//
// The stored blob, little-endian and packed:
//   0      4  T, the text's size in bytes with its terminating NUL
//   4      4  C, the compiled size in bytes
//   8      T  the source text, NUL-terminated
//   8 + T  C  the compiled effect bytes
class BakedProceduralShader
{
public:
    static constexpr const char* kGroup = "Internal";
    static constexpr const char* kPropertyName = "Baked Shader";
    static constexpr const char* kFileExtension = ".bakedshader";
    static constexpr uint32_t kHeaderBytes = 8;

    // What Update does after a store that stopped early (no property, no
    // compiled bytes yet, a blob too large): try again at the next update,
    // or wait until the root holds another shader.
    enum class EarlyStop
    {
        kRetryNextUpdate,
        kWaitForNextShader,
    };

    // The parts of a checked blob; the pointers point into it.
    struct BlobView
    {
        const char* m_text = nullptr;
        const uint8_t* m_bytes = nullptr;
        uint32_t m_byteCount = 0;
    };

    // `wrapper` and `root` outlive the helper (both are members of the
    // wrapper that holds it, the root declared first).
    BakedProceduralShader(FXBase::Node& wrapper, Fwd::MeshingBaseRootNode& root, EarlyStop earlyStop);
    ~BakedProceduralShader();
    BakedProceduralShader(const BakedProceduralShader&) = delete;
    BakedProceduralShader& operator=(const BakedProceduralShader&) = delete;

    // Declares "Internal"/"Baked Shader" (no resource by default) at the
    // point of the wrapper's declarations where it calls this.
    void Declare();
    // After the wrapper's base update: stores the root's compiled shader
    // when it is not the one stored last.
    void Update();
    // Writes the root's current compiled shader into the resource, creating
    // the resource on first use.
    void Store();
    // For "Baked Shader": resolves the resource and hands its stored shader
    // to the root; a damaged blob is reported and ignored, and a resource
    // without data is passed over, leaving the root to compile in both.
    // False for any other property. The wrapper's base handler runs after
    // this in every case.
    bool OnPropertyChanged(FXBase::Property* property);
    // "Baked Shader" takes node-generated resources only; false for any
    // other property or query.
    bool QueryProperty(FXBase::PropertyQuery& query) const;

    // The blob of a text and its compiled bytes. Empty when the sizes do
    // not fit in 32 bits.
    static std::vector<uint8_t> MakeBlob(std::string_view text, const uint8_t* bytes, uint32_t byteCount);
    // Checks a stored blob: both sizes within the data (in 64-bit sums),
    // a text of at least its NUL and the NUL at its end. False, with the
    // view untouched, for anything else.
    static bool ReadBlob(const uint8_t* data, size_t size, BlobView& out);

    FXBase::Resource* GetResource() const { return m_resource; }
    const Fwd::BaseShader* GetLastStored() const { return m_lastStored.Get(); }

private:
    // The blob of the shader, or null when it has no compiled bytes or is
    // too large to store; `size` receives the blob's size.
    static std::unique_ptr<uint8_t[]> BuildBlob(const Fwd::BaseShader& shader, uint32_t& size);
    void Adopt(const uint8_t* data, size_t size);

    FXBase::Node& m_wrapper;
    Fwd::MeshingBaseRootNode& m_root;
    EarlyStop m_earlyStop;
    // The storage of "Baked Shader": the resolved resource or null.
    FXBase::Resource* m_resource = nullptr;
    // The shader stored last (or adopted from the project). Held, so that
    // a new shader made at a freed one's address still counts as new.
    Core::Ref<Fwd::BaseShader> m_lastStored;
};

} // namespace Halvenmark::FwdFX
