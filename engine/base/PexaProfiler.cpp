/*
 * Collects timings in trees of sections and prints each tree as text. Samples only add to the
 * running sums and bounds; averages and shares are worked out when the report is written, just
 * before each section's line. A sample goes into its own section alone, so a root needs samples of
 * its own before its descendants get a share.
 */
#include "PexaProfiler.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "PexaSafeFile.h"

namespace {

void write_section(std::FILE* file, PexaProfileSection& section, int depth)
{
    section.compute_stats();
    for (int i = 0; i < depth; ++i)
        std::fputc(' ', file);
    std::fprintf(file, "%s: min=%0.3f max=%0.3f avg=%0.3f total=%0.3f totalpc=%ld, hits=%ld", section.name.c_str(),
                 section.min, section.max, section.avg, section.total, std::lround(section.totalpc),
                 std::lround(section.hits));
    std::fputc(13, file);
    for (auto& child : section.children)
        write_section(file, *child, depth + 1);
}

} // namespace

PexaProfileSection* PexaProfileSection::add_child(std::string child_name)
{
    children.push_back(std::make_unique<PexaProfileSection>(std::move(child_name), this));
    return children.back().get();
}

void PexaProfileSection::add_sample(double ms)
{
    // The first sample sets both bounds, since the initial 0 would otherwise stay the minimum of
    // positive timings.
    if (hits == 0.0 || ms < min)
        min = ms;
    if (hits == 0.0 || ms > max)
        max = ms;
    total += ms;
    hits += 1.0;
}

PexaProfileSection const* PexaProfileSection::root() const
{
    PexaProfileSection const* s = this;
    while (s->parent)
        s = s->parent;
    return s;
}

void PexaProfileSection::compute_stats()
{
    if (frozen)
        return;
    avg = hits != 0.0 ? total / hits : 0.0;
    if (!parent) {
        totalpc = 100.0;
        return;
    }
    double const root_total = root()->total;
    // A section with 25 ms under a root with 200 ms gets 12.5, which the report rounds to 13.
    if (root_total != 0.0)
        totalpc = total / root_total * 100.0;
}

PexaProfileSection* PexaProfiler::add_root(std::string name)
{
    roots.push_back(std::make_unique<PexaProfileSection>(std::move(name)));
    return roots.back().get();
}

bool PexaProfiler::dump_stats(std::string path)
{
    const bool written = PexaSafeFile::write_whole(path, [this](std::FILE* file) {
        for (auto& root : roots)
            write_section(file, *root, 0);
        // The stream's error flag is sticky, so this one test covers the earlier prints.
        return std::ferror(file) == 0;
    });
    if (!written)
        std::fprintf(stderr, "Profiler: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return written;
}
