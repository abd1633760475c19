// Shared piece of the module benchmarks: an empty main document launched on
// a director of the benchmark's own.
#pragma once

#include "Ky3PureDocument.h"
#include "Ky3PurePlayDocDirector.h"
#include "PexaMemStream.h"

namespace modulebench {

inline void launchEmptyMain(Ky3PurePlayDocDirector& director)
{
    Ky3PureDocument stored;
    PexaMemStream bytes;
    stored.write_class(bytes);
    bytes.setposition(0, 0);
    director.launch_document("Main", "", &bytes);
}

}  // namespace modulebench
