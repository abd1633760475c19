// Runtime companions that the scripting API hangs on stored media and media sets while a
// document plays.
#pragma once

#include "Ky3PureClassExtension.h"

class Ky3PureAbstractMedia;
class Ky3PureMediaSet;
class Ky3PureScene;

class Ky3PurePlayMediaSetExt : public Ky3PureClassExtension
{
public:
    Ky3PurePlayMediaSetExt(Ky3PureMediaSet* mediaSet, Ky3PureScene* scene) : mediaSet(mediaSet), scene(scene) {}

    Ky3PureMediaSet* mediaSet = nullptr;  // not owned
    Ky3PureScene* scene = nullptr;        // not owned
};

class Ky3PurePlayMediaExt : public Ky3PureClassExtension
{
public:
    Ky3PurePlayMediaExt(Ky3PureAbstractMedia* media, Ky3PurePlayMediaSetExt* setExtension)
        : media(media), mediaSetExtension(setExtension)
    {
    }

    Ky3PureAbstractMedia* media = nullptr;                 // not owned
    Ky3PurePlayMediaSetExt* mediaSetExtension = nullptr;   // not owned
};
