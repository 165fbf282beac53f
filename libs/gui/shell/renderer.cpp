#include "gui/shell/renderer.h"

#include <GL/gl.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <bit>
#include <optional>

namespace korvel::gui {
namespace {

void upload(GLuint name, const Image& original) {
    // A picture larger than the card takes is shrunk to fit, never refused.
    GLint max_side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    std::optional<Image> shrunk;
    if (max_side > 0 && std::max(original.width, original.height) > max_side)
        shrunk = shrink_to_fit(original, max_side);
    const Image& image = shrunk ? *shrunk : original;
    // An opaque picture's bytes are already what the card takes; only one with transparent pixels is converted.
    static_assert(sizeof(Color) == 4 && std::endian::native == std::endian::little &&
                  IM_COL32(1, 2, 3, 4) == 0x04030201);
    const bool opaque = std::ranges::all_of(image.pixels, [](Color color) { return color.a == 255; });
    std::vector<std::uint32_t> converted;
    if (!opaque) {
        converted.resize(image.pixels.size());
        // A transparent pixel counts as white, the colour of the glyphs that it is blended with.
        std::ranges::transform(image.pixels, converted.begin(), [](Color color) {
            return color.a ? straight_alpha(color) : IM_COL32(255, 255, 255, 0);
        });
    }
    const void* pixels = opaque ? static_cast<const void*>(image.pixels.data()) : converted.data();
    glBindTexture(GL_TEXTURE_2D, name);
    for (const GLenum filter : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER})
        glTexParameteri(GL_TEXTURE_2D, filter, image.smooth ? GL_LINEAR : GL_NEAREST);
    for (const GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T})
        glTexParameteri(GL_TEXTURE_2D, wrap, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
}

} // namespace

/// The triangles of a window's last frame. Their textures are kept alive, so that their names on the card stay valid.
struct Renderer::Drawn {
    ImDrawList triangles{nullptr};
    std::vector<Texture> textures;
    std::uint64_t atlas_revision = 0;
    Vec2 origin_px;
};

Renderer::Renderer(Fonts& fonts) : tessellator_(fonts) {
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplOpenGL3_Init("#version 330 core");
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    glGenTextures(1, &atlas_name_);
}

Renderer::~Renderer() {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
}

void Renderer::upload_textures() {
    std::erase_if(textures_, [](const auto& entry) {
        const bool gone = entry.second.image.expired();
        if (gone)
            glDeleteTextures(1, &entry.second.name);
        return gone;
    });
    for (const Texture& texture : tessellator_.textures()) {
        Uploaded& uploaded = textures_[texture.get()];
        if (uploaded.name != 0)
            continue;
        uploaded.image = texture;
        glGenTextures(1, &uploaded.name);
        upload(uploaded.name, *texture);
    }
    if (const GlyphAtlas& atlas = tessellator_.atlas(); atlas.revision() != atlas_revision_) {
        upload(atlas_name_, atlas.image());
        atlas_revision_ = atlas.revision();
    }
}

void Renderer::draw(std::uint32_t window, std::span<const ShapeList* const> layers, Vec2 size_px,
                    float pixels_per_point, Color background, Vec2 origin_px) {
    ImDrawList& triangles = tessellator_.tessellate(layers, size_px / pixels_per_point, pixels_per_point);
    upload_textures();
    for (ImDrawCmd& command : triangles.CmdBuffer) {
        const auto found = textures_.find(static_cast<const Image*>(command.TextureId));
        command.TextureId =
            reinterpret_cast<ImTextureID>(std::uintptr_t(found == textures_.end() ? atlas_name_ : found->second.name));
    }
    // Swapping keeps the triangles without a copy; the tessellator starts its next list afresh in the old buffers.
    std::unique_ptr<Drawn>& drawn = drawn_[window];
    if (!drawn)
        drawn = std::make_unique<Drawn>();
    drawn->triangles.CmdBuffer.swap(triangles.CmdBuffer);
    drawn->triangles.IdxBuffer.swap(triangles.IdxBuffer);
    drawn->triangles.VtxBuffer.swap(triangles.VtxBuffer);
    drawn->textures.assign(tessellator_.textures().begin(), tessellator_.textures().end());
    drawn->atlas_revision = atlas_revision_;
    drawn->origin_px = origin_px;
    render(drawn->triangles, origin_px, size_px, background);
}

bool Renderer::redraw(std::uint32_t window, Vec2 size_px, Color background) {
    const auto found = drawn_.find(window);
    // The glyphs' texture coordinates hold only for the atlas that they were drawn with.
    if (found == drawn_.end() || found->second->atlas_revision != atlas_revision_)
        return false;
    render(found->second->triangles, found->second->origin_px, size_px, background);
    return true;
}

void Renderer::forget(std::uint32_t window) {
    drawn_.erase(window);
}

void Renderer::render(ImDrawList& triangles, Vec2 origin_px, Vec2 size_px, Color background) {
    ImDrawList* lists = &triangles;
    ImDrawData data;
    data.Valid = true;
    data.CmdLists = &lists;
    data.CmdListsCount = 1;
    data.TotalVtxCount = triangles.VtxBuffer.Size;
    data.TotalIdxCount = triangles.IdxBuffer.Size;
    data.DisplayPos = {origin_px.x, origin_px.y};
    data.DisplaySize = {size_px.x, size_px.y};
    data.FramebufferScale = {1, 1};
    glClearColor(background.r / 255.0f, background.g / 255.0f, background.b / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(&data);
}

} // namespace korvel::gui
