// The ffmpeg tool's arguments that code a test picture with a YUV matrix and tag its stream so, for
// the feeders of the video tests.
#pragma once

#include <string>
#include <vector>

namespace spotwright::test {

// For `matrix` "bt709" or "bt2020" (the scale filter's names); none for an empty one (ffmpeg's
// untagged BT.601).
inline std::vector<std::string> matrix_arguments(const std::string& matrix) {
    if (matrix.empty()) return {};
    // -colorspace names BT.2020 otherwise than the scale filter.
    const std::string tag = matrix == "bt2020" ? "bt2020nc" : matrix;
    return {"-vf", "scale=out_color_matrix=" + matrix, "-colorspace", tag};
}

}  // namespace spotwright::test
