/*
 * Builds and combines the engine's 4x4 matrices for row vectors: rotations, translations,
 * projections and a pick matrix, plus the product, the vector transform and the inverse. The
 * setters fill m and leave a hint that tells which entries a transform may take for granted as
 * zero or one. Both multiply methods choose their short paths by that hint alone and never inspect
 * m, so a setter has to write its hint last, after any helper or product that sets one of its own.
 */
#include "PexaMatrix_4x4.h"

#include <cmath>
#include <cstring>

namespace {

// Taking the array by reference keeps its full type, so sizeof(m) covers all sixteen floats; a
// pointer parameter would give the size of a pointer.
void clear(float (&m)[4][4])
{
    std::memset(m, 0, sizeof(m));
}

} // namespace

void PexaMatrix_4x4::set_identity()
{
    clear(m);
    m[0][0] = m[1][1] = m[2][2] = m[3][3] = 1.0f;
    hint = pxt_MatrixIdentity;
}

void PexaMatrix_4x4::set_translate(float x, float y, float z)
{
    // The identity supplies the entries not written here, but its hint must be replaced below:
    // left in place, both multiply methods would skip the translation.
    set_identity();
    m[3][0] = x;
    m[3][1] = y;
    m[3][2] = z;
    hint = pxt_MatrixTranslate;
}

void PexaMatrix_4x4::set_scale(float sx, float sy, float sz)
{
    clear(m);
    m[0][0] = sx;
    m[1][1] = sy;
    m[2][2] = sz;
    m[3][3] = 1.0f;
    hint = pxt_MatrixGeneral;
}

// With row vectors a positive angle carries the y axis towards -z: at a quarter turn (0, 1, 0)
// becomes row 1, (0, 0, -1).
void PexaMatrix_4x4::set_rotate_x(float a)
{
    float const c = std::cos(a), s = std::sin(a);
    set_identity();
    m[1][1] = c;
    m[1][2] = -s;
    m[2][1] = s;
    m[2][2] = c;
    hint = pxt_MatrixRotate;
}

// A positive angle carries the x axis towards +z.
void PexaMatrix_4x4::set_rotate_y(float a)
{
    float const c = std::cos(a), s = std::sin(a);
    set_identity();
    m[0][0] = c;
    m[0][2] = s;
    m[2][0] = -s;
    m[2][2] = c;
    hint = pxt_MatrixRotate;
}

// A positive angle carries the x axis towards -y.
void PexaMatrix_4x4::set_rotate_z(float a)
{
    float const c = std::cos(a), s = std::sin(a);
    set_identity();
    m[0][0] = c;
    m[0][1] = -s;
    m[1][0] = s;
    m[1][1] = c;
    hint = pxt_MatrixRotate;
}

// multiply applies its argument first, so t is x then y, and the last product puts z in front of
// both. That product leaves a general hint, hence the new one at the end.
void PexaMatrix_4x4::set_rotate(float ax, float ay, float az)
{
    PexaMatrix_4x4 X, Y, Z, t;
    X.set_rotate_x(ax);
    Y.set_rotate_y(ay);
    Z.set_rotate_z(az);
    Y.multiply(X, t);
    t.multiply(Z, *this);
    hint = pxt_MatrixRotate;
}

// Given the negated angles this undoes set_rotate: the same three turns run backwards and in
// reverse order.
void PexaMatrix_4x4::set_inv_rotate(float ax, float ay, float az)
{
    PexaMatrix_4x4 X, Y, Z, t;
    X.set_rotate_x(ax);
    Y.set_rotate_y(ay);
    Z.set_rotate_z(az);
    Z.multiply(X, t);
    t.multiply(Y, *this);
    hint = pxt_MatrixRotate;
}

// The result is a pure rotation only for an axis of length 1. With (0, 0, 1) it equals
// set_rotate_z; with (0, 0, 2) and a half turn, t is 2 and m[2][2] is 4 * 2 - 1 = 7, so z is
// stretched.
void PexaMatrix_4x4::set_rotate(float angle, float x, float y, float z)
{
    float const s = std::sin(angle), c = std::cos(angle), t = 1.0f - c;
    m[0][0] = x * x * t + c;
    m[0][1] = x * y * t - z * s;
    m[0][2] = x * z * t + y * s;
    m[1][0] = x * y * t + z * s;
    m[1][1] = y * y * t + c;
    m[1][2] = y * z * t - x * s;
    m[2][0] = x * z * t - y * s;
    m[2][1] = y * z * t + x * s;
    m[2][2] = z * z * t + c;
    m[0][3] = m[1][3] = m[2][3] = 0.0f;
    m[3][0] = m[3][1] = m[3][2] = 0.0f;
    m[3][3] = 1.0f;
    hint = pxt_MatrixRotate;
}

