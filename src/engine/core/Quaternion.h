// Rotations as unit quaternions.
//
// Euler angles are in degrees and applied about z, then x, then y (so that a 2D UI
// rotation is the z angle alone). Plain value type; any thread.
#pragma once

#include "engine/core/Vector.h"

namespace engine {

struct Quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    static constexpr Quaternion Identity() { return {0, 0, 0, 1}; }
    static Quaternion AngleAxis(float degrees, Vector3 axis);
    static Quaternion Euler(float xDeg, float yDeg, float zDeg);
    static Quaternion Euler(Vector3 degrees) { return Euler(degrees.x, degrees.y, degrees.z); }
    // The rotation whose forward axis (+z) points along `forward` and whose up axis (+y)
    // leans toward `up`; another up is taken when `up` is parallel to `forward`. A zero
    // `forward` gives the identity.
    static Quaternion LookRotation(Vector3 forward, Vector3 up = Vector3::Up());
    // Angles in degrees, each in [0, 360).
    Vector3 EulerAngles() const;

    Quaternion Inverse() const;
    Quaternion Normalized() const;
    static float Dot(Quaternion a, Quaternion b) {
        return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    }
    // Angle in degrees between two rotations.
    static float Angle(Quaternion a, Quaternion b);

    Quaternion operator*(Quaternion o) const;
    Vector3 operator*(Vector3 v) const;
    // Same rotation (q and -q are the same rotation).
    bool operator==(Quaternion o) const;
};

}  // namespace engine
