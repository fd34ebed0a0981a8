#include "platform/picture/image.h"
namespace pic {
bool DecodeGif(const uint8_t* data, size_t size, const DecodeOptions& opt, Image& out, std::string* error) {
    out = Image();
    return detail::Fail(error, "GIF not supported");
}
}  // namespace pic
