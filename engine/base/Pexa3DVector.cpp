/*
 * Turns points, vectors and axis triples by angles in radians, and recovers angles from them.
 * Points and vectors share two helpers that apply the same three plane turns in opposite orders,
 * while a triple is turned by mixing two of its rows. The sign conventions of the helpers, angles
 * and convert depend on each other, so a sign changed in one place breaks the others.
 */
#include "Pexa3DVector.h"

#include <cmath>

namespace {

// Turns (x, y, z) about z, then x, then y.
void rotate_zxy(float& x, float& y, float& z, float ax, float ay, float az)
{
    float const sx = std::sin(ax), cx = std::cos(ax);
    float const sy = std::sin(ay), cy = std::cos(ay);
    float const sz = std::sin(az), cz = std::cos(az);
    // A positive az takes +x towards -y, a positive ax takes +z towards +y, and a positive ay
    // takes +z towards -x. Each step needs both old coordinates, hence the numbered temporaries.
    float const x1 = x * cz + y * sz;
    float const y1 = y * cz - x * sz;
    float const y2 = y1 * cx + z * sx;
    float const z1 = z * cx - y1 * sx;
    float const x2 = x1 * cy - z1 * sy;
    float const z2 = z1 * cy + x1 * sy;
    x = x2;
    y = y2;
    z = z2;
}

// Turns (x, y, z) about y, then x, then z.
void rotate_yxz(float& x, float& y, float& z, float ax, float ay, float az)
{
    float const sx = std::sin(ax), cx = std::cos(ax);
    float const sy = std::sin(ay), cy = std::cos(ay);
    float const sz = std::sin(az), cz = std::cos(az);
    // These are the same plane turns as in rotate_zxy, last one first, so negated angles cancel
    // them step by step.
    float const x1 = x * cy - z * sy;
    float const z1 = z * cy + x * sy;
    float const y1 = y * cx + z1 * sx;
    float const z2 = z1 * cx - y * sx;
    float const x2 = x1 * cz + y1 * sz;
    float const y2 = y1 * cz - x1 * sz;
    x = x2;
    y = y2;
    z = z2;
}

void combine(Pexa3DVector& out, float c, Pexa3DVector const& a, float s, Pexa3DVector const& b)
{
    out.x = c * a.x + s * b.x;
    out.y = c * a.y + s * b.y;
    out.z = c * a.z + s * b.z;
}

} // namespace

void Pexa3DPoint::rotate(float ax, float ay, float az) { rotate_zxy(x, y, z, ax, ay, az); }
void Pexa3DPoint::inv_rotate(float ax, float ay, float az) { rotate_yxz(x, y, z, ax, ay, az); }
void Pexa3DVector::rotate(float ax, float ay, float az) { rotate_zxy(x, y, z, ax, ay, az); }
void Pexa3DVector::inv_rotate(float ax, float ay, float az) { rotate_yxz(x, y, z, ax, ay, az); }

float Pexa3DVector::magnitude() const
{
    return std::sqrt(x * x + y * y + z * z);
}

float Pexa3DVector::quick_magnitude() const
{
    return magnitude();
}

void Pexa3DVector::normalize()
{
    float const len = quick_magnitude();
    // Dividing by zero would turn the components into NaN.
    if (len == 0.0f)
        return;
    float const k = 1.0f / len;
    x *= k;
    y *= k;
    z *= k;
}

void Pexa3DVector::angles(float& ax, float& ay) const
{
    if (x == 0.0f && y == 0.0f && z == 0.0f) {
        ax = 0.0f;
        ay = 0.0f;
        return;
    }
    double const two_pi = static_cast<double>(pxc_2PI);
    double const half_pi = static_cast<double>(pxc_PI_2);
    // First finds the turn about y, then undoes it on a copy, which brings the direction into the
    // plane x = 0 where ax can be read from y and z. For (1, 0, 0), ay is -pi/2, the copy becomes
    // about (0, 0, 1) and ax is 0.
    ay = static_cast<float>(std::fmod(-std::atan2(static_cast<double>(x), static_cast<double>(z)), two_pi));
    Pexa3DVector v(x, y, z, 0.0f);
    v.rotate(0.0f, -ay, 0.0f);
    ax = static_cast<float>(std::fmod(half_pi - std::atan2(static_cast<double>(v.z), static_cast<double>(v.y)), two_pi));
    if (ax > pxc_PI)
        ax -= pxc_2PI;
}

float Pexa3DVector::angle_between(Pexa3DVector const& o) const
{
    float const len = magnitude() * o.magnitude();
    if (len == 0.0f)
        return 0.0f;
    float c = (x * o.x + y * o.y + z * o.z) / len;
    // Rounding can push the cosine of parallel vectors just past 1.
    if (c > 1.0f)
        c = 1.0f;
    else if (c < -1.0f)
        c = -1.0f;
    return std::acos(c);
}

void Pexa3DAxis::rotate(pxt_3DAxis axis, float a)
{
    if (a == 0.0f)
        return;
    float const c = std::cos(a), s = std::sin(a);
    // Both changed rows are built from the old ones; without copies the second combine would read
    // a row already turned.
    Pexa3DVector const xa = x_axis, ya = y_axis, za = z_axis;
    switch (axis) {
    case pxt_3DAxis_X:
        combine(y_axis, c, ya, s, za);
        combine(z_axis, c, za, -s, ya);
        break;
    case pxt_3DAxis_Y:
        // A quarter turn of the default triple gives x_axis (0, 0, -1) and z_axis (1, 0, 0).
        // Turning that triple by 0.5 instead makes convert report ay as -0.5, the opposite sign.
        combine(x_axis, c, xa, -s, za);
        combine(z_axis, c, za, s, xa);
        break;
    case pxt_3DAxis_Z:
        combine(x_axis, c, xa, s, ya);
        combine(y_axis, c, ya, -s, xa);
        break;
    default:
        break;
    }
}

void Pexa3DAxis::convert(float& ax, float& ay, float& az)
{
    float t = z_axis.y;
    // Rounding can leave the sine slightly beyond 1, where asin gives NaN. The clamped value is
    // also stored back, so convert may change the triple.
    if (std::fabs(t) > 1.0f) {
        t = t / std::fabs(t);
        z_axis.y = t;
    }
    float const p = std::asin(-t);
    float yaw;
    if (std::cos(p) != 0.0f) {
        az = static_cast<float>(std::atan2(static_cast<double>(-x_axis.y), static_cast<double>(y_axis.y)));
        yaw = static_cast<float>(std::atan2(static_cast<double>(z_axis.x), static_cast<double>(z_axis.z)));
    } else {
        yaw = static_cast<float>(-std::atan2(static_cast<double>(x_axis.z), static_cast<double>(x_axis.x)));
        az = 0.0f;
    }
    ax = -p;
    ay = -yaw;
}