void PexaMatrix_4x4::set_world_transform(float x, float y, float z, float ax, float ay, float az)
{
    PexaMatrix_4x4 R, T;
    // The position is moved to the origin first and the turn undone after that; in the other order
    // the offset would have to be given in turned axes.
    R.set_inv_rotate(-ax, -ay, -az);
    T.set_translate(-x, -y, -z);
    R.multiply(T, *this);
    hint = pxt_MatrixRotateTranslate;
}

namespace {

// m[2][3] = 1 copies the eye depth z into w, so the later division by w shrinks x and y with
// distance. With n = 1 and f = 3 the -1 to 1 form holds 2 and -3: z = 1 gives -1 / 1 = -1 and z =
// 3 gives 3 / 3 = 1. The 0 to 1 form holds 1.5 and -1.5, giving 0 and 1. n and f must differ.
void set_perspective(PexaMatrix_4x4& mat, float sx, float sy, float n, float f, bool minus_one_to_one)
{
    clear(mat.m);
    mat.m[0][0] = sx;
    mat.m[1][1] = sy;
    mat.m[2][3] = 1.0f;
    if (minus_one_to_one) {
        mat.m[2][2] = (f + n) / (f - n);
        mat.m[3][2] = n * -2.0f * f / (f - n);
    } else {
        mat.m[2][2] = f / (f - n);
        mat.m[3][2] = -n * f / (f - n);
    }
    mat.hint = pxt_MatrixPerspective;
}

// Maps the box linearly and leaves w alone. For l = 0 and r = 4 the x entries are 0.5 and -1,
// which takes 0 to -1 and 4 to 1. Opposite sides must differ, as their difference is a divisor.
void set_ortho(PexaMatrix_4x4& mat, float l, float b, float r, float t, float n, float f, bool minus_one_to_one)
{
    clear(mat.m);
    mat.m[0][0] = 2.0f / (r - l);
    mat.m[1][1] = 2.0f / (t - b);
    mat.m[3][0] = (r + l) / (l - r);
    mat.m[3][1] = (t + b) / (b - t);
    if (minus_one_to_one) {
        mat.m[2][2] = 2.0f / (f - n);
        mat.m[3][2] = (f + n) / (n - f);
    } else {
        mat.m[2][2] = 1.0f / (f - n);
        mat.m[3][2] = n / (n - f);
    }
    mat.m[3][3] = 1.0f;
    mat.hint = pxt_MatrixScaleTranslate;
}

} // namespace

// fov is the full vertical angle in radians and aspect is height over width. At a right angle k is
// 1, so y reaches the edge at y = z; with aspect 0.75, x reaches it at z / 0.75, a 4 to 3 view.
void PexaMatrix_4x4::set_perspective_fov_zn1_1(float fov, float znear, float zfar, float aspect)
{
    float const k = 1.0f / std::tan(0.5f * fov);
    set_perspective(*this, aspect * k, k, znear, zfar, true);
}

void PexaMatrix_4x4::set_perspective_fov_z0_1(float fov, float znear, float zfar, float aspect)
{
    float const k = 1.0f / std::tan(0.5f * fov);
    set_perspective(*this, aspect * k, k, znear, zfar, false);
}

// width and height are measured on the near plane: with x_scale 1, x = width / 2 at z = znear
// gives znear, and dividing by w = znear gives 1, the edge.
void PexaMatrix_4x4::set_perspective_frustum_zn1_1(float width, float height, float znear, float zfar, float x_scale)
{
    set_perspective(*this, (2.0f * znear / width) * x_scale, 2.0f * znear / height, znear, zfar, true);
}

void PexaMatrix_4x4::set_perspective_frustum_z0_1(float width, float height, float znear, float zfar, float x_scale)
{
    set_perspective(*this, (2.0f * znear / width) * x_scale, 2.0f * znear / height, znear, zfar, false);
}

void PexaMatrix_4x4::set_ortho_zn1_1(float left, float bottom, float right, float top, float znear, float zfar)
{
    set_ortho(*this, left, bottom, right, top, znear, zfar, true);
}

void PexaMatrix_4x4::set_ortho_z0_1(float left, float bottom, float right, float top, float znear, float zfar)
{
    set_ortho(*this, left, bottom, right, top, znear, zfar, false);
}

