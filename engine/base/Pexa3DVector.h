// Single-precision points, vectors and axis triples of the engine.
#pragma once

// Which axis of a Pexa3DAxis to turn about.
enum pxt_3DAxis : int
{
    pxt_3DAxis_X = 0,
    pxt_3DAxis_Y = 1,
    pxt_3DAxis_Z = 2,
};

// The engine's pi as a float, and the derived constants the math uses.
constexpr float pxc_PI = 3.141593f;
constexpr float pxc_2PI = 6.283186f;
constexpr float pxc_PI_2 = 1.5707965f;

// A point: w is 1 for every point the engine makes; no operation reads or changes it.
struct Pexa3DPoint
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    Pexa3DPoint() = default;
    Pexa3DPoint(float ax, float ay, float az, float aw = 1.0f) : x(ax), y(ay), z(az), w(aw) {}

    // Turns about z, then x, then y (radians), in place.
    void rotate(float ax, float ay, float az);
    // Turns about y, then x, then z; inv_rotate(-a) undoes rotate(a).
    void inv_rotate(float ax, float ay, float az);
};

// A direction: w is 0 for every vector the engine makes; only x, y, z take part.
struct Pexa3DVector
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    Pexa3DVector() = default;
    Pexa3DVector(float ax, float ay, float az, float aw = 0.0f) : x(ax), y(ay), z(az), w(aw) {}

    void rotate(float ax, float ay, float az);
    void inv_rotate(float ax, float ay, float az);
    float magnitude() const;
    float quick_magnitude() const;
    // Scales to length 1; a zero vector stays zero.
    void normalize();
    // The angles (about x, then y) that turn (0, 0, 1) onto this direction; (0, 0) for a zero vector.
    void angles(float& ax, float& ay) const;
    // Angle in radians between the two directions; 0 when either is zero.
    float angle_between(Pexa3DVector const& o) const;
};

// Images of the unit vectors under a rotation: the first three rows of its matrix.
struct Pexa3DAxis
{
    Pexa3DVector x_axis{1.0f, 0.0f, 0.0f};
    Pexa3DVector y_axis{0.0f, 1.0f, 0.0f};
    Pexa3DVector z_axis{0.0f, 0.0f, 1.0f};

    // Turns the triple about one of its own axes; angle 0 or an unknown axis changes nothing.
    void rotate(pxt_3DAxis axis, float a);
    // The three angles of PexaMatrix_4x4::set_rotate whose rows are this triple.
    void convert(float& ax, float& ay, float& az);
};
