/*
 * Checks the matrix, vector, point and axis types against values worked out by hand and against
 * each other. A matrix carries a hint about its kind beside its elements, so the tests check both,
 * and compare the hinted transform with the general one. Transforming overwrites the four floats
 * passed in, which is why the tests keep separate copies for separate paths. Angles, matrices and
 * axis triples are also converted back and forth, so a changed sign or order of rotation in one of
 * them shows up as a disagreement.
 */
#include "PexaMatrix_4x4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// The tolerance is an absolute difference, so the default suits components of about the size used
// here.
void expect_near4(float const* a, float const* b, float tol = 1e-5f)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(a[i], b[i], tol) << "component " << i;
}

// The elements are copied in past the setters, so the hint has to be set by hand to match them.
PexaMatrix_4x4 general_matrix()
{
    PexaMatrix_4x4 m;
    float const v[16] = {2, 1, 0, 0.5f, -1, 3, 1, 0, 0.5f, 0, 4, 1, 1, 2, 3, 1};
    std::memcpy(m.m, v, sizeof(v));
    m.hint = pxt_MatrixGeneral;
    return m;
}

// Transforms with the general formula, whatever the hint says.
void transform_full(PexaMatrix_4x4 m, float* v)
{
    // m is a copy, so the caller's matrix keeps its own hint.
    m.hint = pxt_MatrixGeneral;
    m.multiply(v);
}

} // namespace

TEST(Matrix, IdentityOperandCopiesTheOtherWithItsHint)
{
    PexaMatrix_4x4 id, rot, r1, r2;
    id.set_identity();
    rot.set_rotate_x(0.3f);
    id.multiply(rot, r1);
    rot.multiply(id, r2);
    // Compared byte for byte: an identity operand must give a plain copy, with no rounding from a
    // computed product.
    EXPECT_EQ(0, std::memcmp(r1.m, rot.m, sizeof(rot.m)));
    EXPECT_EQ(0, std::memcmp(r2.m, rot.m, sizeof(rot.m)));
    EXPECT_EQ(pxt_MatrixRotate, r1.hint);
    EXPECT_EQ(pxt_MatrixRotate, r2.hint);

    float v[4] = {1.1f, -2.2f, 3.3f, 0.7f};
    float const before[4] = {1.1f, -2.2f, 3.3f, 0.7f};
    id.multiply(v);
    EXPECT_EQ(0, std::memcmp(v, before, sizeof(v)));
}

TEST(Matrix, ProductOfRotationsIsGeneralAndAppliesTheArgumentFirst)
{
    PexaMatrix_4x4 a, b, r;
    a.set_rotate_x(0.4f);
    b.set_translate(1, 2, 3);
    a.multiply(b, r);
    EXPECT_EQ(pxt_MatrixGeneral, r.hint);
    float v[4] = {1, 0, 0, 1};
    // The point shows the order. Moving first gives (2, 2, 3), and the turn about x then changes y
    // and z; turning first would leave (1, 0, 0) alone and end at (2, 2, 3).
    r.multiply(v);
    float w[4] = {1, 0, 0, 1};
    b.multiply(w);
    a.multiply(w);
    expect_near4(v, w);

    PexaMatrix_4x4 x, y, xy;
    x.set_rotate_x(0.2f);
    y.set_rotate_y(0.3f);
    x.multiply(y, xy);
    // Two rotations make a rotation, yet the product is still marked general: the hint is not
    // worked out from the operands.
    EXPECT_EQ(pxt_MatrixGeneral, xy.hint);
}

TEST(Matrix, HintShortcutsAgreeWithTheGeneralTransform)
{
    PexaMatrix_4x4 mats[7];
    mats[0].set_translate(1, -2, 3);
    mats[1].set_rotate(0.3f, 0.5f, -0.7f);
    mats[2].set_world_transform(1, 2, 3, 0.1f, 0.2f, 0.3f);
    mats[3].set_perspective_fov_zn1_1(1.0f, 0.5f, 100.0f, 0.75f);
    mats[4].set_ortho_zn1_1(-4, -3, 4, 3, 1, 10);
    mats[5].set_inv_rotate(0.3f, -0.5f, 0.7f);
    mats[6].set_rotate(0.9f, 0.0f, 0.6f, 0.8f);
    for (auto const& m : mats) {
        // Both start equal: v goes the way the hint chooses, w the general way. The fourth
        // component is 1 so that translations count.
        float v[4] = {0.3f, -1.2f, 2.5f, 1.0f};
        float w[4] = {0.3f, -1.2f, 2.5f, 1.0f};
        m.multiply(v);
        transform_full(m, w);
        expect_near4(v, w);
    }
}

