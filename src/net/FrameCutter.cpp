#include "net/FrameCutter.h"

#include <fmt/format.h>

namespace net {

std::string CutResult::Describe(std::int32_t maxFrameBytes) const {
    switch (status) {
        case Status::NegativeLength:
            return fmt::format("FormatError: a frame's length field is negative ({0})", length);
        case Status::TooLong:
            return fmt::format(
                "FormatError: a frame of {0} bytes is longer than the limit of {1} bytes", length,
                maxFrameBytes);
        case Status::Ok:
            break;
    }
    return "no error";
}

}  // namespace net
