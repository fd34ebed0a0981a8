// HEIC and AVIF through libheif: the file's primary image with its
// transformations applied (rotation, mirroring, cropping), so the picture is
// kept upright; images of more than 8 bits per sample are rounded to 8.
// Decoded to 24-bit B,G,R with alpha composited on black.
#include <libheif/heif.h>

#include <memory>

#include "platform/picture/heif_coded_size.h"
#include "platform/picture/image.h"
#include "platform/picture/rows.h"

namespace pic {

namespace {

using detail::Fail;

struct ContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageDeleter {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsDeleter {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

}  // namespace

bool DecodeHeif(const uint8_t* data, size_t size, const DecodeOptions& opt, Image& out, std::string* error) {
    out = Image();
    if (!data || size < 12) return Fail(error, "not a HEIF file");
    std::unique_ptr<heif_context, ContextDeleter> ctx(heif_context_alloc());
    if (!ctx) return Fail(error, "out of memory");
    if (heif_context_read_from_memory_without_copy(ctx.get(), data, size, nullptr).code != heif_error_Ok)
        return Fail(error, "bad HEIF file");
    // The library stops the process when a derived image names a picture
    // the file does not have: such a file is refused first.
    if (!detail::HeifDerivedImagesResolve(data, size)) return Fail(error, "derived image of a missing picture");
    if (!detail::HeifNalUnitsFit(data, size)) return Fail(error, "coded data shorter than it states");
    heif_image_handle* raw = nullptr;
    if (heif_context_get_primary_image_handle(ctx.get(), &raw).code != heif_error_Ok || !raw)
        return Fail(error, "no primary image");
    std::unique_ptr<heif_image_handle, HandleDeleter> handle(raw);
    // Both the stored size and the size shown (a turn swaps them) are checked
    // before anything of the picture's size is made.
    const int w = heif_image_handle_get_width(handle.get()), h = heif_image_handle_get_height(handle.get());
    const int iw = heif_image_handle_get_ispe_width(handle.get()), ih = heif_image_handle_get_ispe_height(handle.get());
    if (w <= 0 || h <= 0 || !detail::WithinLimit(opt, (uint64_t)w, (uint64_t)h) ||
        (iw > 0 && ih > 0 && !detail::WithinLimit(opt, (uint64_t)iw, (uint64_t)ih)))
        return Fail(error, "bad or too large dimensions");
    // And the coded pictures the codec configurations announce, and the
    // output of grids and overlays, which the decoders allocate whatever the
    // stated size says. Every size that can be read counts, even when
    // another configuration cannot be read (that one is left to the decoder).
    uint64_t cw = 0, ch = 0;
    bool coded = false;
    // Coded pictures are padded to whole coding blocks (at most 64 or 128
    // samples each way), which the limit allows for.
    constexpr uint64_t kPad = 128;
    (void)detail::HeifCodedSize(data, size, &cw, &ch, &coded);
    if (coded && !detail::WithinLimit(opt, cw > kPad ? cw - kPad : 1, ch > kPad ? ch - kPad : 1))
        return Fail(error, "coded picture too large");

    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const bool premultiplied = alpha && heif_image_handle_is_premultiplied_alpha(handle.get()) != 0;
    std::unique_ptr<heif_decoding_options, OptionsDeleter> dopt(heif_decoding_options_alloc());
    if (!dopt) return Fail(error, "out of memory");
    dopt->ignore_transformations = 0;
    dopt->convert_hdr_to_8bit = 1;
    heif_image* rawImg = nullptr;
    heif_error e = heif_decode_image(handle.get(), &rawImg, heif_colorspace_RGB,
                                     alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, dopt.get());
    std::unique_ptr<heif_image, ImageDeleter> img(rawImg);
    if (e.code != heif_error_Ok || !img) {
        if (error) *error = e.message ? e.message : "bad HEIF data";
        return false;
    }
    const int dw = heif_image_get_width(img.get(), heif_channel_interleaved);
    const int dh = heif_image_get_height(img.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(img.get(), heif_channel_interleaved, &stride);
    if (!plane || dw <= 0 || dh <= 0 || !detail::WithinLimit(opt, (uint64_t)dw, (uint64_t)dh) ||
        heif_image_get_bits_per_pixel_range(img.get(), heif_channel_interleaved) != 8 ||
        stride < dw * (alpha ? 4 : 3))
        return Fail(error, "unexpected decoded image");
    if (!detail::Allocate(opt, out, dw, dh, 24)) return detail::FailAllocation(opt, error);
    for (int y = 0; y < dh; ++y) {
        if ((y & 63) == 0 && detail::Cancelled(opt)) {
            out = Image();
            return Fail(error, "cancelled");
        }
        uint8_t* dst = out.pixels.data() + (size_t)(dh - 1 - y) * out.stride;
        const uint8_t* src = plane + (size_t)y * stride;
        if (!alpha) {
            rows::FromRgb(dst, src, dw);
        } else if (premultiplied) {
            for (int x = 0; x < dw; ++x, src += 4, dst += 3) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
            }
        } else {
            rows::FromRgba(dst, src, dw);
        }
    }
    if (opt.trueColor16) ConvertTo555(out);
    return true;
}

}  // namespace pic