TEST(Matrix, RotationConventions)
{
    float const a = 0.5f, c = std::cos(a), s = std::sin(a);
    // Axis 0, 1, 2 stands for x, y, z. With a = 0.5, c is about 0.878 and s about 0.479, so a
    // positive turn about z takes +x towards -y, one about x takes +y towards -z, and one about y
    // takes +z towards -x.
    struct Case
    {
        int axis;
        float in[4];
        float out[4];
    } const cases[] = {
        {2, {1, 0, 0, 0}, {c, -s, 0, 0}},
        {0, {0, 1, 0, 0}, {0, c, -s, 0}},
        {1, {0, 0, 1, 0}, {-s, 0, c, 0}},
    };
    for (auto const& k : cases) {
        PexaMatrix_4x4 m;
        if (k.axis == 0)
            m.set_rotate_x(a);
        else if (k.axis == 1)
            m.set_rotate_y(a);
        else
            m.set_rotate_z(a);
        EXPECT_EQ(pxt_MatrixRotate, m.hint);
        float v[4];
        std::memcpy(v, k.in, sizeof(v));
        m.multiply(v);
        expect_near4(v, k.out);
    }
    // The axis-angle form about z equals the z rotation.
    PexaMatrix_4x4 z, axis;
    z.set_rotate_z(a);
    axis.set_rotate(a, 0, 0, 1);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(z.m[i][j], axis.m[i][j], 1e-6f);
}

TEST(Matrix, PointRotationMatchesMatrixAndInverseUndoesIt)
{
    float const ax = 0.7f, ay = -1.1f, az = 2.3f;
    Pexa3DPoint p(1.5f, -2.0f, 0.25f);
    PexaMatrix_4x4 m;
    m.set_rotate(ax, ay, az);
    float v[4] = {p.x, p.y, p.z, 1.0f};
    m.multiply(v);
    p.rotate(ax, ay, az);
    EXPECT_NEAR(v[0], p.x, 1e-5f);
    EXPECT_NEAR(v[1], p.y, 1e-5f);
    EXPECT_NEAR(v[2], p.z, 1e-5f);

    PexaMatrix_4x4 inv;
    // The inverse form does not negate the angles itself: the caller passes them negated, and it
    // undoes the rotation. Negating them for set_rotate would not do in general, since the order
    // of the three turns must be reversed too.
    inv.set_inv_rotate(-ax, -ay, -az);
    inv.multiply(v);
    p.inv_rotate(-ax, -ay, -az);
    EXPECT_NEAR(p.x, 1.5f, 1e-5f);
    EXPECT_NEAR(p.y, -2.0f, 1e-5f);
    EXPECT_NEAR(p.z, 0.25f, 1e-5f);
    EXPECT_NEAR(v[0], 1.5f, 1e-5f);
    EXPECT_NEAR(v[1], -2.0f, 1e-5f);
    EXPECT_NEAR(v[2], 0.25f, 1e-5f);
}

TEST(Matrix, WorldTransformMovesThePositionToTheOrigin)
{
    PexaMatrix_4x4 m;
    m.set_world_transform(3, -4, 5, 0, 0, 0);
    EXPECT_EQ(pxt_MatrixRotateTranslate, m.hint);
    float v[4] = {3, -4, 5, 1};
    m.multiply(v);
    float const origin[4] = {0, 0, 0, 1};
    expect_near4(v, origin);

    // Turned: the object's own forward axis becomes eye-space +z.
    m.set_world_transform(1, 2, 3, 0.3f, 0.6f, 0.0f);
    // The object's forward axis is turned by the object's own angles and added to its position,
    // giving a point one unit ahead, which must land at (0, 0, 1).
    Pexa3DVector fwd(0, 0, 1);
    fwd.rotate(0.3f, 0.6f, 0.0f);
    float p[4] = {1 + fwd.x, 2 + fwd.y, 3 + fwd.z, 1};
    m.multiply(p);
    float const ahead[4] = {0, 0, 1, 1};
    expect_near4(p, ahead);
}

