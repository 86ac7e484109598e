// A calibration save record for benchmarks: a slightly skewed mesh of columns x rows points over the
// canvas, and every fixture ("1".."fixtures") calibrated at each point with distinct pan and tilt.
#pragma once

#include <string>

#include "core/json.h"

namespace spotwright::bench {

inline core::JsonObject calibration_save_data(int fixtures, int columns, int rows) {
    core::JsonArray mesh;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c)
            mesh.push_back(core::JsonArray{0.05 + 0.9 * c / (columns - 1) + 0.01 * (r % 2),
                                           0.05 + 0.9 * r / (rows - 1)});
    }
    core::JsonObject calib_data;
    core::JsonArray completed;
    for (int f = 0; f < fixtures; ++f) {
        const std::string id = std::to_string(f + 1);
        core::JsonObject points;
        for (int p = 0; p < columns * rows; ++p)
            points.set(std::to_string(p),
                       core::JsonArray{1000 + 900 * p + 37 * f, 60000 - 1100 * p - 23 * f});
        calib_data.set(id, points);
        completed.push_back(id);
    }
    return core::JsonObject{
        {"mesh_points", mesh}, {"calib_data", calib_data}, {"completed_fixtures", completed}};
}

}  // namespace spotwright::bench
