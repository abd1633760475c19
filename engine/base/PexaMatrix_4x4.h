// The engine's 4x4 matrix: row vectors multiplied from the left, translation in the fourth row,
// the sixteen floats in array order are what OpenGL takes.
#pragma once

#include "Pexa3DVector.h"

// What kind of matrix a PexaMatrix_4x4 holds, so that transforms can take a short path.
enum pxt_MatrixHint : int
{
    pxt_MatrixGeneral = 0,
    pxt_MatrixIdentity = 1,
    pxt_MatrixScaleTranslate = 2,
    pxt_MatrixPerspective = 3,
    pxt_MatrixTranslate = 4,
    pxt_MatrixRotate = 5,
    pxt_MatrixRotateTranslate = 6,
};

struct PexaMatrix_4x4
{
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    // Whoever writes m directly sets a hint that still describes it (0 is always safe).
    int hint = pxt_MatrixIdentity;

    void set_identity();
    void set_translate(float x, float y, float z);
    void set_scale(float sx, float sy, float sz);
    void set_rotate_x(float a);
    void set_rotate_y(float a);
    void set_rotate_z(float a);
    // Turns about z, then x, then y.
    void set_rotate(float ax, float ay, float az);
    // Turns about y, then x, then z.
    void set_inv_rotate(float ax, float ay, float az);
    // Rotation about the axis (x, y, z), which is taken as given (not normalised).
    void set_rotate(float angle, float x, float y, float z);
    // World-to-eye matrix of an object at (x, y, z) turned by (ax, ay, az).
    void set_world_transform(float x, float y, float z, float ax, float ay, float az);
    void set_perspective_fov_zn1_1(float fov, float znear, float zfar, float aspect);
    void set_perspective_fov_z0_1(float fov, float znear, float zfar, float aspect);
    void set_perspective_frustum_zn1_1(float width, float height, float znear, float zfar, float x_scale);
    void set_perspective_frustum_z0_1(float width, float height, float znear, float zfar, float x_scale);
    void set_ortho_zn1_1(float left, float bottom, float right, float top, float znear, float zfar);
    void set_ortho_z0_1(float left, float bottom, float right, float top, float znear, float zfar);
    void set_pick(float x, float y, float w, float h, float vx, float vy, float vw, float vh);

    // r = the matrix that applies b first and this second; r must be a third matrix.
    void multiply(PexaMatrix_4x4 const& b, PexaMatrix_4x4& r) const;
    // Transforms v[0..3] (x, y, z, w) in place.
    void multiply(float* v) const;
    // out = the inverse and true, or false (out untouched) when singular.
    bool invert(PexaMatrix_4x4& out) const;
};
