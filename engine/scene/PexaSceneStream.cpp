/*
 * Stores and loads a colour as four floats in one fixed order, and raises engine errors by id as
 * PexaError exceptions.
 */
#include "PexaSceneStream.h"

void pexa_throw_error(int id)
{
    throw PexaError(id);
}

void pexa_write_color_argb(PexaStreamOperators& s, PexaFARGBColor const& c)
{
    s << c.alpha << c.red << c.green << c.blue;
}

void pexa_read_color_argb(PexaStreamOperators& s, PexaFARGBColor& c)
{
    c.alpha = pexa_read_float(s);
    c.red = pexa_read_float(s);
    c.green = pexa_read_float(s);
    c.blue = pexa_read_float(s);
}
