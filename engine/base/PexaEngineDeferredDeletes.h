#pragma once

// While one lives on a thread, the slaves that PexaEngineImpMaster::delete_imp_slaves unlinks there
// are deleted when the outermost one ends rather than at once: for a caller that holds a lock no
// slave's destructor may run under (a texture's destructor enters its context, which takes the GL
// lock). Declare it before that lock's holder, so that the lock is let go first.
class PexaEngineDeferredDeletes
{
public:
    PexaEngineDeferredDeletes();
    ~PexaEngineDeferredDeletes();
    PexaEngineDeferredDeletes(PexaEngineDeferredDeletes const&) = delete;
    PexaEngineDeferredDeletes& operator=(PexaEngineDeferredDeletes const&) = delete;
};
