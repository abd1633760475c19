// Object database helpers of the engine tests: builders registered for the span of a test,
// and typed fetches.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "PexaDataBase.h"
#include "PexaElement.h"

// Registers the builders on construction and removes them, restoring the memory budget,
// on destruction.
struct RegisteredBuilders
{
    std::vector<std::pair<uint32_t, pxt_DBBuilder>> const all;
    unsigned long const saved_budget = PexaDataBase::cache_size;

    explicit RegisteredBuilders(std::vector<std::pair<uint32_t, pxt_DBBuilder>> builders) : all(std::move(builders))
    {
        for (auto const& [type, builder] : all)
            PexaDataBase::register_object(type, builder);
    }
    ~RegisteredBuilders()
    {
        for (auto const& [type, builder] : all)
            PexaDataBase::register_object(type, nullptr);
        PexaDataBase::cache_size = saved_budget;
    }
    RegisteredBuilders(RegisteredBuilders const&) = delete;
    RegisteredBuilders& operator=(RegisteredBuilders const&) = delete;
};

// The object of the named chunk (made when missing) as the kind T, with a use taken.
template <class T>
T* get(PexaDataBase& db, uint32_t type, std::string const& name)
{
    T* object = dynamic_cast<T*>(db.get_object(type, name));
    EXPECT_NE(object, nullptr) << name;
    return object;
}

// The builder of plain elements ("Elem").
inline PexaDBObject* build_plain_element()
{
    return new PexaElement();
}
