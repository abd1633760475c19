// Timing statistics of a tree of named sections, written out as a text report.
#pragma once

#include <memory>
#include <string>
#include <vector>

class PexaProfileSection
{
public:
    explicit PexaProfileSection(std::string section_name, PexaProfileSection* parent_section = nullptr)
        : name(std::move(section_name)), parent(parent_section)
    {
    }

    // A new child section, owned by this one.
    PexaProfileSection* add_child(std::string child_name);
    // Counts one timing (milliseconds) into min, max, total and hits.
    void add_sample(double ms);
    // avg = total / hits (0 without hits); totalpc = share of the root's total in percent (100 for
    // a root; unchanged while the root's total is 0). Nothing changes while frozen.
    void compute_stats();
    PexaProfileSection const* root() const;

    std::string name;
    double min = 0.0;
    double max = 0.0;
    double avg = 0.0;
    double total = 0.0;
    double totalpc = 0.0;
    double hits = 0.0;
    bool frozen = false;
    std::vector<std::unique_ptr<PexaProfileSection>> children;
    PexaProfileSection* parent = nullptr;
};

class PexaProfiler
{
public:
    PexaProfileSection* add_root(std::string name);
    // Writes one line per section, depth-first, each indented by its depth and ended by a
    // carriage return, to the file at path (replacing it whole, through a temporary file). False,
    // with one line on standard error and the old file untouched, when it cannot be written.
    bool dump_stats(std::string path);

    std::vector<std::unique_ptr<PexaProfileSection>> roots;
};
