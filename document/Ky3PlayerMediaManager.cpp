#include "Ky3PlayerMediaManager.h"

Ky3PlayerMediaManager* Ky3PlayerMediaManager::instance = nullptr;

Ky3PlayerMediaManager::Ky3PlayerMediaManager()
{
    instance = this;
}

Ky3PlayerMediaManager::~Ky3PlayerMediaManager()
{
    if (instance == this)
        instance = nullptr;
}

Ky3PlayerMediaManager* Ky3PlayerMediaManager::getMediaManager()
{
    return instance;
}

Ky3PureWORAbstractMedia* Ky3PlayerMediaManager::createWorldRepresentation(Ky3PureAbstractMedia*,
                                                                          const PexaUniString&,
                                                                          const PexaUniString&)
{
    return nullptr;
}
