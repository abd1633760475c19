#pragma once

// Standard error of the whole process sent to a temporary file for the life
// of the object, readable at any time while it runs (text() reads what has
// been written so far). Lines written by any thread, C stdio or direct
// writes to descriptor 2, all land there; the old standard error comes back
// when the object goes.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace testsupport {

class StandardErrorFile
{
public:
    StandardErrorFile()
    {
        char name[] = "/tmp/vexalo-stderr-XXXXXX";
        file_ = mkstemp(name);
        if (file_ < 0)
            return;
        unlink(name);
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        if (saved_ < 0 || dup2(file_, STDERR_FILENO) < 0) {
            close(file_);
            file_ = -1;
        }
    }

    ~StandardErrorFile()
    {
        if (file_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        close(file_);
    }

    StandardErrorFile(const StandardErrorFile&) = delete;
    StandardErrorFile& operator=(const StandardErrorFile&) = delete;

    bool valid() const { return file_ >= 0; }

    std::string text() const
    {
        std::fflush(stderr);
        std::string all;
        if (file_ < 0)
            return all;
        char buffer[4096];
        off_t at = 0;
        ssize_t got = 0;
        while ((got = pread(file_, buffer, sizeof buffer, at)) > 0) {
            all.append(buffer, static_cast<std::size_t>(got));
            at += got;
        }
        return all;
    }

private:
    int file_ = -1;
    int saved_ = -1;
};

} // namespace testsupport
