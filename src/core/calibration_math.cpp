#include "core/calibration_math.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <utility>

#include "core/log/log.h"
#include "core/loose_values.h"

namespace spotwright::core::calibration_math {

namespace {

auto& LOG = log::get_logger(LOGGER_NAME);

// min(1.0, q) then max(0.0, that), each keeping its first operand unless the second is strictly
// smaller (larger), so a NaN comes out as 1.0.
inline double clamp01(double q) {
    const double m = q < 1.0 ? q : 1.0;
    return m > 0.0 ? m : 0.0;
}

// Index pairs with a count, in first-insertion order. The lists are a handful of edges long, so a
// linear search beats hashing.
class EdgeCounter {
public:
    void add(int a, int b) {
        const Edge e{a, b};
        for (auto& [edge, count] : _counts) {
            if (edge == e) {
                ++count;
                return;
            }
        }
        _counts.emplace_back(e, 1);
    }
    void clear() { _counts.clear(); }
    template <typename F>
    void for_each_single(F&& f) const {
        for (const auto& [edge, count] : _counts)
            if (count == 1) f(edge);
    }

private:
    std::vector<std::pair<Edge, int>> _counts;
};

bool circumcircle_contains(const PointRows& all_pts, const Triangle& tri, double px, double py) {
    const auto [ax, ay] = all_pts[tri[0]];
    const auto [bx, by] = all_pts[tri[1]];
    const auto [cx, cy] = all_pts[tri[2]];
    const double d = 2.0 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
    if (std::abs(d) < DEGENERATE_EPS) return false;
    const double a2 = ax * ax + ay * ay;
    const double b2 = bx * bx + by * by;
    const double c2 = cx * cx + cy * cy;
    const double ux = (a2 * (by - cy) + b2 * (cy - ay) + c2 * (ay - by)) / d;
    const double uy = (a2 * (cx - bx) + b2 * (ax - cx) + c2 * (bx - ax)) / d;
    const double r2 = (ax - ux) * (ax - ux) + (ay - uy) * (ay - uy);
    return (px - ux) * (px - ux) + (py - uy) * (py - uy) <= r2 + CIRCUMCIRCLE_TOLERANCE;
}

Triangle sorted_triangle(int a, int b, int c) {
    Triangle t{a, b, c};
    std::sort(t.begin(), t.end());
    return t;
}

[[noreturn, gnu::noinline, gnu::cold]] void throw_bad_index(int index, std::size_t rows, const char* field) {
    throw CalibrationMathError("index " + std::to_string(index) + " is out of bounds for \"" + field +
                               "\" with " + std::to_string(rows) + " rows");
}

inline const Point2& row_at(const PointRows& rows, int index, const char* field) {
    if (index < 0 || static_cast<std::size_t>(index) >= rows.size()) [[unlikely]]
        throw_bad_index(index, rows.size(), field);
    return rows[static_cast<std::size_t>(index)];
}

Json rows_to_json(const PointRows& rows) {
    JsonArray out;
    out.reserve(rows.size());
    for (const auto& r : rows) out.emplace_back(JsonArray{r[0], r[1]});
    return out;
}

template <std::size_t K>
Json indices_to_json(const std::vector<std::array<int, K>>& items) {
    JsonArray out;
    out.reserve(items.size());
    for (const auto& item : items) {
        JsonArray entry;
        for (int i : item) entry.emplace_back(i);
        out.emplace_back(std::move(entry));
    }
    return out;
}

// The point-in-triangle test, inlined into the scan of apply_transform.
inline TriangleHit triangle_hit(double px, double py, double ax, double ay, double bx, double by, double cx,
                                double cy) {
    const double v0x = cx - ax, v0y = cy - ay;  // a to c
    const double v1x = bx - ax, v1y = by - ay;  // a to b
    const double v2x = px - ax, v2y = py - ay;  // a to p
    const double dot00 = v0x * v0x + v0y * v0y;
    const double dot01 = v0x * v1x + v0y * v1y;
    const double dot02 = v0x * v2x + v0y * v2y;
    const double dot11 = v1x * v1x + v1y * v1y;
    const double dot12 = v1x * v2x + v1y * v2y;
    const double denom = dot00 * dot11 - dot01 * dot01;  // (twice the area)²
    if (std::abs(denom) < DEGENERATE_EPS) return {};
    const double inv = 1.0 / denom;
    const double u = (dot11 * dot02 - dot01 * dot12) * inv;  // weight of c
    const double v = (dot00 * dot12 - dot01 * dot02) * inv;  // weight of b
    const bool inside =
        u >= -BARYCENTRIC_TOLERANCE && v >= -BARYCENTRIC_TOLERANCE && u + v <= 1.0 + BARYCENTRIC_TOLERANCE;
    return {inside, 1.0 - u - v, v, u};
}

}  // namespace

Json TransformRecord::to_json() const {
    return JsonObject{{"triangles", indices_to_json(triangles)},
                      {"src", rows_to_json(src)},
                      {"dst", rows_to_json(dst)},
                      {"hull", indices_to_json(hull)}};
}

std::vector<Triangle> detail::bowyer_watson(const PointRows& points) {
    if (points.empty()) throw CalibrationMathError("cannot triangulate an empty point set");
    const int n = static_cast<int>(points.size());

    // Bounding box; each bound keeps its value unless a later coordinate is strictly beyond it.
    double min_x = points[0][0], max_x = points[0][0], min_y = points[0][1], max_y = points[0][1];
    for (const auto& [x, y] : points) {
        if (x < min_x) min_x = x;
        if (x > max_x) max_x = x;
        if (y < min_y) min_y = y;
        if (y > max_y) max_y = y;
    }
    const double dx = (max_x - min_x) + SUPER_TRIANGLE_PAD;
    const double dy = (max_y - min_y) + SUPER_TRIANGLE_PAD;
    const double dmax = dy > dx ? dy : dx;
    const double mx = (min_x + max_x) / 2.0;
    const double my = (min_y + max_y) / 2.0;

    PointRows all_pts(points);
    all_pts.push_back({mx - SUPER_TRIANGLE_SCALE * dmax, my - dmax});
    all_pts.push_back({mx, my + SUPER_TRIANGLE_SCALE * dmax});
    all_pts.push_back({mx + SUPER_TRIANGLE_SCALE * dmax, my - dmax});

    std::vector<Triangle> working{{n, n + 1, n + 2}};
    std::vector<char> bad;
    EdgeCounter edge_count;
    for (int idx = 0; idx < n; ++idx) {
        const auto [px, py] = all_pts[idx];
        bad.assign(working.size(), 0);
        edge_count.clear();
        for (std::size_t t = 0; t < working.size(); ++t) {
            if (!circumcircle_contains(all_pts, working[t], px, py)) continue;
            bad[t] = 1;
            const auto& [i, j, k] = working[t];
            edge_count.add(i, j);
            edge_count.add(i, k);
            edge_count.add(j, k);
        }
        std::size_t keep = 0;
        for (std::size_t t = 0; t < working.size(); ++t)
            if (!bad[t]) working[keep++] = working[t];
        working.resize(keep);
        edge_count.for_each_single(
            [&](const Edge& e) { working.push_back(sorted_triangle(e[0], e[1], idx)); });
    }

    std::vector<Triangle> result;
    for (const auto& t : working)
        if (t[2] < n) result.push_back(t);  // ascending, so t[2] is the largest index
    return result;
}

TransformRecord delaunay_fit(const PointRows& src, const PointRows& dst) {
    TransformRecord record;
    record.triangles = detail::bowyer_watson(src);
    EdgeCounter edge_count;
    for (const auto& [t0, t1, t2] : record.triangles) {
        edge_count.add(t0, t1);
        edge_count.add(t1, t2);
        edge_count.add(t0, t2);
    }
    edge_count.for_each_single([&](const Edge& e) { record.hull.push_back(e); });
    record.src = src;
    record.dst = dst;
    return record;
}

TriangleHit detail::point_in_triangle(double px, double py, double ax, double ay, double bx, double by,
                                      double cx, double cy) {
    return triangle_hit(px, py, ax, ay, bx, by, cx, cy);
}

PanTilt apply_transform(const TransformRecord& tr, double x, double y) {
    const PointRows& src = tr.src;
    const PointRows& dst = tr.dst;
    for (const auto& [i0, i1, i2] : tr.triangles) {
        const Point2& a = row_at(src, i0, "src");
        const Point2& b = row_at(src, i1, "src");
        const Point2& c = row_at(src, i2, "src");
        const TriangleHit hit = triangle_hit(x, y, a[0], a[1], b[0], b[1], c[0], c[1]);
        if (!hit.inside) continue;
        const Point2& d0 = row_at(dst, i0, "dst");
        const Point2& d1 = row_at(dst, i1, "dst");
        const Point2& d2 = row_at(dst, i2, "dst");
        const double q0 = d0[0] * hit.w_a + d1[0] * hit.w_b + d2[0] * hit.w_c;
        const double q1 = d0[1] * hit.w_a + d1[1] * hit.w_b + d2[1] * hit.w_c;
        return {clamp01(q0), clamp01(q1)};
    }

    // Outside every triangle: blend along the nearest outline edge.
    const Point2& first = row_at(dst, 0, "dst");
    PanTilt best_result{first[0], first[1]};
    double best_dist = std::numeric_limits<double>::infinity();
    for (const auto& [i0, i1] : tr.hull) {
        const auto [ax, ay] = row_at(src, i0, "src");
        const auto [bx, by] = row_at(src, i1, "src");
        const double abx = bx - ax, aby = by - ay;
        const double ab_len2 = abx * abx + aby * aby;
        const double t =
            ab_len2 < DEGENERATE_EPS ? 0.0 : clamp01(((x - ax) * abx + (y - ay) * aby) / ab_len2);
        const double proj_x = ax + t * abx, proj_y = ay + t * aby;
        const double dist = (x - proj_x) * (x - proj_x) + (y - proj_y) * (y - proj_y);
        if (dist < best_dist) {
            best_dist = dist;
            const Point2& d0 = row_at(dst, i0, "dst");
            const Point2& d1 = row_at(dst, i1, "dst");
            best_result = {clamp01(d0[0] * (1.0 - t) + d1[0] * t), clamp01(d0[1] * (1.0 - t) + d1[1] * t)};
        }
    }
    return best_result;
}

namespace {

// Python-like truth of a record field: absent, null, false, zero and empty containers count as empty.
bool field_is_empty(const Json* value) {
    if (value == nullptr) return true;
    switch (value->type()) {
        case Json::Type::Null:
            return true;
        case Json::Type::Bool:
            return !value->as_bool();
        case Json::Type::Int:
            return value->as_int() == 0;
        case Json::Type::Double:
            return value->as_double() == 0.0;
        case Json::Type::String:
            return value->as_string().empty();
        default:
            return value->size() == 0;
    }
}

const Json* field(const Json& record, std::string_view key) {
    const Json* value = record.find(key);
    return field_is_empty(value) ? nullptr : value;
}

const JsonArray& as_list(const Json& value, const char* what) {
    if (!value.is_array())
        throw CalibrationMathError(std::string(what) + " must be a list, not " +
                                   std::string(value.type_name()));
    return value.as_array();
}

struct PointValue {
    std::int64_t index;
    std::int64_t pan;
    std::int64_t tilt;
};

// A fixture's point map in key order; a later key that converts to an index already present replaces
// that entry's values in place.
std::vector<PointValue> read_point_map(const Json& point_map) {
    if (!point_map.is_object())
        throw CalibrationMathError("calibration point map must be a dict, not " +
                                   std::string(point_map.type_name()));
    std::vector<PointValue> points;
    for (const auto& [key, value] : point_map.as_object()) {
        const std::int64_t index = to_int(Json(key));
        const JsonArray& pair = as_list(value, "calibration point value");
        if (pair.size() < 2)
            throw CalibrationMathError("calibration point value needs pan and tilt, got " +
                                       std::to_string(pair.size()) + " element(s)");
        const std::int64_t pan = to_int(pair[0]);
        const std::int64_t tilt = to_int(pair[1]);
        auto same =
            std::find_if(points.begin(), points.end(), [&](const PointValue& p) { return p.index == index; });
        if (same != points.end()) {
            same->pan = pan;
            same->tilt = tilt;
        } else {
            points.push_back({index, pan, tilt});
        }
    }
    return points;
}

}  // namespace

FixtureTransforms compute_transforms_from_calib_data(const Json& calib_data) {
    return compute_transforms_from_calib_data(calib_data, delaunay_fit);
}

FixtureTransforms compute_transforms_from_calib_data(const Json& calib_data, const FitFunction& fit) {
    FixtureTransforms result;

    PointRows mesh;
    if (const Json* mesh_points = field(calib_data, "mesh_points")) {
        for (const Json& entry : as_list(*mesh_points, "mesh_points")) {
            const JsonArray& coords = as_list(entry, "mesh point");
            if (coords.size() < 2) continue;
            mesh.push_back({to_float(coords[0]), to_float(coords[1])});
        }
    }
    if (mesh.empty()) return result;

    std::vector<std::pair<std::string, std::vector<PointValue>>> point_maps;
    if (const Json* data = field(calib_data, "calib_data")) {
        if (!data->is_object())
            throw CalibrationMathError("calib_data must be a dict, not " + std::string(data->type_name()));
        for (const auto& [fixture_id, point_map] : data->as_object())
            point_maps.emplace_back(fixture_id, read_point_map(point_map));
    }

    std::vector<std::string> completed;
    if (const Json* ids = field(calib_data, "completed_fixtures")) {
        std::set<std::string> seen;
        for (const Json& id : as_list(*ids, "completed_fixtures")) {
            std::string text = display_text(id);
            if (seen.insert(text).second) completed.push_back(std::move(text));
        }
    }

    const auto mesh_count = static_cast<std::int64_t>(mesh.size());
    for (const std::string& fixture_id : completed) {
        auto entry = std::find_if(point_maps.begin(), point_maps.end(),
                                  [&](const auto& item) { return item.first == fixture_id; });
        if (entry == point_maps.end()) continue;  // no points at all
        PointRows src, dst;
        for (const PointValue& p : entry->second) {
            if (p.index < 0 || p.index >= mesh_count) continue;
            src.push_back(mesh[static_cast<std::size_t>(p.index)]);
            dst.push_back({static_cast<double>(p.pan) / 65535.0, static_cast<double>(p.tilt) / 65535.0});
        }
        if (src.size() < 3) continue;
        try {
            result[fixture_id] = fit(src, dst);
        } catch (const std::exception&) {
            LOG.log_caught(log::Level::Warning, "Delaunay fit failed for fixture '{}'", fixture_id);
        }
    }
    return result;
}

}  // namespace spotwright::core::calibration_math
