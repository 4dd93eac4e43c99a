#include "engine/core/Quaternion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {

namespace {
constexpr float DEG2RAD = std::numbers::pi_v<float> / 180.0f;
constexpr float RAD2DEG = 180.0f / std::numbers::pi_v<float>;

float NormalizeAngle(float degrees) {
    float a = std::fmod(degrees, 360.0f);
    if (a < 0.0f) {
        a += 360.0f;
    }
    if (a >= 360.0f - 1e-4f) {
        a = 0.0f;
    }
    return a;
}
}  // namespace

Quaternion Quaternion::AngleAxis(float degrees, Vector3 axis) {
    Vector3 n = axis.Normalized();
    if (n.SqrMagnitude() == 0.0f) {
        return Identity();
    }
    float half = degrees * DEG2RAD * 0.5f;
    float s = std::sin(half);
    return {n.x * s, n.y * s, n.z * s, std::cos(half)};
}

Quaternion Quaternion::Euler(float xDeg, float yDeg, float zDeg) {
    Quaternion qx = AngleAxis(xDeg, {1, 0, 0});
    Quaternion qy = AngleAxis(yDeg, {0, 1, 0});
    Quaternion qz = AngleAxis(zDeg, {0, 0, 1});
    return qy * qx * qz;
}

Quaternion Quaternion::LookRotation(Vector3 forward, Vector3 up) {
    const Vector3 f = forward.Normalized();
    if (f.SqrMagnitude() == 0.0f) {
        return Identity();
    }
    Vector3 r = Vector3::Cross(up, f).Normalized();
    if (r.SqrMagnitude() == 0.0f) {
        // `up` is parallel to the forward axis (or zero): any axis across it will do.
        const Vector3 other = std::fabs(f.y) < 0.9f ? Vector3::Up() : Vector3::Right();
        r = Vector3::Cross(other, f).Normalized();
    }
    const Vector3 u = Vector3::Cross(f, r);
    // The rotation matrix has the columns r, u, f.
    const float m00 = r.x, m01 = u.x, m02 = f.x;
    const float m10 = r.y, m11 = u.y, m12 = f.y;
    const float m20 = r.z, m21 = u.z, m22 = f.z;
    const float trace = m00 + m11 + m22;
    Quaternion q;
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return q.Normalized();
}

Vector3 Quaternion::EulerAngles() const {
    // Inverse of Euler(): q = qy * qx * qz.
    Quaternion q = Normalized();
    float sinX = 2.0f * (q.w * q.x - q.y * q.z);
    sinX = std::clamp(sinX, -1.0f, 1.0f);
    float ax, ay, az;
    if (std::fabs(sinX) > 0.9999f) {
        // Gimbal lock: put the whole remaining rotation into y.
        ax = std::copysign(90.0f, sinX);
        ay = std::atan2(-2.0f * (q.x * q.z - q.w * q.y), 1.0f - 2.0f * (q.y * q.y + q.z * q.z)) *
             RAD2DEG;
        az = 0.0f;
    } else {
        ax = std::asin(sinX) * RAD2DEG;
        ay = std::atan2(2.0f * (q.x * q.z + q.w * q.y), 1.0f - 2.0f * (q.x * q.x + q.y * q.y)) *
             RAD2DEG;
        az = std::atan2(2.0f * (q.x * q.y + q.w * q.z), 1.0f - 2.0f * (q.x * q.x + q.z * q.z)) *
             RAD2DEG;
    }
    return {NormalizeAngle(ax), NormalizeAngle(ay), NormalizeAngle(az)};
}

Quaternion Quaternion::Inverse() const {
    float n = x * x + y * y + z * z + w * w;
    if (n == 0.0f) {
        return Identity();
    }
    return {-x / n, -y / n, -z / n, w / n};
}

Quaternion Quaternion::Normalized() const {
    float n = std::sqrt(x * x + y * y + z * z + w * w);
    if (n < 1e-8f) {
        return Identity();
    }
    return {x / n, y / n, z / n, w / n};
}

float Quaternion::Angle(Quaternion a, Quaternion b) {
    float d = std::min(std::fabs(Dot(a.Normalized(), b.Normalized())), 1.0f);
    return d > 1.0f - 1e-6f ? 0.0f : std::acos(d) * 2.0f * RAD2DEG;
}

Quaternion Quaternion::operator*(Quaternion o) const {
    return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y + y * o.w + z * o.x - x * o.z,
            w * o.z + z * o.w + x * o.y - y * o.x, w * o.w - x * o.x - y * o.y - z * o.z};
}

Vector3 Quaternion::operator*(Vector3 v) const {
    // v' = v + 2w(q x v) + 2 q x (q x v)
    Vector3 q{x, y, z};
    Vector3 t = Vector3::Cross(q, v) * 2.0f;
    return v + t * w + Vector3::Cross(q, t);
}

bool Quaternion::operator==(Quaternion o) const {
    return std::fabs(Dot(*this, o)) > 1.0f - 1e-6f;
}

}  // namespace engine
