// Linked into every test binary: at the end of its run, each failure again, where it was and the
// first lines of its message. A binary's output runs to thousands of lines, and a log that keeps
// only its head and its tail still shows what failed and why.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace
{
class FailureRecap : public testing::EmptyTestEventListener
{
public:
    // The test's name is kept from its start: GoogleTest holds its own lock
    // while it tells a result, and asking it for the current test then would
    // wait for ever.
    void OnTestStart(const testing::TestInfo& test) override
    {
        test_ = std::string(test.test_suite_name()) + "." + test.name();
    }
    void OnTestEnd(const testing::TestInfo&) override { test_.clear(); }

    void OnTestPartResult(const testing::TestPartResult& result) override
    {
        if (!result.failed())
            return;
        ++failures_;
        if (failures_ > max_failures)
            return;
        recap_ += !test_.empty() ? test_ : std::string("(outside a test)");
        if (result.file_name() != nullptr)
            recap_ += std::string(" at ") + result.file_name() + ":" + std::to_string(result.line_number());
        recap_ += "\n";
        recap_ += firstLines(result.message());
    }

    void OnTestProgramEnd(const testing::UnitTest&) override
    {
        if (failures_ == 0)
            return;
        std::printf("[ RECAP    ] %d failure%s of this run:\n%s", failures_, failures_ == 1 ? "" : "s",
                    recap_.c_str());
        if (failures_ > max_failures)
            std::printf("  (and %d more, told above)\n", failures_ - max_failures);
        std::fflush(stdout);
    }

private:
    static constexpr int max_failures = 4;
    static constexpr int max_lines = 14;
    static constexpr std::size_t max_line = 300;

    // The message's first lines, indented, each cut at a readable length.
    static std::string firstLines(std::string_view message)
    {
        std::string lines;
        int count = 0;
        while (!message.empty() && count < max_lines) {
            const std::size_t end = message.find('\n');
            std::string_view line = message.substr(0, end);
            message = end == std::string_view::npos ? std::string_view() : message.substr(end + 1);
            lines += "  ";
            lines += line.substr(0, max_line);
            lines += line.size() > max_line ? " ...\n" : "\n";
            ++count;
        }
        if (!message.empty())
            lines += "  ...\n";
        return lines;
    }

    int failures_ = 0;
    std::string test_;
    std::string recap_;
};

// Made before main() runs the tests; GoogleTest owns and deletes the listener.
const bool installed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new FailureRecap);
    return true;
}();
} // namespace