// Applied after a projection, this enlarges the w by h region centred on window point (x, y) to
// the whole clip range. In a viewport from 0 to 100, a region 10 wide at x = 75 gives 10 and -5,
// so window 75 (clip 0.5) lands on 0 and window 80 (clip 0.6) on 1.
void PexaMatrix_4x4::set_pick(float x, float y, float w, float h, float vx, float vy, float vw, float vh)
{
    clear(m);
    m[0][0] = vw / w;
    m[1][1] = vh / h;
    m[2][2] = 1.0f;
    m[3][3] = 1.0f;
    m[3][0] = (2.0f * (vx - x) + vw) / w;
    m[3][1] = (2.0f * (vy - y) + vh) / h;
    hint = pxt_MatrixGeneral;
}

// The shortcuts copy the other operand together with its hint. The full product fills r while both
// operands are still being read, so using one of them as r would spoil later entries.
void PexaMatrix_4x4::multiply(PexaMatrix_4x4 const& b, PexaMatrix_4x4& r) const
{
    if (hint == pxt_MatrixIdentity) {
        r = b;
        return;
    }
    if (b.hint == pxt_MatrixIdentity) {
        r = *this;
        return;
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = b.m[i][0] * m[0][j] + b.m[i][1] * m[1][j] + b.m[i][2] * m[2][j] + b.m[i][3] * m[3][j];
    r.hint = pxt_MatrixGeneral;
}

void PexaMatrix_4x4::multiply(float* v) const
{
    float const x = v[0], y = v[1], z = v[2], w = v[3];
    // Each short path relies on the entries its hint fixes, so a hint that does not fit m gives
    // wrong results without notice. Only the perspective and general paths write w.
    switch (hint) {
    case pxt_MatrixIdentity:
        return;
    case pxt_MatrixScaleTranslate:
        v[0] = x * m[0][0] + w * m[3][0];
        v[1] = y * m[1][1] + w * m[3][1];
        v[2] = z * m[2][2] + w * m[3][2];
        return;
    case pxt_MatrixPerspective:
        v[0] = x * m[0][0];
        v[1] = y * m[1][1];
        v[2] = z * m[2][2] + w * m[3][2];
        v[3] = z * m[2][3];
        return;
    case pxt_MatrixTranslate:
        v[0] = x + w * m[3][0];
        v[1] = y + w * m[3][1];
        v[2] = z + w * m[3][2];
        return;
    case pxt_MatrixRotate:
    case pxt_MatrixRotateTranslate:
        for (int j = 0; j < 3; ++j)
            v[j] = x * m[0][j] + y * m[1][j] + z * m[2][j];
        if (hint == pxt_MatrixRotateTranslate)
            for (int j = 0; j < 3; ++j)
                v[j] += w * m[3][j];
        return;
    default:
        for (int j = 0; j < 4; ++j)
            v[j] = x * m[0][j] + y * m[1][j] + z * m[2][j] + w * m[3][j];
        return;
    }
}

bool PexaMatrix_4x4::invert(PexaMatrix_4x4& out) const
{
    // Gauss-Jordan on the transposed matrix beside the identity.
    float a[4][8];
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 4; ++j) {
            a[k][j] = m[j][k];
            a[k][4 + j] = (k == j) ? 1.0f : 0.0f;
        }
    int row_of[4];
    bool used[4] = {false, false, false, false};
    for (int col = 0; col < 4; ++col) {
        int pivot = -1;
        float best = -1.0f;
        // Rows are not swapped; used marks those already taken. The largest magnitude wins to
        // limit rounding error, and on a tie the lower index does. The pivot < 0 test yields a
        // valid index even when NaN makes the comparison fail.
        for (int r = 3; r >= 0; --r) {
            if (used[r])
                continue;
            float const mag = std::fabs(a[r][col]);
            if (pivot < 0 || mag >= best) {
                pivot = r;
                best = mag;
            }
        }
        // Only an exact zero counts as singular. out is written after the elimination, so it may
        // be this same matrix.
        if (a[pivot][col] == 0.0f)
            return false;
        used[pivot] = true;
        row_of[col] = pivot;
        float const inv = 1.0f / a[pivot][col];
        for (int j = 0; j < 8; ++j)
            a[pivot][j] *= inv;
        // The column is cleared in rows already used as well, so no back substitution is needed.
        for (int r = 0; r < 4; ++r) {
            if (r == pivot)
                continue;
            float const f = a[r][col];
            if (f == 0.0f)
                continue;
            for (int j = 0; j < 8; ++j)
                a[r][j] -= f * a[pivot][j];
        }
    }
    // Row row_of[k] now holds row k of the inverse of the transposed matrix.
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 4; ++j)
            out.m[j][k] = a[row_of[k]][4 + j];
    out.hint = pxt_MatrixGeneral;
    return true;
}
