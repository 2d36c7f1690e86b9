/*
 * Works out in plain floating point whether a point lies inside a polygon and how far it is from
 * the outline, so a test can predict a pixel without the canvas.
 */
#pragma once
// Independent polygon geometry for pixel checks, pixel centres on the integer points.

#include <QPoint>
#include <algorithm>
#include <cmath>
#include <vector>

namespace vx::test {

// Even-odd rule.
inline bool InsidePolygon(const std::vector<QPoint>& poly, double x, double y) {
  bool in = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const double xi = poly[i].x(), yi = poly[i].y(), xj = poly[j].x(), yj = poly[j].y();
    // One end counts as above only if strictly greater, so a shared corner is not counted twice
    // and horizontal edges never divide by zero.
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

inline double DistanceToOutline(const std::vector<QPoint>& poly, double x, double y) {
  double best = 1e9;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const double ax = poly[j].x(), ay = poly[j].y(), bx = poly[i].x(), by = poly[i].y();
    const double len2 = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
    // Clamping keeps the nearest point on the edge; two equal corners count as a point.
    const double t =
        len2 == 0 ? 0 : std::clamp(((x - ax) * (bx - ax) + (y - ay) * (by - ay)) / len2, 0.0, 1.0);
    best = std::min(best, std::hypot(x - (ax + t * (bx - ax)), y - (ay + t * (by - ay))));
  }
  return best;
}

}  // namespace vx::test