TEST(Matrix, PerspectiveMapsNearAndFarToTheDepthRange)
{
    float const n = 0.5f, f = 50.0f;
    // All four pairs of depth range and builder: z0 puts the near plane at depth 0 instead of -1,
    // while the far plane is at 1 in both.
    struct Case
    {
        bool z0;
        bool frustum;
    } const cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (auto const& k : cases) {
        PexaMatrix_4x4 m;
        if (k.frustum)
            k.z0 ? m.set_perspective_frustum_z0_1(1, 0.75f, n, f, 1) : m.set_perspective_frustum_zn1_1(1, 0.75f, n, f, 1);
        else
            k.z0 ? m.set_perspective_fov_z0_1(1.0f, n, f, 0.75f) : m.set_perspective_fov_zn1_1(1.0f, n, f, 0.75f);
        EXPECT_EQ(pxt_MatrixPerspective, m.hint);
        EXPECT_EQ(0.0f, m.m[3][3]);
        float pn[4] = {0, 0, n, 1}, pf[4] = {0, 0, f, 1};
        m.multiply(pn);
        m.multiply(pf);
        // The depth holds only after the division by the transformed w.
        EXPECT_NEAR(pn[2] / pn[3], k.z0 ? 0.0f : -1.0f, 1e-5f);
        EXPECT_NEAR(pf[2] / pf[3], 1.0f, 1e-5f);
    }
}

TEST(Matrix, OrthoAndPickMapBoxesToTheClipVolume)
{
    PexaMatrix_4x4 m;
    // The arguments are the low x and y, the high x and y, then near and far. Depth 11 gives 2 *
    // (11 - 1) / 10 - 1 = 1 here, and depth 1 gives 0 in the z0 form below.
    m.set_ortho_zn1_1(-4, -3, 4, 3, 1, 11);
    EXPECT_EQ(pxt_MatrixScaleTranslate, m.hint);
    float corner[4] = {4, 3, 11, 1};
    m.multiply(corner);
    float const one[4] = {1, 1, 1, 1};
    expect_near4(corner, one);
    m.set_ortho_z0_1(-4, -3, 4, 3, 1, 11);
    float near_pt[4] = {-4, -3, 1, 1};
    m.multiply(near_pt);
    float const low[4] = {-1, -1, 0, 1};
    expect_near4(near_pt, low);

    // A 10 x 10 pick region centred on (30, 40) of a 100 x 100 viewport covers the clip volume.
    m.set_pick(30, 40, 10, 10, 0, 0, 100, 100);
    EXPECT_EQ(pxt_MatrixGeneral, m.hint);
    // Pixel to clip coordinates: 30 / 50 - 1 = -0.4 and 40 / 50 - 1 = -0.2. That point must move
    // to the centre, with y counted upwards in the same sense as in clip space.
    float centre[4] = {30.0f / 50.0f - 1.0f, 40.0f / 50.0f - 1.0f, 0, 1};
    m.multiply(centre);
    EXPECT_NEAR(centre[0], 0.0f, 1e-5f);
    EXPECT_NEAR(centre[1], 0.0f, 1e-5f);
}

TEST(Matrix, InvertGivesTheInverseOrLeavesTheOutputAlone)
{
    PexaMatrix_4x4 const m = general_matrix();
    PexaMatrix_4x4 inv, prod;
    ASSERT_TRUE(m.invert(inv));
    EXPECT_EQ(pxt_MatrixGeneral, inv.hint);
    m.multiply(inv, prod);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(prod.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f);

    PexaMatrix_4x4 id;
    id.set_identity();
    PexaMatrix_4x4 idinv;
    ASSERT_TRUE(id.invert(idinv));
    // The inverse is marked general even for an identity, so it does not get the identity's
    // shortcut.
    EXPECT_EQ(pxt_MatrixGeneral, idinv.hint);

    // A row of zeros makes the determinant zero.
    PexaMatrix_4x4 singular = general_matrix();
    for (float& e : singular.m[2])
        e = 0.0f;
    PexaMatrix_4x4 out;
    // A recognisable matrix, so that any write to the output, its hint included, shows in the
    // comparison of the whole object.
    out.set_translate(7, 8, 9);
    PexaMatrix_4x4 const before = out;
    EXPECT_FALSE(singular.invert(out));
    EXPECT_EQ(0, std::memcmp(&out, &before, sizeof(out)));
}

TEST(Vector, MagnitudeNormalizeAndAngleBetween)
{
    Pexa3DVector v(3, 4, 12, 5);
    // sqrt(9 + 16 + 144) = 13: the fourth component takes no part in the length, and normalize
    // leaves it at 5.
    EXPECT_FLOAT_EQ(13.0f, v.magnitude());
    EXPECT_FLOAT_EQ(v.magnitude(), v.quick_magnitude());
    v.normalize();
    EXPECT_NEAR(1.0f, v.magnitude(), 1e-6f);
    EXPECT_EQ(5.0f, v.w);
    EXPECT_NEAR(pxc_PI_2, Pexa3DVector(1, 0, 0).angle_between(Pexa3DVector(0, 2, 0)), 1e-6f);
    // Near zero a cosine hardly changes with the angle: an error of 1e-7 in it already means about
    // 4e-4 radians, hence the wider tolerance.
    EXPECT_NEAR(0.0f, Pexa3DVector(1, 1, 0).angle_between(Pexa3DVector(2, 2, 0)), 1e-3f);

    // A zero vector stays zero and has no angle instead of NaN.
    Pexa3DVector zero;
    zero.normalize();
    EXPECT_EQ(0.0f, zero.x);
    EXPECT_EQ(0.0f, zero.angle_between(Pexa3DVector(1, 0, 0)));
}

