#include "engine/physics/Gjk.h"

#include <array>

namespace engine {

namespace {

constexpr int MAX_ITERATIONS = 64;
constexpr float TINY = 1e-12f;

Vector3 TripleCross(Vector3 a, Vector3 b, Vector3 c) {
    return Vector3::Cross(Vector3::Cross(a, b), c);
}

// The simplex, newest point last.
struct Simplex {
    std::array<Vector3, 4> p;
    int size = 0;
    void Push(Vector3 v) { p[static_cast<std::size_t>(size++)] = v; }
    void Set(std::initializer_list<Vector3> points) {
        size = 0;
        for (Vector3 v : points) {
            Push(v);
        }
    }
};

// The line [b, a] (a newest): keeps the part nearest the origin and sets the direction
// toward it. Answers true when the origin lies on the line.
bool Line(Simplex& s, Vector3& d) {
    const Vector3 a = s.p[1], b = s.p[0];
    const Vector3 ab = b - a, ao = -a;
    if (Vector3::Dot(ab, ao) > 0.0f) {
        d = TripleCross(ab, ao, ab);
        return d.SqrMagnitude() < TINY;
    }
    s.Set({a});
    d = ao;
    return false;
}

bool Triangle(Simplex& s, Vector3& d) {
    const Vector3 a = s.p[2], b = s.p[1], c = s.p[0];
    const Vector3 ab = b - a, ac = c - a, ao = -a;
    const Vector3 abc = Vector3::Cross(ab, ac);
    if (Vector3::Dot(Vector3::Cross(abc, ac), ao) > 0.0f) {
        if (Vector3::Dot(ac, ao) > 0.0f) {
            s.Set({c, a});
            d = TripleCross(ac, ao, ac);
            return d.SqrMagnitude() < TINY;
        }
        s.Set({b, a});
        return Line(s, d);
    }
    if (Vector3::Dot(Vector3::Cross(ab, abc), ao) > 0.0f) {
        s.Set({b, a});
        return Line(s, d);
    }
    const float side = Vector3::Dot(abc, ao);
    if (side > 0.0f) {
        d = abc;
    } else if (side < 0.0f) {
        s.Set({b, c, a});
        d = -abc;
    } else {
        return true;  // the origin lies in the triangle
    }
    return false;
}

bool Tetrahedron(Simplex& s, Vector3& d) {
    const Vector3 a = s.p[3], b = s.p[2], c = s.p[1], dd = s.p[0];
    const Vector3 ao = -a;
    // Each face through a, with its normal turned away from the fourth point.
    struct Face {
        Vector3 x, y, opposite;
    };
    const Face faces[3] = {{b, c, dd}, {c, dd, b}, {dd, b, c}};
    for (const Face& f : faces) {
        Vector3 n = Vector3::Cross(f.x - a, f.y - a);
        if (Vector3::Dot(n, f.opposite - a) > 0.0f) {
            n = -n;
        }
        if (Vector3::Dot(n, ao) > 0.0f) {
            s.Set({f.y, f.x, a});
            return Triangle(s, d);
        }
    }
    return true;
}

bool Advance(Simplex& s, Vector3& d) {
    switch (s.size) {
        case 2:
            return Line(s, d);
        case 3:
            return Triangle(s, d);
        default:
            return Tetrahedron(s, d);
    }
}

}  // namespace

bool ConvexShapesOverlap(const SupportFunction& a, const SupportFunction& b,
                         Vector3 firstDirection) {
    Vector3 d = firstDirection.SqrMagnitude() > TINY ? firstDirection : Vector3(1.0f, 0.0f, 0.0f);
    auto support = [&](Vector3 dir) { return a(dir) - b(-dir); };
    Simplex s;
    s.Push(support(d));
    d = -s.p[0];
    if (d.SqrMagnitude() < TINY) {
        return true;  // the shapes share this very point
    }
    for (int i = 0; i < MAX_ITERATIONS; ++i) {
        const Vector3 next = support(d);
        if (Vector3::Dot(next, d) < 0.0f) {
            return false;  // the difference does not reach past the origin
        }
        s.Push(next);
        if (Advance(s, d)) {
            return true;
        }
        if (d.SqrMagnitude() < TINY) {
            return true;
        }
    }
    return true;  // no separating direction found: touching, or as good as
}

}  // namespace engine
