// The GPU filter catalogue for tests: a catalogue built from a table of
// declarations (no plug-ins), and a filter object that records every input
// set on it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Ky3GLSLFilter.h"
#include "Ky3PlayerUniversalFilterManager.h"

namespace gpufiltertest {

// Builds the filter catalogue from table alone (null: the built-in table).
inline void buildCatalogue(const std::vector<Ky3GPUFilterDeclaration>* table)
{
    Ky3PlayerUniversalFilterManager::cleanup();
    Ky3PlayerUniversalFilterManager::freeframes.clear();
    Ky3PlayerUniversalFilterManager::ffbyname.clear();
    setenv("VEXALO_FREEFRAME_PATH", "", 1);
    Ky3GLSLFilterCatalogue::replaceTable(table);
    Ky3PlayerUniversalFilterManager::init();
    Ky3GLSLFilterCatalogue::replaceTable(nullptr);
}

// An empty catalogue, as the other tests expect it.
inline void emptyCatalogue()
{
    static const std::vector<Ky3GPUFilterDeclaration> none;
    buildCatalogue(&none);
}

inline std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Logs "<filter> defaults" and one line per input set, numbers printed
// with %g.
class RecordingFilter : public Ky3GLSLFilter {
public:
    RecordingFilter(std::string name, std::vector<std::string>* log) : name(std::move(name)), log(log) {}
    void setDefaults() override { log->push_back(name + " defaults"); }
    void setNumber(const std::string& key, float value) override { put("number", key, &value, 1); }
    void setBoolean(const std::string& key, bool value) override { log->push_back("boolean " + key + (value ? " 1" : " 0")); }
    void setVector(const std::string& key, const float* c, int count) override { put("vector", key, c, count); }
    void setColour(const std::string& key, float r, float g, float b, float a) override
    {
        const float c[4] = {r, g, b, a};
        put("colour", key, c, 4);
    }
    void setTransform(const std::string& key, const Ky3GPUTransform& t) override
    {
        const float m[6] = {t.m11, t.m12, t.m21, t.m22, t.tX, t.tY};
        put("transform", key, m, 6);
    }
    bool build(PexaGLContext*) override { return false; }
    bool draw(const Ky3GPUImage&, int, int) override { return false; }

private:
    void put(const char* what, const std::string& key, const float* c, int count)
    {
        std::string line = std::string(what) + " " + key;
        for (int i = 0; i < count; ++i)
            line += " " + number(c[i] == 0 ? 0.0 : c[i]);  // no "-0"
        log->push_back(line);
    }
    std::string name;
    std::vector<std::string>* log;
};

// While it lives, filters are recording filters logging into log.
struct RecordingMaker {
    RecordingMaker()
    {
        Ky3GLSLFilterCatalogue::setMaker([this](const std::string& name) -> std::unique_ptr<Ky3GLSLFilter> {
            return std::make_unique<RecordingFilter>(name, &log);
        });
    }
    ~RecordingMaker() { Ky3GLSLFilterCatalogue::setMaker(nullptr); }
    std::vector<std::string> log;
};

}  // namespace gpufiltertest