TEST(Vector, AnglesPointTheForwardAxisAlongTheVector)
{
    // +x needs a negative ay because a positive turn about y takes the forward axis towards -x.
    struct Case
    {
        Pexa3DVector v;
        float ax, ay;
    } const cases[] = {
        {{0, 0, 1}, 0.0f, 0.0f},
        {{0, 1, 0}, pxc_PI_2, 0.0f},
        {{1, 0, 0}, 0.0f, -pxc_PI_2},
    };
    for (auto const& k : cases) {
        float ax, ay;
        k.v.angles(ax, ay);
        EXPECT_NEAR(k.ax, ax, 1e-6f);
        EXPECT_NEAR(k.ay, ay, 1e-6f);
    }
    Pexa3DVector const dirs[] = {{1, 2, 3}, {-2, 0.5f, -1}, {0.3f, -4, 0.2f}, {-1, -1, 2}};
    for (auto const& d : dirs) {
        float ax, ay;
        d.angles(ax, ay);
        Pexa3DVector f(0, 0, 1);
        // Two angles are enough to fix a direction, so the third is 0. The turned axis has length
        // 1, which is why it is compared with a normalized copy.
        f.rotate(ax, ay, 0);
        Pexa3DVector n = d;
        n.normalize();
        EXPECT_NEAR(f.x, n.x, 1e-5f);
        EXPECT_NEAR(f.y, n.y, 1e-5f);
        EXPECT_NEAR(f.z, n.z, 1e-5f);
    }
}

TEST(Axis, RotateAndConvertFollowTheMatrixRows)
{
    Pexa3DAxis axis;
    float ax, ay, az;
    axis.convert(ax, ay, az);
    EXPECT_EQ(0.0f, ax);
    EXPECT_EQ(0.0f, ay);
    EXPECT_EQ(0.0f, az);

    Pexa3DAxis same;
    same.rotate(pxt_3DAxis_X, 0.0f);
    // Neither an angle of 0 nor the cast-in axis value 3 may change a single byte of the triple.
    same.rotate(static_cast<pxt_3DAxis>(3), 1.0f);
    EXPECT_EQ(0, std::memcmp(&same, &axis, sizeof(axis)));

    // Rows of set_rotate converted back give its angles.
    float const angles[3] = {0.4f, -0.9f, 1.3f};
    PexaMatrix_4x4 m;
    m.set_rotate(angles[0], angles[1], angles[2]);
    Pexa3DAxis rows;
    rows.x_axis = Pexa3DVector(m.m[0][0], m.m[0][1], m.m[0][2]);
    rows.y_axis = Pexa3DVector(m.m[1][0], m.m[1][1], m.m[1][2]);
    rows.z_axis = Pexa3DVector(m.m[2][0], m.m[2][1], m.m[2][2]);
    rows.convert(ax, ay, az);
    EXPECT_NEAR(angles[0], ax, 1e-5f);
    EXPECT_NEAR(angles[1], ay, 1e-5f);
    EXPECT_NEAR(angles[2], az, 1e-5f);

    // Turning the identity triple about its z axis by a gives the rows of set_rotate_z(-a).
    Pexa3DAxis t;
    t.rotate(pxt_3DAxis_Z, 0.6f);
    PexaMatrix_4x4 rz;
    rz.set_rotate_z(-0.6f);
    EXPECT_NEAR(rz.m[0][0], t.x_axis.x, 1e-6f);
    EXPECT_NEAR(rz.m[0][1], t.x_axis.y, 1e-6f);
    EXPECT_NEAR(rz.m[1][0], t.y_axis.x, 1e-6f);

    Pexa3DAxis clamp;
    // 1.5 is outside the range of a sine. convert limits it to 1 and writes that back, so it can
    // change the axis it is called on.
    clamp.z_axis.y = 1.5f;
    clamp.convert(ax, ay, az);
    EXPECT_EQ(1.0f, clamp.z_axis.y);
}
