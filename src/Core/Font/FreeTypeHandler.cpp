/*
 * Keeps one FreeType library alive while it has counted users and passes the fonts' calls on to
 * it. Init and Release change the count and the library together under one mutex, so two threads
 * cannot both create it. The forwarded calls run outside that mutex and hand back FreeType's
 * result unchanged.
 */
#include "Core/Font/FreeTypeHandler.h"

#include <mutex>

#include "Base/LogMessage.h"

namespace Halvenmark::Core {

FT_Library g_ftLibrary = nullptr;

namespace {

int32_t s_referenceCount = 0;

// Font caches may be created and destroyed by loader threads as well.
std::mutex& CountLock()
{
    // A function-local static is built on first use, so the lock is ready even for a cache
    // constructed during static initialisation.
    static std::mutex lock;
    return lock;
}

} // namespace

namespace FreeTypeHandler {

void Init()
{
    std::lock_guard<std::mutex> guard(CountLock());
    if (s_referenceCount <= 0)
    {
        // A failed creation leaves the library null; later calls then fail
        // inside FreeType with an invalid-handle error.
        if (FT_Init_FreeType(&g_ftLibrary) != 0)
        {
            g_ftLibrary = nullptr;
            HM_ERROR() << "unable to init FreeType";
        }
    }
    // Because a failed creation is counted too, the next attempt comes only after the count has
    // returned to 0.
    ++s_referenceCount;
}

void Release()
{
    std::lock_guard<std::mutex> guard(CountLock());
    if (s_referenceCount <= 0)
        return;
    // The count drops before the library is tested, so users counted after a failed creation are
    // released as well.
    if (--s_referenceCount == 0 && g_ftLibrary)
    {
        FT_Done_FreeType(g_ftLibrary);
        g_ftLibrary = nullptr;
    }
}

int32_t GetReferenceCount()
{
    std::lock_guard<std::mutex> guard(CountLock());
    return s_referenceCount;
}

FT_Error OpenFace(const FT_Open_Args* args, FT_Long faceIndex, FT_Face* face)
{
    HM_ASSERT(g_ftLibrary);
    return FT_Open_Face(g_ftLibrary, args, faceIndex, face);
}

FT_Error DoneFace(FT_Face face)
{
    return FT_Done_Face(face);
}

FT_Error LoadGlyph(FT_Face face, FT_UInt glyphIndex, FT_Int32 loadFlags)
{
    return FT_Load_Glyph(face, glyphIndex, loadFlags);
}

FT_UInt GetCharIndex(FT_Face face, FT_ULong charCode)
{
    return FT_Get_Char_Index(face, charCode);
}

FT_Error RenderGlyph(FT_GlyphSlot slot, FT_Render_Mode mode)
{
    return FT_Render_Glyph(slot, mode);
}

FT_Error SetCharSize(FT_Face face, FT_F26Dot6 width, FT_F26Dot6 height, FT_UInt horizontalResolution,
                     FT_UInt verticalResolution)
{
    return FT_Set_Char_Size(face, width, height, horizontalResolution, verticalResolution);
}

FT_Error SetPixelSizes(FT_Face face, FT_UInt width, FT_UInt height)
{
    return FT_Set_Pixel_Sizes(face, width, height);
}

FT_Long MulFix(FT_Long a, FT_Long b)
{
    // With b as a 16.16 factor, 2048 times 0x8000 (one half) gives 1024.
    return FT_MulFix(a, b);
}

FT_Error GetKerning(FT_Face face, FT_UInt left, FT_UInt right, FT_UInt mode, FT_Vector* kerning)
{
    return FT_Get_Kerning(face, left, right, mode, kerning);
}

} // namespace FreeTypeHandler

} // namespace Halvenmark::Core
