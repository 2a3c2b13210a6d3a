// A gdk-pixbuf loader module over our own readers of DDS, Amiga IFF (ILBM and
// PBM), 256-colour PCX and the Atari ST screens, so that every GTK program
// (image viewers, file choosers' previews, gdk-pixbuf-thumbnailer) opens
// them. It runs inside other people's programs: a hostile file gives a
// GError, never a crash, and nothing here touches the viewer's picture store.
// Incremental loading buffers the whole file and decodes it at the end.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include <cstdio>
#include <new>
#include <vector>

#include "core/picture.h"
#include "formats/atari_st.h"
#include "formats/dds.h"
#include "formats/iff.h"
#include "formats/pcx.h"

namespace {

using glimra::ByteSpan;
using glimra::Picture;
using glimra::ReadResult;

// The Atari screens have no signature: a NEOchrome file starts with a zero
// flag word and its resolution word and is 32128 bytes long; anything else
// is tried as Degas or Degas Elite, whose first word is the resolution.
bool LooksLikeNeochrome(ByteSpan bytes) {
    return bytes.size() >= 32128 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] <= 2;
}

ReadResult ReadAny(ByteSpan bytes, Picture& picture) {
    using Reader = ReadResult (*)(ByteSpan, Picture&);
    const Reader readers[] = {
        glimra::ReadDdsPicture,
        glimra::ReadIffPicture,
        glimra::ReadPcxPicture,
        LooksLikeNeochrome(bytes) ? glimra::ReadNeochromePicture : glimra::ReadDegasPicture,
    };
    for (Reader reader : readers) {
        const ReadResult result = reader(bytes, picture);
        if (result != ReadResult::NotMine) return result;
    }
    return ReadResult::NotMine;
}

GQuark ErrorDomain() { return GDK_PIXBUF_ERROR; }

GdkPixbuf* Decode(const std::vector<guchar>& bytes, GError** error) {
    Picture picture;
    ReadResult result = ReadResult::NotMine;
    if (!bytes.empty()) {
        try {
            result = ReadAny({bytes.data(), bytes.size()}, picture);
        } catch (const std::bad_alloc&) {
            result = ReadResult::Failed;
        }
    }
    if (result != ReadResult::Done || picture.Empty()) {
        g_set_error_literal(error, ErrorDomain(),
                            result == ReadResult::NotMine ? GDK_PIXBUF_ERROR_UNKNOWN_TYPE : GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                            result == ReadResult::NotMine ? "Not a DDS, IFF, PCX or Atari ST picture"
                                                          : "The picture could not be decoded");
        return nullptr;
    }
    const glimra::Image& image = picture.image;
    const bool alpha = image.depth == 32;
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, static_cast<int>(image.width),
                                       static_cast<int>(image.height));
    if (!pixbuf) {
        g_set_error_literal(error, ErrorDomain(), GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                            "Not enough memory for the picture");
        return nullptr;
    }
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int in = alpha ? 4 : 3;
    for (std::int64_t y = 0; y < image.height; ++y) {
        const std::uint8_t* from = image.Row(y);
        guchar* to = pixels + y * stride;
        for (std::int64_t x = 0; x < image.width; ++x, from += in, to += in) {
            to[0] = from[2], to[1] = from[1], to[2] = from[0];
            if (alpha) to[3] = from[3];
        }
    }
    return pixbuf;
}

GdkPixbuf* LoadFromFile(FILE* file, GError** error) {
    std::vector<guchar> bytes;
    guchar chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    if (std::ferror(file)) {
        g_set_error_literal(error, G_FILE_ERROR, G_FILE_ERROR_IO, "The file could not be read");
        return nullptr;
    }
    return Decode(bytes, error);
}

struct Progressive {
    GdkPixbufModuleSizeFunc size;
    GdkPixbufModulePreparedFunc prepared;
    GdkPixbufModuleUpdatedFunc updated;
    gpointer user;
    std::vector<guchar> bytes;
};

gpointer BeginLoad(GdkPixbufModuleSizeFunc size, GdkPixbufModulePreparedFunc prepared,
                   GdkPixbufModuleUpdatedFunc updated, gpointer user, GError**) {
    return new Progressive{size, prepared, updated, user, {}};
}

gboolean LoadIncrement(gpointer context, const guchar* data, guint size, GError** error) {
    auto* load = static_cast<Progressive*>(context);
    try {
        load->bytes.insert(load->bytes.end(), data, data + size);
    } catch (const std::bad_alloc&) {
        g_set_error_literal(error, ErrorDomain(), GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "Not enough memory for the file");
        return FALSE;
    }
    return TRUE;
}

gboolean StopLoad(gpointer context, GError** error) {
    auto* load = static_cast<Progressive*>(context);
    GdkPixbuf* pixbuf = Decode(load->bytes, error);
    gboolean done = pixbuf != nullptr;
    if (pixbuf) {
        int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
        // The caller may only have wanted the size (it sets 0 to stop there).
        if (load->size) load->size(&width, &height, load->user);
        if (width != 0 && height != 0) {
            if (load->prepared) load->prepared(pixbuf, nullptr, load->user);
            if (load->updated)
                load->updated(pixbuf, 0, 0, gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), load->user);
        }
        g_object_unref(pixbuf);
    }
    delete load;
    return done;
}

}  // namespace

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info);

void fill_vtable(GdkPixbufModule* module) {
    module->load = LoadFromFile;
    module->begin_load = BeginLoad;
    module->load_increment = LoadIncrement;
    module->stop_load = StopLoad;
}

void fill_info(GdkPixbufFormat* info) {
    // Mask: ' ' the byte must match, '*' any byte. The Atari screens have no
    // signature; GTK finds them by their MIME type (the file's extension).
    static GdkPixbufModulePattern signature[] = {
        {const_cast<gchar*>("DDS "), nullptr, 100},
        {const_cast<gchar*>("FORM    ILBM"), const_cast<gchar*>("    ****    "), 100},
        {const_cast<gchar*>("FORM    PBM "), const_cast<gchar*>("    ****    "), 100},
        {const_cast<gchar*>("\x0a\x05\x01\x08"), nullptr, 80},
        {nullptr, nullptr, 0},
    };
    static const gchar* mimeTypes[] = {"image/x-dds",   "image/x-ilbm",        "image/vnd.zbrush.pcx",
                                       "image/x-pcx",   "image/x-degas",       "image/x-degas-elite",
                                       "image/x-neochrome", nullptr};
    static const gchar* extensions[] = {"dds", "iff", "pcx", "pi1", "pi2", "pi3", "pc1", "pc2", "pc3", "neo", nullptr};
    info->name = const_cast<gchar*>("glimra");
    info->signature = signature;
    info->description = const_cast<gchar*>("DDS, Amiga IFF, PCX and Atari ST pictures (Glimra View)");
    info->mime_types = const_cast<gchar**>(mimeTypes);
    info->extensions = const_cast<gchar**>(extensions);
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = const_cast<gchar*>("Unknown");
}

}  // extern "C"
