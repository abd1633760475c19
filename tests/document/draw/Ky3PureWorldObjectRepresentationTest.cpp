// The representation base: every slot answers its harmless default, the type
// is stored as a 32-bit integer and a clone keeps it.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include "Ky3PlayerTools.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureWorldObjectRepresentation.h"
#include "PexaMemStream.h"

TEST(Ky3PureWorldObjectRepresentation, EverySlotAnswersItsDefault)
{
    Ky3PureWorldObjectRepresentation r(ky3_RepresentationCanvas);
    EXPECT_TRUE(r.isReady());
    EXPECT_EQ(r.getElement(), nullptr);
    EXPECT_EQ(r.getWidth() + r.getHeight() + r.getDepth(), 0.0f);
    // Filled with 5 so that the zeros seen afterwards must have been written by the call.
    float colour[4] = {5, 5, 5, 5};
    EXPECT_EQ(r.getSurfaceColorModulate(colour), 0);
    EXPECT_EQ(colour[3], 0.0f) << "four zeros";
    EXPECT_EQ(r.getSurfaceColorAdditive(colour), 0);
    EXPECT_FALSE(r.getSurfaceTransparency());
    EXPECT_EQ(r.getSurfaceBlendFuncSrc(), pxt_Zero);
    EXPECT_EQ(r.getSurfaceBlendEquation(), pxbleq_Add);
    EXPECT_EQ(r.getSurfaceFilteringMag(), pxt_Filter_Nearest);
    EXPECT_EQ(r.getRenderSurface(true), nullptr);
    // Volume defaults to 1, not to 0 like the balance.
    EXPECT_EQ(r.getSoundVolume(), 1.0);
    EXPECT_EQ(r.getSoundBalance(), 0.0);
    EXPECT_EQ(r.getTimeLength() + r.getTimePosition() + r.getTimeRate(), 0.0);
    EXPECT_FALSE(r.getTimeLoop() || r.getTimeRateAutoReverse());
    // Started at -1, so both outputs prove to be written: the default selection runs from 0 to 1.
    double s = -1, e = -1;
    r.getTimeSelection(s, e);
    EXPECT_EQ(s, 0.0);
    EXPECT_EQ(e, 1.0);
    EXPECT_EQ(r.getText().length, 0);
    // The lock is needed from here, where a Python dictionary is handled; the caller owns the one
    // returned and releases it below.
    Ky3PurePythonLock python;
    PyObject* attributes = r.getTextAttributes();
    ASSERT_NE(attributes, nullptr);
    EXPECT_TRUE(PyDict_Check(attributes) && PyDict_Size(attributes) == 0);
    Py_DECREF(attributes);
}

TEST(Ky3PureWorldObjectRepresentation, TypeNamesStreamAndClone)
{
    // Numbers without a name, 9 and -3 among them, are accepted and read as the text null.
    const std::pair<int32_t, const char*> names[] = {
        {1, "MEDIA"}, {2, "null"}, {3, "null"}, {4, "GEOMETRY"}, {5, "LIGHT"},
        {6, "CUBE"},  {7, "SPHERE"}, {8, "CAMERA"}, {9, "null"}, {-3, "null"},
    };
    for (const auto& [type, name] : names) {
        Ky3PureWorldObjectRepresentation r(type);
        EXPECT_EQ(Ky3PlayerTools::convertUniString(r.getTypeDescString()), name) << type;
    }

    Ky3PureWorldObjectRepresentation stored(ky3_RepresentationCamera);
    PexaMemStream stream;
    stored.write_class(stream);
    EXPECT_EQ(stream.getsize(), 4);
    // Writing leaves the position at the end, so it has to go back to the start before reading.
    stream.setposition(0, 0);
    // Built with type 0, so the camera type can only come from the stream.
    Ky3PureWorldObjectRepresentation read(0);
    read.read_class(stream);
    EXPECT_EQ(read.type, ky3_RepresentationCamera);

    Ky3PureWorldObjectRepresentation* copy = stored.clone();
    EXPECT_EQ(copy->type, ky3_RepresentationCamera);
    // A copy belongs to no world object, so the caller deletes it.
    EXPECT_EQ(copy->owner, nullptr);
    delete copy;
}
